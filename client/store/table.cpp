/*
 * Stores JSON rows in one SQLite table per schema. The primary key and each declared column get
 * their own SQL column, every other field goes into a JSON "doc" column, and each multi-entry
 * field's array elements are copied into a side table that points back at the row's "rid". Reads
 * build SQL only from schema-declared names, keep one prepared statement per distinct SQL text,
 * and rebuild rows through readRow. Writes use a lazily prepared WriteStatements set. The public
 * writers wrap writeRow and removeRow in m_db.transaction, and those helpers expect that
 * transaction to be open.
 */
#include "client/store/table.h"

#include "client/store/database.h"
#include "client/store/sql_value.h"
#include "client/store/store_error.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace vestrel::store {

using nlohmann::json;

namespace {

const char *direction(Order order)
{
    return order == Order::Ascending ? "ASC" : "DESC";
}

// A limit of 0 means no limit and becomes -1, which SQLite's LIMIT treats as no upper bound; a
// limit of 5 stays 5.
int64_t sqlLimit(size_t limit)
{
    return limit == 0 ? -1 : static_cast<int64_t>(limit);
}

} // namespace

Table::Table(Database &db, const TableSchema &schema) : m_db(db), m_schema(schema) {}

Table::~Table() = default;

// Statements are cached by their exact SQL text and prepared only on first use. reset and
// clearBindings drop any earlier step or binding, so a caller must finish with the returned
// statement before another call with the same SQL hands it out again.
SQLite::Statement &Table::statement(const std::string &sql)
{
    auto &slot = m_statements[sql];
    if (!slot)
        slot = std::make_unique<SQLite::Statement>(m_db.connection(), sql);
    slot->reset();
    slot->clearBindings();
    return *slot;
}

// readRow depends on this column order: the key at 0, the declared columns at 1..n in schema
// order, and "doc" at n+1. With two columns, "doc" is read at index 3.
std::string Table::selectList() const
{
    std::string list = "t." + quoteIdent(m_schema.key);
    for (const auto &c : m_schema.columns)
        list += ", t." + quoteIdent(c.field);
    return list + ", t.\"doc\"";
}

// The doc is parsed first, so the key and the column values overwrite any same-named field in it.
// A column that reads back as no value removes the field, which is how SQL NULL becomes an absent
// field.
Row Table::readRow(SQLite::Statement &stmt) const
{
    const int docIndex = static_cast<int>(m_schema.columns.size()) + 1;
    Row row = parseDoc(stmt.getColumn(docIndex).getString());
    row[m_schema.key] = stmt.getColumn(0).getString();
    for (size_t i = 0; i < m_schema.columns.size(); ++i) {
        const auto &c = m_schema.columns[i];
        if (auto value = readValue(stmt.getColumn(static_cast<int>(i) + 1), c.type))
            row[c.field] = std::move(*value);
        else
            row.erase(c.field);
    }
    return row;
}

std::vector<Row> Table::collect(SQLite::Statement &stmt, const RowFilter &filter, size_t limit) const
{
    // Rows are read completely before the filter runs, so a filter may use this table.
    std::vector<Row> rows;
    while (stmt.executeStep())
        rows.push_back(readRow(stmt));
    stmt.reset();
    if (!filter)
        return rows;
    // With a filter, limit counts only accepted rows, so callers run the SQL without a LIMIT and
    // the cut happens here. Without a filter the SQL LIMIT has already applied and limit is
    // ignored.
    std::vector<Row> kept;
    for (auto &row : rows) {
        if (limit > 0 && kept.size() >= limit)
            break;
        if (filter(row))
            kept.push_back(std::move(row));
    }
    return kept;
}

// Throws when the key field is missing or is not a JSON string, so a numeric key such as 7 is
// refused rather than converted.
std::string Table::requireKey(const Row &row) const
{
    const auto it = row.find(m_schema.key);
    if (it == row.end() || !it->is_string())
        throw StoreError(m_schema.name + ": a row needs a string " + m_schema.key);
    return it->get<std::string>();
}

// The primary key name is accepted as an index and returns itself. A multi-entry name sets *multi
// and returns empty. Any other name must be an index of exactly one field, so compound indexes are
// refused here and reach SQL only through range.
std::string Table::indexColumn(std::string_view index, bool *multi) const
{
    *multi = false;
    if (index == m_schema.key)
        return m_schema.key;
    if (m_schema.multi(index)) {
        *multi = true;
        return {};
    }
    const IndexSpec *spec = m_schema.index(index);
    if (!spec || spec->fields.size() != 1)
        throw StoreError(m_schema.name + " has no index " + std::string(index));
    return spec->fields.front();
}

