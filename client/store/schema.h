#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
}

namespace vestrel::store {

// The database "vestrel" and its layout in SQLite.
//
// Every table has a row number `rid`, a unique text column for the record's primary key,
// typed columns for the indexed fields and the byte buffers, and a `doc` column with the
// remaining fields as JSON text. A multi-entry index (`*field`) is a side table
// "<table>__<field>" of (value, owner rid) pairs, one per distinct array element, where value
// is the element's compact JSON text; it is written in the same transaction as its row. A
// compound index ([a+b]) is a composite SQL index.
//
// Versions only add tables, columns and indexes. `since` says in which version each part
// appeared; opening an older file adds what is missing and moves the affected fields of the
// existing rows out of `doc` into their new column or side table.

inline constexpr int kSchemaVersion = 7;

enum class ColumnType {
    Text,
    Integer,
    Real,
    Blob, // a byte buffer (nlohmann::json binary) stored as it is
    Cbor, // any structured value, byte buffers included, stored as CBOR in a BLOB
};

struct ColumnSpec {
    std::string field;
    ColumnType type;
    int since = 1;
};

struct IndexSpec {
    std::vector<std::string> fields; // one field, or two for a compound index
    int since = 1;
    std::string name() const; // "kind" or "kind+created_at"
};

struct MultiEntrySpec {
    std::string field;
    int since = 1;
};

struct TableSchema {
    std::string name;
    std::string key; // text primary key
    int since = 1;
    std::vector<ColumnSpec> columns;
    std::vector<IndexSpec> indexes;
    std::vector<MultiEntrySpec> multiEntry;

    const ColumnSpec *column(std::string_view field) const;
    const IndexSpec *index(std::string_view name) const;
    const MultiEntrySpec *multi(std::string_view field) const;
    std::string sideTable(std::string_view field) const { return name + "__" + std::string(field); }
};

// The thirteen tables of the current version, in declaration order.
const std::vector<TableSchema> &tableSchemas();
const TableSchema &tableSchema(std::string_view name);

// The table of preferences: same file, never touched by the wipe.
inline constexpr const char *kPreferencesTable = "preferences";

// A double-quoted SQL identifier. Only ever used with the names declared above.
std::string quoteIdent(std::string_view name);

// Brings the file from version `from` to version `to` (adding tables, columns, indexes and
// filling the new ones from the stored rows) and sets user_version. Runs in the caller's
// transaction. Exposed so tests can build files of older versions.
void applySchema(SQLite::Database &db, int from, int to);

} // namespace vestrel::store
