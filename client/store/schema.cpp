/*
 * Declares every table of the store, with the version in which each table, column, index and side
 * table appeared, and turns that list into SQLite DDL. A table newer than the file's version is
 * created whole, with every part up to the target. An older table gets only the parts that are new
 * since the file's version. After that, fillColumn and fillSideTable move the values already held
 * in each row's doc into the new column or side table. The list is built once, and the lookup
 * helpers hand out pointers into it.
 */
#include "client/store/schema.h"

#include "client/store/sql_value.h"
#include "client/store/store_error.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace vestrel::store {

namespace {

using T = ColumnType;

// Each entry reads: name, key field, table version, typed columns, indexes, multi-entry fields. A
// part without a number dates from version 1. Example: upgrading a version 5 file to 7 adds the
// gid column, the gid index and the admins side table to groups, creates invites whole, and adds
// not_before to outbox_queue.
std::vector<TableSchema> buildSchemas()
{
    return {
        {"events",
         "id",
         1,
         {{"pubkey", T::Text},
          {"created_at", T::Integer},
          {"kind", T::Integer},
          {"score", T::Real},
          {"seen_at", T::Integer}},
         {{{"pubkey"}},
          {{"created_at"}},
          {{"kind"}},
          {{"score"}},
          {{"seen_at"}},
          {{"kind", "created_at"}, 4}},
         {{"tags", 2}}},
        {"profiles",
         "pubkey",
         1,
         {{"nip05", T::Text}, {"trust_distance", T::Integer}, {"updated_at", T::Integer}},
         {{{"nip05"}}, {{"trust_distance"}}, {{"updated_at"}}},
         {}},
        {"media_chunks",
         "id",
         1,
         {{"hash", T::Text},
          {"index", T::Integer},
          {"last_accessed", T::Integer},
          {"byte_size", T::Integer},
          {"owned", T::Integer},
          {"bytes", T::Blob}},
         {{{"hash"}}, {{"last_accessed"}}, {{"byte_size"}}, {{"owned"}}, {{"hash", "index"}}},
         {}},
        {"outbox_queue",
         "id",
         1,
         {{"created_at", T::Integer},
          {"retry_count", T::Integer},
          {"not_before", T::Integer, 7},
          {"blob", T::Blob},
          {"iv", T::Blob}},
         {{{"created_at"}}, {{"retry_count"}}, {{"not_before"}, 7}},
         {}},
        {"relay_routes", "pubkey", 1, {}, {}, {{"read_relays"}, {"write_relays"}}},
        {"mute_rules",
         "target_id",
         1,
         {{"type", T::Text}, {"reason", T::Text, 2}, {"source_list", T::Text}},
         {{{"type"}}, {{"reason"}, 2}, {{"source_list"}}},
         {}},
        {"meta", "key", 1, {{"value", T::Cbor}}, {}, {}},
        {"vault", "id", 1, {{"data", T::Blob}, {"iv", T::Blob}}, {}, {}},
        {"keys", "id", 1, {{"key", T::Cbor}}, {}, {}},
        {"direct_messages",
         "id",
         3,
         {{"peer", T::Text},
          {"created_at", T::Integer},
          {"media", T::Cbor},
          {"blob", T::Blob},
          {"iv", T::Blob}},
         {{{"peer"}, 3}, {{"created_at"}, 3}},
         {}},
        {"media_manifests", "hash", 3, {}, {}, {}},
        {"groups",
         "id",
         5,
         {{"gid", T::Text, 6}, {"created_at", T::Integer}, {"blob", T::Blob}, {"iv", T::Blob}},
         {{{"gid"}, 6}, {{"created_at"}, 5}},
         {{"members", 5}, {"admins", 6}}},
        {"invites",
         "secret",
         6,
         {{"gid", T::Text},
          {"createdAt", T::Integer},
          {"revoked", T::Integer},
          {"blob", T::Blob},
          {"iv", T::Blob}},
         {{{"gid"}, 6}, {{"createdAt"}, 6}, {{"revoked"}, 6}},
         {}},
    };
}

const char *sqlType(ColumnType type)
{
    // Cbor and Blob are both stored as BLOB; how a value is encoded follows from the column type
    // passed to bindValue, not from the SQL type.
    switch (type) {
    case T::Text:
        return "TEXT";
    case T::Integer:
        return "INTEGER";
    case T::Real:
        return "REAL";
    case T::Blob:
    case T::Cbor:
        return "BLOB";
    }
    // Reached only for a value outside the listed enumerators.
    return "BLOB";
}

std::string indexName(const TableSchema &table, const IndexSpec &index)
{
    // Gives SQL names such as "events__by_kind_created_at". The table prefix keeps the same field
    // indexed in two tables under two names.
    std::string name = table.name + "__by";
    for (const auto &f : index.fields)
        name += "_" + f;
    return name;
}

void createIndex(SQLite::Database &db, const TableSchema &table, const IndexSpec &index)
{
    std::string cols;
    for (const auto &f : index.fields)
        cols += (cols.empty() ? "" : ", ") + quoteIdent(f);
    db.exec("CREATE INDEX IF NOT EXISTS " + quoteIdent(indexName(table, index)) + " ON " +
            quoteIdent(table.name) + " (" + cols + ")");
}

void createSideTable(SQLite::Database &db, const TableSchema &table, const MultiEntrySpec &multi)
{
    const std::string side = table.sideTable(multi.field);
    // The composite key collapses an element repeated within one row's array. WITHOUT ROWID keeps
    // the pairs in key order, so a lookup by value uses the key itself.
    db.exec("CREATE TABLE IF NOT EXISTS " + quoteIdent(side) +
            " (\"value\" TEXT NOT NULL, \"owner\" INTEGER NOT NULL, PRIMARY KEY (\"value\", \"owner\"))"
            " WITHOUT ROWID");
    // Lets a row's pairs be found by its rid without scanning the side table.
    db.exec("CREATE INDEX IF NOT EXISTS " + quoteIdent(side + "__by_owner") + " ON " + quoteIdent(side) +
            " (\"owner\")");
}

// Fills a side table added to an existing table from the arrays kept in `doc`.
void fillSideTable(SQLite::Database &db, const TableSchema &table, const MultiEntrySpec &multi)
{
    // Each row's doc is only read here, so the array stays in doc while its elements are copied
    // out.
    SQLite::Statement rows(db, "SELECT \"rid\", \"doc\" FROM " + quoteIdent(table.name));
    SQLite::Statement insert(db, "INSERT OR IGNORE INTO " + quoteIdent(table.sideTable(multi.field)) +
                                     " (\"value\", \"owner\") VALUES (?, ?)");
    while (rows.executeStep()) {
        const int64_t owner = rows.getColumn(0).getInt64();
        const nlohmann::json doc = parseDoc(rows.getColumn(1).getString());
        const auto it = doc.find(multi.field);
        // A row without the field, or with a non-array value, gets no pairs.
        if (it == doc.end() || !it->is_array())
            continue;
        for (const auto &element : *it) {
            // INSERT OR IGNORE skips a pair that already exists. For example, tags [a, b, a] give
            // two pairs instead of failing on the third insert.
            insert.bind(1, elementKey(element));
            insert.bind(2, owner);
            insert.exec();
            insert.reset();
        }
    }
}

// Moves a field that just got its own column out of `doc` for every existing row.
void fillColumn(SQLite::Database &db, const TableSchema &table, const ColumnSpec &column)
{
    SQLite::Statement rows(db,
                           "SELECT " + quoteIdent(table.key) + ", \"doc\" FROM " + quoteIdent(table.name));
    SQLite::Statement update(db, "UPDATE " + quoteIdent(table.name) + " SET " + quoteIdent(column.field) +
                                     " = ?, \"doc\" = ? WHERE " + quoteIdent(table.key) + " = ?");
    while (rows.executeStep()) {
        const std::string pk = rows.getColumn(0).getString();
        nlohmann::json doc = parseDoc(rows.getColumn(1).getString());
        const auto it = doc.find(column.field);
        // A row whose doc lacks the field keeps NULL in the new column.
        if (it == doc.end())
            continue;
        // Example: doc {"gid":"g1","name":"x"} becomes column gid = "g1" and doc {"name":"x"}, so
        // the field is held in one place only.
        bindValue(update, 1, *it, column.type);
        doc.erase(it);
        update.bind(2, dumpDoc(doc));
        update.bind(3, pk);
        update.exec();
        update.reset();
    }
}

void createTable(SQLite::Database &db, const TableSchema &table, int to)
{
    // "rid" is the stable row number that the multi-entry side tables point to.
    std::string ddl = "CREATE TABLE IF NOT EXISTS " + quoteIdent(table.name) +
                      " (\"rid\" INTEGER PRIMARY KEY, " + quoteIdent(table.key) + " TEXT NOT NULL UNIQUE";
    // Parts newer than `to` are left out; they arrive later through extendTable.
    for (const auto &c : table.columns)
        if (c.since <= to)
            ddl += ", " + quoteIdent(c.field) + " " + sqlType(c.type);
    // An empty object is the default, so a row whose fields all have columns still has a doc that
    // parses.
    ddl += ", \"doc\" TEXT NOT NULL DEFAULT '{}')";
    db.exec(ddl);
    for (const auto &i : table.indexes)
        if (i.since <= to)
            createIndex(db, table, i);
    for (const auto &m : table.multiEntry)
        if (m.since <= to)
            createSideTable(db, table, m);
}

void extendTable(SQLite::Database &db, const TableSchema &table, int from, int to)
{
    // A part is new when its version is after `from` and no later than `to`: from 5 to 7 picks
    // versions 6 and 7, never 5.
    auto added = [&](int since) { return since > from && since <= to; };
    for (const auto &c : table.columns) {
        if (!added(c.since))
            continue;
        // ADD COLUMN leaves NULL in existing rows; fillColumn then moves each row's value out of
        // doc.
        db.exec("ALTER TABLE " + quoteIdent(table.name) + " ADD COLUMN " + quoteIdent(c.field) + " " +
                sqlType(c.type));
        fillColumn(db, table, c);
    }
    for (const auto &i : table.indexes)
        if (added(i.since))
            createIndex(db, table, i);
    for (const auto &m : table.multiEntry) {
        if (!added(m.since))
            continue;
        // Created and filled in the same pass, so rows written before this version get their pairs
        // too.
        createSideTable(db, table, m);
        fillSideTable(db, table, m);
    }
}

} // namespace