// Built from the schema once. The INSERT OR REPLACE has one parameter for the key, one per column
// and one for "doc", so two columns give four parameters. There is also a DELETE by key and, only
// when the table has multi-entry fields, the rid lookup plus an insert and a delete per side
// table.
struct Table::WriteStatements {
    WriteStatements(SQLite::Database &db, const TableSchema &schema)
    {
        std::string sql = "INSERT OR REPLACE INTO " + quoteIdent(schema.name) + " (" + quoteIdent(schema.key);
        std::string params = "?";
        for (const auto &c : schema.columns) {
            sql += ", " + quoteIdent(c.field);
            params += ", ?";
        }
        sql += ", \"doc\") VALUES (" + params + ", ?)";
        insert = std::make_unique<SQLite::Statement>(db, sql);
        remove = std::make_unique<SQLite::Statement>(db, "DELETE FROM " + quoteIdent(schema.name) +
                                                             " WHERE " + quoteIdent(schema.key) + " = ?");
        if (schema.multiEntry.empty())
            return;
        findRid = std::make_unique<SQLite::Statement>(db, "SELECT \"rid\" FROM " + quoteIdent(schema.name) +
                                                              " WHERE " + quoteIdent(schema.key) + " = ?");
        for (const auto &m : schema.multiEntry) {
            const std::string side = quoteIdent(schema.sideTable(m.field));
            // INSERT OR IGNORE makes a conflicting side-table insert skip that element instead of
            // failing the whole write.
            addSide.push_back(std::make_unique<SQLite::Statement>(
                db, "INSERT OR IGNORE INTO " + side + " (\"value\", \"owner\") VALUES (?, ?)"));
            dropSide.push_back(
                std::make_unique<SQLite::Statement>(db, "DELETE FROM " + side + " WHERE \"owner\" = ?"));
        }
    }

    std::unique_ptr<SQLite::Statement> insert;
    std::unique_ptr<SQLite::Statement> remove;
    std::unique_ptr<SQLite::Statement> findRid;
    // One per multi-entry field, in declaration order.
    std::vector<std::unique_ptr<SQLite::Statement>> addSide;
    std::vector<std::unique_ptr<SQLite::Statement>> dropSide;
};

// Preparation waits for the first write, so a table that is only read never prepares these
// statements.
Table::WriteStatements &Table::writeStatements()
{
    if (!m_write)
        m_write = std::make_unique<WriteStatements>(m_db.connection(), m_schema);
    return *m_write;
}

// Parameters are numbered 1 for the key, 2..n+1 for the columns and n+2 for "doc". writeRow opens
// no transaction of its own; put, bulkPut, update and modify supply it.
void Table::writeRow(const Row &row)
{
    if (!row.is_object())
        throw StoreError(m_schema.name + ": a row must be an object");
    const std::string key = requireKey(row);
    WriteStatements &w = writeStatements();
    SQLite::Statement &insert = *w.insert;
    insert.reset();
    insert.bind(1, key);
    int n = 2;
    for (const auto &c : m_schema.columns) {
        const auto it = row.find(c.field);
        if (it == row.end())
            insert.bind(n++);
        else
            bindValue(insert, n++, *it, c.type);
    }
    // The remaining fields, in the row's own (sorted) order, go to the document.
    json doc = json::object();
    auto &fields = doc.get_ref<json::object_t &>();
    for (const auto &[field, value] : row.get_ref<const json::object_t &>()) {
        if (field == m_schema.key || m_schema.column(field))
            continue;
        // The object's fields arrive in sorted order, so inserting at the end hint appends without
        // a search.
        fields.emplace_hint(fields.end(), field, value);
    }
    insert.bind(n, dumpDoc(doc));
    // The old row's multi-entry keys go first: replacing the row gives it a new rid.
    dropSideEntries(key);
    insert.exec();
    if (m_schema.multiEntry.empty())
        return;
    // The new row's rid, read straight after the insert, owns the side entries written below.
    const int64_t owner = m_db.connection().getLastInsertRowid();
    for (size_t i = 0; i < m_schema.multiEntry.size(); ++i) {
        const auto it = row.find(m_schema.multiEntry[i].field);
        // A multi-entry field that is absent or not an array gets no side entries; its value still
        // goes into "doc".
        if (it == row.end() || !it->is_array())
            continue;
        SQLite::Statement &add = *w.addSide[i];
        for (const auto &element : *it) {
            add.reset();
            add.bind(1, elementKey(element));
            add.bind(2, owner);
            add.exec();
        }
    }
}

