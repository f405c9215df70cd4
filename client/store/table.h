#pragma once
#include "client/store/schema.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SQLite {
class Database;
class Statement;
} // namespace SQLite

namespace vestrel::store {

class Database;

// One stored record as a JSON object with its primary key among the fields. Byte buffers are
// nlohmann::json binary values. A field that is absent is not stored; a field stored as SQL
// NULL in its column reads back as absent.
using Row = nlohmann::json;
using RowFilter = std::function<bool(const Row &)>;

enum class Order { Ascending, Descending };

// The operations on one table. `index` arguments name an index as declared: a plain field
// ("created_at"), a multi-entry field ("tags", "members") or, for ranges, a compound
// ("kind+created_at"). Names not declared for the table are refused with StoreError, so no
// text from elsewhere reaches SQL; every value is a bound parameter.
// Results come in index order, then primary key order.
class Table {
public:
    Table(Database &db, const TableSchema &schema);
    ~Table();
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;

    const TableSchema &schema() const { return m_schema; }

    std::optional<Row> get(const std::string &key);
    // One entry per key, in the same order; nullopt where nothing is stored.
    std::vector<std::optional<Row>> bulkGet(const std::vector<std::string> &keys);
    // Inserts or replaces by primary key (the row must carry it as a string).
    void put(const Row &row);
    void bulkPut(const std::vector<Row> &rows);
    // Sets the named fields of a stored row (a null value removes the field); false and no
    // change when the key is absent.
    bool update(const std::string &key, const nlohmann::json &changes);
    void remove(const std::string &key);
    void bulkRemove(const std::vector<std::string> &keys);
    void clear();
    int64_t count();
    std::vector<Row> all();

    // Rows whose index equals `value` (for a multi-entry index: whose array holds it), kept
    // only when `filter` accepts them; at most `limit` rows when limit > 0.
    std::vector<Row> where(std::string_view index, const nlohmann::json &value, const RowFilter &filter = {},
                           size_t limit = 0);
    std::vector<Row> whereAnyOf(std::string_view index, const std::vector<nlohmann::json> &values,
                                const RowFilter &filter = {}, size_t limit = 0);
    // Reading a large selection a page at a time, in row-number order. `after` starts at 0 and
    // moves past each page; `done` is set by the last one. A row rewritten meanwhile gets a new
    // row number and may come again in a later page.
    struct Cursor {
        int64_t after = 0;
        bool done = false;
    };
    // The next (at most `limit`) rows whose plain index equals `value`.
    std::vector<Row> wherePage(std::string_view index, const nlohmann::json &value, Cursor &cursor,
                               size_t limit);
    // Among the next `span` rows, the primary keys of those with no value in the column of
    // `field`: each call looks at a bounded number of rows, however large the table.
    std::vector<std::string> keysWithoutPage(std::string_view field, Cursor &cursor, size_t span);
    // Number of rows whose index equals `value`.
    int64_t countWhere(std::string_view index, const nlohmann::json &value);
    // Every row ordered by a plain index; rows without the field are not in the index.
    std::vector<Row> orderBy(std::string_view index, Order order, size_t limit = 0);
    // Rows of a compound index [a+b] whose a equals `first`, ordered by b.
    std::vector<Row> range(std::string_view compound, const nlohmann::json &first, Order order,
                           size_t limit = 0);
    // Changes every row whose index equals `value` in place; returns how many were written.
    size_t modify(std::string_view index, const nlohmann::json &value,
                  const std::function<void(Row &)> &change);

    // Removes every row and its multi-entry keys; the caller owns the transaction.
    void clearInTransaction();

private:
    SQLite::Statement &statement(const std::string &sql);
    std::string selectList() const;
    Row readRow(SQLite::Statement &stmt) const;
    std::vector<Row> collect(SQLite::Statement &stmt, const RowFilter &filter, size_t limit) const;
    void writeRow(const Row &row);
    void removeRow(const std::string &key);
    void dropSideEntries(const std::string &key);
    // The statements of writeRow and removeRow, prepared once per table.
    struct WriteStatements;
    WriteStatements &writeStatements();
    std::string requireKey(const Row &row) const;
    // The SQL column of a plain index, or empty when `index` is multi-entry.
    std::string indexColumn(std::string_view index, bool *multi) const;

    Database &m_db;
    const TableSchema &m_schema;
    std::map<std::string, std::unique_ptr<SQLite::Statement>> m_statements;
    std::unique_ptr<WriteStatements> m_write;
};

} // namespace vestrel::store