std::string IndexSpec::name() const
{
    std::string n;
    for (const auto &f : fields)
        n += (n.empty() ? "" : "+") + f;
    return n;
}

const ColumnSpec *TableSchema::column(std::string_view field) const
{
    for (const auto &c : columns)
        if (c.field == field)
            return &c;
    return nullptr;
}

const IndexSpec *TableSchema::index(std::string_view indexName) const
{
    for (const auto &i : indexes)
        if (i.name() == indexName)
            return &i;
    return nullptr;
}

const MultiEntrySpec *TableSchema::multi(std::string_view field) const
{
    for (const auto &m : multiEntry)
        if (m.field == field)
            return &m;
    return nullptr;
}

const std::vector<TableSchema> &tableSchemas()
{
    // Built on the first call and never changed, so the pointers returned by column, index and
    // multi stay valid.
    static const std::vector<TableSchema> schemas = buildSchemas();
    return schemas;
}

const TableSchema &tableSchema(std::string_view name)
{
    for (const auto &t : tableSchemas())
        if (t.name == name)
            return t;
    throw StoreError("unknown table " + std::string(name));
}

std::string quoteIdent(std::string_view name)
{
    std::string out = "\"";
    for (char c : name) {
        // Doubles each embedded quote: a"b becomes "a""b".
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

void applySchema(SQLite::Database &db, int from, int to)
{
    // A file already at or past `to` is left untouched, its version stamp included.
    if (from >= to)
        return;
    db.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kPreferencesTable +
            " (\"key\" TEXT PRIMARY KEY NOT NULL, \"value\" TEXT NOT NULL)");
    for (const auto &table : tableSchemas()) {
        // Tables newer than the target are skipped, which is how older versions can be built.
        if (table.since > to)
            continue;
        // From 0, every table is created; from 5 to 7, invites is created and the others are
        // extended.
        if (table.since > from)
            createTable(db, table, to);
        else
            extendTable(db, table, from, to);
    }
    // Stamped last, inside the caller's transaction, so the stamp and the added parts are
    // committed together.
    db.exec("PRAGMA user_version = " + std::to_string(to));
}

} // namespace vestrel::store