// Looks up the row's current rid by key and deletes that owner's entries from every side table.
// Nothing happens for a table without multi-entry fields.
void Table::dropSideEntries(const std::string &key)
{
    if (m_schema.multiEntry.empty())
        return;
    WriteStatements &w = writeStatements();
    SQLite::Statement &find = *w.findRid;
    find.reset();
    find.bind(1, key);
    if (!find.executeStep()) {
        find.reset();
        return; // a new key has no side entries
    }
    const int64_t rid = find.getColumn(0).getInt64();
    // The lookup is reset before the deletes so it is not left open while the side tables change.
    find.reset();
    for (auto &drop : w.dropSide) {
        drop->reset();
        drop->bind(1, rid);
        drop->exec();
    }
}

void Table::removeRow(const std::string &key)
{
    // The side entries go first because finding them needs the row's rid, which is gone once the
    // row is deleted.
    dropSideEntries(key);
    SQLite::Statement &del = *writeStatements().remove;
    del.reset();
    del.bind(1, key);
    del.exec();
}

std::optional<Row> Table::get(const std::string &key)
{
    SQLite::Statement &stmt = statement("SELECT " + selectList() + " FROM " + quoteIdent(m_schema.name) +
                                        " t WHERE t." + quoteIdent(m_schema.key) + " = ?");
    stmt.bind(1, key);
    if (!stmt.executeStep())
        return std::nullopt;
    Row row = readRow(stmt);
    // The statement is reset after one step so the cached statement is not left mid-query.
    stmt.reset();
    return row;
}

std::vector<std::optional<Row>> Table::bulkGet(const std::vector<std::string> &keys)
{
    std::vector<std::optional<Row>> out;
    out.reserve(keys.size());
    // Runs one query per key with no shared transaction; a missing key yields nullopt at its
    // position.
    for (const auto &key : keys)
        out.push_back(get(key));
    return out;
}

void Table::put(const Row &row)
{
    m_db.transaction([&] { writeRow(row); });
}

void Table::bulkPut(const std::vector<Row> &rows)
{
    m_db.transaction([&] {
        for (const auto &row : rows)
            writeRow(row);
    });
}

bool Table::update(const std::string &key, const json &changes)
{
    bool found = false;
    // Read, merge and write happen in one transaction, so the stored row cannot change between the
    // read and the write. For example, changes {"title":"x","note":null} sets title and removes
    // note.
    m_db.transaction([&] {
        auto row = get(key);
        if (!row)
            return;
        found = true;
        for (const auto &[field, value] : changes.items()) {
            // The key field in changes is skipped, so update never moves a row to another key.
            if (field == m_schema.key)
                continue;
            if (value.is_null())
                row->erase(field);
            else
                (*row)[field] = value;
        }
        writeRow(*row);
    });
    return found;
}

void Table::remove(const std::string &key)
{
    m_db.transaction([&] { removeRow(key); });
}

void Table::bulkRemove(const std::vector<std::string> &keys)
{
    m_db.transaction([&] {
        for (const auto &key : keys)
            removeRow(key);
    });
}

// Empties the main table and every side table without opening a transaction.
void Table::clearInTransaction()
{
    m_db.connection().exec("DELETE FROM " + quoteIdent(m_schema.name));
    for (const auto &m : m_schema.multiEntry)
        m_db.connection().exec("DELETE FROM " + quoteIdent(m_schema.sideTable(m.field)));
}

void Table::clear()
{
    m_db.transaction([&] { clearInTransaction(); });
}

int64_t Table::count()
{
    SQLite::Statement &stmt = statement("SELECT COUNT(*) FROM " + quoteIdent(m_schema.name));
    // COUNT(*) always returns exactly one row, so the step result is not checked.
    stmt.executeStep();
    const int64_t n = stmt.getColumn(0).getInt64();
    stmt.reset();
    return n;
}

std::vector<Row> Table::all()
{
    SQLite::Statement &stmt = statement("SELECT " + selectList() + " FROM " + quoteIdent(m_schema.name) +
                                        " t ORDER BY t." + quoteIdent(m_schema.key));
    return collect(stmt, {}, 0);
}

