#include "client/store/checkpoint_aside.h"

#include "client/common/worker_pool.h"
#include "client/store/database.h"

#include <SQLiteCpp/Database.h>
#include <sqlite3.h>

namespace vestrel::store {

namespace {
constexpr int kPages = 1000; // SQLite's own threshold
constexpr int kBusyTimeoutMs = 2000;
} // namespace

CheckpointAside::CheckpointAside(Database &db) : m_db(db), m_path(db.path().toStdString())
{
    // Replaces the checkpoint that SQLite runs at commit.
    sqlite3_wal_hook(m_db.connection().getHandle(), &CheckpointAside::afterCommit, this);
}

CheckpointAside::~CheckpointAside()
{
    sqlite3_wal_hook(m_db.connection().getHandle(), nullptr, nullptr);
    sqlite3_wal_autocheckpoint(m_db.connection().getHandle(), kPages);
    if (m_running)
        m_running->waitForFinished();
}

int CheckpointAside::afterCommit(void *self, sqlite3 *, const char *, int pages)
{
    auto &aside = *static_cast<CheckpointAside *>(self);
    if (pages < kPages || (aside.m_running && !aside.m_running->isFinished()))
        return SQLITE_OK;
    aside.m_running = runOnWorker([path = aside.m_path] {
        try {
            // Passive: copies what no reader still needs and never waits for the writer.
            SQLite::Database copier(path, SQLite::OPEN_READWRITE, kBusyTimeoutMs);
            copier.exec("PRAGMA wal_checkpoint(PASSIVE)");
        } catch (const std::exception &) {
            // The next commit past the threshold tries again.
        }
    });
    return SQLITE_OK;
}

} // namespace vestrel::store
