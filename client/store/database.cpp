#include "client/store/database.h"

#include "client/store/data_folder.h"
#include "client/store/store_error.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vestrel::store {

using nlohmann::json;

namespace {

constexpr int kBusyTimeoutMs = 2000;
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

Database::Database(const QString &path) : m_path(path)
{
    openFile();
    for (const auto &schema : tableSchemas())
        m_tables.push_back(std::make_unique<Table>(*this, schema));
}

Database::~Database()
{
    m_tables.clear();
    m_db.reset();
}

std::unique_ptr<Database> Database::openInFolder(const QString &dataFolder)
{
    if (!makePrivateFolder(dataFolder))
        throw DatabaseOpenError("cannot create the data folder " + dataFolder.toStdString());
    return std::make_unique<Database>(databasePath(dataFolder));
}

void Database::openFile()
{
    const std::string where = m_path.toStdString();
    if (!makePrivateFolder(QFileInfo(m_path).absolutePath()))
        throw DatabaseOpenError("cannot create the folder of the database " + where);
    // SQLite would take an empty file for a new database and write a fresh schema over what
    // was lost: a file cut to nothing is as damaged as any other.
    if (QFileInfo info(m_path); info.exists() && info.size() == 0)
        throw DatabaseOpenError("the database " + where + " is empty (damaged)");
    try {
        m_db = std::make_unique<SQLite::Database>(where, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE,
                                                  kBusyTimeoutMs);
        // Owner-only before anything is written; the journal files SQLite makes later take the
        // rights of the database file, and older ones are narrowed here.
        for (const char *suffix : {"", "-wal", "-shm"})
            if (QFile::exists(m_path + QLatin1String(suffix)))
                QFile::setPermissions(m_path + QLatin1String(suffix), kOwnerOnly);
        if (sqlite3_db_readonly(m_db->getHandle(), "main") == 1)
            throw DatabaseOpenError("the database " + where + " is read-only");
        // Reading the schema checks the header and every page of the catalogue before
        // anything is written: a damaged file fails here, untouched.
        m_db->execAndGet("SELECT COUNT(*) FROM sqlite_master");
        const int version = m_db->execAndGet("PRAGMA user_version").getInt();
        if (version > kSchemaVersion)
            throw DatabaseOpenError("the database " + where + " was written by a newer version (" +
                                    std::to_string(version) + ")");
        m_db->exec("PRAGMA journal_mode = WAL");
        m_db->exec("PRAGMA synchronous = NORMAL");
        m_db->exec("PRAGMA secure_delete = ON");
        // Enough cache for the indexes of a full feed, and reads through the mapping.
        m_db->exec("PRAGMA cache_size = -32768");
        m_db->exec("PRAGMA mmap_size = 268435456");
        m_db->exec("PRAGMA temp_store = MEMORY");
        if (version < kSchemaVersion) {
            m_db->exec("BEGIN IMMEDIATE");
            try {
                applySchema(*m_db, version, kSchemaVersion);
                m_db->exec("COMMIT");
            } catch (...) {
                m_db->exec("ROLLBACK");
                throw;
            }
        }
    } catch (const DatabaseOpenError &) {
        m_db.reset();
        throw;
    } catch (const std::exception &e) {
        m_db.reset();
        throw DatabaseOpenError("cannot open the database " + where + ": " + e.what());
    }
}

int Database::userVersion()
{
    return m_db->execAndGet("PRAGMA user_version").getInt();
}

json Database::getMeta(const std::string &key, const json &fallback)
{
    const auto row = table("meta").get(key);
    if (!row)
        return fallback;
    const auto it = row->find("value");
    return it == row->end() ? json(nullptr) : *it;
}

void Database::setMeta(const std::string &key, const json &value)
{
    json row = json::object();
    row["key"] = key;
    row["value"] = value;
    table("meta").put(row);
}

void Database::removeMeta(const std::string &key)
{
    table("meta").remove(key);
}

void Database::wipeLocalState()
{
    transaction([&] {
        for (auto &t : m_tables)
            t->clearInTransaction();
    });
    // secure_delete zeroes the freed pages; the checkpoint copies them over the old ones in
    // the main file and truncating drops the journal that still held the old rows.
    m_db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void Database::transaction(const std::function<void()> &body)
{
    const bool outer = m_depth == 0;
    const std::string savepoint = "sp" + std::to_string(m_depth);
    auto undo = [&] {
        try {
            if (outer) {
                m_db->exec("ROLLBACK");
            } else {
                m_db->exec("ROLLBACK TO " + savepoint);
                m_db->exec("RELEASE " + savepoint);
            }
        } catch (...) {
        }
    };
    m_db->exec(outer ? std::string("BEGIN IMMEDIATE") : "SAVEPOINT " + savepoint);
    ++m_depth;
    try {
        body();
    } catch (...) {
        --m_depth;
        undo();
        throw;
    }
    --m_depth;
    try {
        m_db->exec(outer ? std::string("COMMIT") : "RELEASE " + savepoint);
    } catch (...) {
        undo();
        throw;
    }
}

Table &Database::table(std::string_view name)
{
    for (auto &t : m_tables)
        if (t->schema().name == name)
            return *t;
    throw StoreError("unknown table " + std::string(name));
}

std::vector<std::pair<std::string, int64_t>> Database::tableCounts()
{
    std::vector<std::pair<std::string, int64_t>> counts;
    for (auto &t : m_tables)
        counts.emplace_back(t->schema().name, t->count());
    return counts;
}

} // namespace vestrel::store