// A plain index compares its column with a value bound by that column's type, or as text when the
// column is the primary key, which is not among the declared columns. A multi-entry index joins
// the side table on the element's key. With a filter, the SQL runs unlimited and collect applies
// the limit to accepted rows: limit 10 with a filter reads every match and keeps the first 10 that
// pass.
std::vector<Row> Table::where(std::string_view index, const json &value, const RowFilter &filter,
                              size_t limit)
{
    bool multi = false;
    const std::string column = indexColumn(index, &multi);
    const std::string pk = "t." + quoteIdent(m_schema.key);
    std::string sql = "SELECT " + selectList() + " FROM " + quoteIdent(m_schema.name) + " t";
    if (multi)
        sql += " JOIN " + quoteIdent(m_schema.sideTable(index)) + " s ON s.\"owner\" = t.\"rid\"" +
               " WHERE s.\"value\" = ? ORDER BY " + pk;
    else
        sql += " WHERE t." + quoteIdent(column) + " = ? ORDER BY " + pk;
    sql += " LIMIT ?";
    SQLite::Statement &stmt = statement(sql);
    if (multi)
        stmt.bind(1, elementKey(value));
    else
        bindValue(stmt, 1, value, m_schema.column(column) ? m_schema.column(column)->type : ColumnType::Text);
    stmt.bind(2, filter ? int64_t(-1) : sqlLimit(limit));
    return collect(stmt, filter, limit);
}

// All values travel as one JSON array in a single parameter that json_each unpacks, so any number
// of values shares one cached statement. Booleans are sent as 1 and 0. Plain results are ordered
// by the column, then the key. A multi-entry match uses IN on rid, so a row holding several of the
// values still comes back once.
std::vector<Row> Table::whereAnyOf(std::string_view index, const std::vector<json> &values,
                                   const RowFilter &filter, size_t limit)
{
    bool multi = false;
    const std::string column = indexColumn(index, &multi);
    const std::string pk = "t." + quoteIdent(m_schema.key);
    json list = json::array();
    for (const auto &v : values)
        list.push_back(multi ? json(elementKey(v)) : (v.is_boolean() ? json(v.get<bool>() ? 1 : 0) : v));
    std::string sql = "SELECT " + selectList() + " FROM " + quoteIdent(m_schema.name) + " t WHERE ";
    if (multi)
        sql += "t.\"rid\" IN (SELECT \"owner\" FROM " + quoteIdent(m_schema.sideTable(index)) +
               " WHERE \"value\" IN (SELECT value FROM json_each(?))) ORDER BY " + pk;
    else
        sql += "t." + quoteIdent(column) + " IN (SELECT value FROM json_each(?)) ORDER BY t." +
               quoteIdent(column) + ", " + pk;
    sql += " LIMIT ?";
    SQLite::Statement &stmt = statement(sql);
    stmt.bind(1, dumpDoc(list));
    stmt.bind(2, filter ? int64_t(-1) : sqlLimit(limit));
    return collect(stmt, filter, limit);
}

// Pages by rid: each call asks for rows past cursor.after and moves it to the last rid returned.
// done is set when a page is short or limit is 0. So 50 rows for limit 50 leave done false, and
// the next call may return nothing before done turns true.
std::vector<Row> Table::wherePage(std::string_view index, const json &value, Cursor &cursor, size_t limit)
{
    bool multi = false;
    const std::string column = indexColumn(index, &multi);
    if (multi)
        throw StoreError(m_schema.name + ": no pages over the multi-entry index " + std::string(index));
    // The row number comes last, after the fields that readRow reads.
    SQLite::Statement &stmt =
        statement("SELECT " + selectList() + ", t.\"rid\" FROM " + quoteIdent(m_schema.name) + " t WHERE t." +
                  quoteIdent(column) + " = ? AND t.\"rid\" > ? ORDER BY t.\"rid\" LIMIT ?");
    bindValue(stmt, 1, value, m_schema.column(column) ? m_schema.column(column)->type : ColumnType::Text);
    stmt.bind(2, cursor.after);
    stmt.bind(3, sqlLimit(limit));
    // rid sits one place after "doc": with two columns, "doc" is at 3 and rid at 4.
    const int ridIndex = static_cast<int>(m_schema.columns.size()) + 2;
    std::vector<Row> rows;
    while (stmt.executeStep()) {
        rows.push_back(readRow(stmt));
        cursor.after = stmt.getColumn(ridIndex).getInt64();
    }
    stmt.reset();
    cursor.done = limit == 0 || rows.size() < limit;
    return rows;
}

