#pragma once
#include <QFuture>

#include <memory>
#include <optional>
#include <string>

struct sqlite3;

namespace vestrel::store {

class Database;

// While it lives, the journal of `db` is copied back into the file by a worker thread with a
// connection of its own, whenever it has grown past a thousand pages, instead of by the commit
// that made it grow: no commit waits for that copy (and its flush to disk) any more. Must go
// before the database closes.
class CheckpointAside {
public:
    explicit CheckpointAside(Database &db);
    ~CheckpointAside();
    CheckpointAside(const CheckpointAside &) = delete;
    CheckpointAside &operator=(const CheckpointAside &) = delete;

private:
    static int afterCommit(void *self, sqlite3 *, const char *, int pages);

    Database &m_db;
    std::string m_path;
    std::optional<QFuture<void>> m_running;
};

} // namespace vestrel::store
