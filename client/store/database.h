#pragma once
#include "client/store/schema.h"
#include "client/store/table.h"
#include "client/store/typed_table.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace vestrel::store {

// The local database "vestrel": one SQLite file, opened once per process and kept open.
// All calls are synchronous and short; they run on the thread that owns the stores.
//
// Opening creates the file (and its folder) when it does not exist and brings an older
// file up to the current version. A file that cannot be opened (not a database, unreadable,
// read-only, locked by another process, or written by a newer version) makes the
// constructor throw DatabaseOpenError; the file is never deleted, replaced or changed.
//
// Meta values. `meta` holds any structured value under a string key: null, booleans,
// numbers, strings, arrays, objects and byte buffers, nested freely. A byte buffer is a
// nlohmann::json binary value (nlohmann::json::binary(bytes)) and comes back as one; the
// value is stored as CBOR, which keeps byte buffers apart from strings and arrays.
class Database {
public:
    explicit Database(const QString &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens "<dataFolder>/client/vestrel.sqlite".
    static std::unique_ptr<Database> openInFolder(const QString &dataFolder);

    const QString &path() const { return m_path; }
    int userVersion();

    // The stored value of `key` when the row exists (even a null value), else `fallback`.
    nlohmann::json getMeta(const std::string &key, const nlohmann::json &fallback = nullptr);
    // Inserts or replaces the row of `key`.
    void setMeta(const std::string &key, const nlohmann::json &value);
    // Removes the row of `key` (a later getMeta yields its fallback).
    void removeMeta(const std::string &key);

    // Empties the thirteen tables in one transaction and leaves no readable trace of their
    // rows in the file or its journal. The preferences are kept.
    void wipeLocalState();

    // Runs `body` in one transaction (nested calls become savepoints); an exception rolls
    // back what `body` wrote and propagates.
    void transaction(const std::function<void()> &body);

    // One handle per table, by its name ("events", "meta", …).
    Table &table(std::string_view name);
    template <typename R> TypedTable<R> typed() { return TypedTable<R>(table(R::kTable)); }
    TypedTable<EventRecord> events() { return typed<EventRecord>(); }
    TypedTable<ProfileRecord> profiles() { return typed<ProfileRecord>(); }
    TypedTable<MediaChunkRecord> mediaChunks() { return typed<MediaChunkRecord>(); }
    TypedTable<OutboxRecord> outboxQueue() { return typed<OutboxRecord>(); }
    TypedTable<RelayRouteRecord> relayRoutes() { return typed<RelayRouteRecord>(); }
    TypedTable<MuteRuleRecord> muteRules() { return typed<MuteRuleRecord>(); }
    TypedTable<MetaRecord> meta() { return typed<MetaRecord>(); }
    TypedTable<VaultRecord> vault() { return typed<VaultRecord>(); }
    TypedTable<KeyRecord> keys() { return typed<KeyRecord>(); }
    TypedTable<DirectMessageRecord> directMessages() { return typed<DirectMessageRecord>(); }
    TypedTable<MediaManifestRecord> mediaManifests() { return typed<MediaManifestRecord>(); }
    TypedTable<GroupRecord> groups() { return typed<GroupRecord>(); }
    TypedTable<InviteRecord> invites() { return typed<InviteRecord>(); }

    // Row counts per table, in declaration order.
    std::vector<std::pair<std::string, int64_t>> tableCounts();

    SQLite::Database &connection() { return *m_db; }

private:
    void openFile();

    QString m_path;
    std::unique_ptr<SQLite::Database> m_db;
    std::vector<std::unique_ptr<Table>> m_tables; // declared after m_db: destroyed first
    int m_depth = 0;
};

} // namespace vestrel::store