// The field is checked against the declared columns before its name goes into SQL. Every row past
// the cursor is scanned in rid order, and the third result column is 1 when the field's column is
// NULL. done depends on rows seen, not keys found: span 100 over 100 rows with 3 empty values
// returns 3 keys and leaves done false.
std::vector<std::string> Table::keysWithoutPage(std::string_view field, Cursor &cursor, size_t span)
{
    if (!m_schema.column(field))
        throw StoreError(m_schema.name + " has no column " + std::string(field));
    SQLite::Statement &stmt = statement("SELECT \"rid\", " + quoteIdent(m_schema.key) + ", " +
                                        quoteIdent(field) + " IS NULL FROM " + quoteIdent(m_schema.name) +
                                        " WHERE \"rid\" > ? ORDER BY \"rid\" LIMIT ?");
    stmt.bind(1, cursor.after);
    stmt.bind(2, sqlLimit(span));
    std::vector<std::string> keys;
    size_t seen = 0;
    while (stmt.executeStep()) {
        ++seen;
        cursor.after = stmt.getColumn(0).getInt64();
        if (stmt.getColumn(2).getInt() != 0)
            keys.push_back(stmt.getColumn(1).getString());
    }
    stmt.reset();
    cursor.done = span == 0 || seen < span;
    return keys;
}

int64_t Table::countWhere(std::string_view index, const json &value)
{
    bool multi = false;
    const std::string column = indexColumn(index, &multi);
    // A multi-entry index counts entries in its side table without touching the main table.
    std::string sql =
        multi ? "SELECT COUNT(*) FROM " + quoteIdent(m_schema.sideTable(index)) + " WHERE \"value\" = ?"
              : "SELECT COUNT(*) FROM " + quoteIdent(m_schema.name) + " WHERE " + quoteIdent(column) + " = ?";
    SQLite::Statement &stmt = statement(sql);
    if (multi)
        stmt.bind(1, elementKey(value));
    else
        bindValue(stmt, 1, value, ColumnType::Text);
    stmt.executeStep();
    const int64_t n = stmt.getColumn(0).getInt64();
    stmt.reset();
    return n;
}

// Rows whose column is NULL are left out. The key breaks ties in the same direction, so equal
// values come back in a fixed order and a limit cuts the same rows each time.
std::vector<Row> Table::orderBy(std::string_view index, Order order, size_t limit)
{
    bool multi = false;
    const std::string column = indexColumn(index, &multi);
    if (multi)
        throw StoreError(m_schema.name + ": cannot order by the multi-entry index " + std::string(index));
    const std::string col = "t." + quoteIdent(column);
    const std::string pk = "t." + quoteIdent(m_schema.key);
    SQLite::Statement &stmt = statement("SELECT " + selectList() + " FROM " + quoteIdent(m_schema.name) +
                                        " t WHERE " + col + " IS NOT NULL ORDER BY " + col + " " +
                                        direction(order) + ", " + pk + " " + direction(order) + " LIMIT ?");
    stmt.bind(1, sqlLimit(limit));
    return collect(stmt, {}, 0);
}

// The compound index must have exactly two fields. A row must equal first on the first field and
// have a non-NULL second field; the second field sets the order and the key breaks ties.
std::vector<Row> Table::range(std::string_view compound, const json &first, Order order, size_t limit)
{
    const IndexSpec *spec = m_schema.index(compound);
    if (!spec || spec->fields.size() != 2)
        throw StoreError(m_schema.name + " has no compound index " + std::string(compound));
    const std::string a = "t." + quoteIdent(spec->fields[0]);
    const std::string b = "t." + quoteIdent(spec->fields[1]);
    const std::string pk = "t." + quoteIdent(m_schema.key);
    SQLite::Statement &stmt =
        statement("SELECT " + selectList() + " FROM " + quoteIdent(m_schema.name) + " t WHERE " + a +
                  " = ? AND " + b + " IS NOT NULL ORDER BY " + b + " " + direction(order) + ", " + pk + " " +
                  direction(order) + " LIMIT ?");
    bindValue(stmt, 1, first, ColumnType::Text);
    stmt.bind(2, sqlLimit(limit));
    return collect(stmt, {}, 0);
}

// All matching rows are read by where before any is written, inside one transaction. The key is
// read before change and put back after it, so a callback that edits or erases the key still
// rewrites the same row. The count includes rows the callback left unchanged.
size_t Table::modify(std::string_view index, const json &value, const std::function<void(Row &)> &change)
{
    size_t written = 0;
    m_db.transaction([&] {
        std::vector<Row> rows = where(index, value);
        for (auto &row : rows) {
            const std::string key = requireKey(row);
            change(row);
            row[m_schema.key] = key;
            writeRow(row);
            ++written;
        }
    });
    return written;
}

} // namespace vestrel::store
