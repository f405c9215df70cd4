/*
 * Wraps a Table so callers work with a record type R, converting with fromRow on the way out and
 * toRow on the way in. Filters run on converted records rather than on raw rows. So when a filter
 * is given, where and whereAnyOf ask Table for every match, and records applies the filter and the
 * limit. The handle stores only a pointer, so the Table must outlive every copy.
 */
#pragma once
#include "client/store/records.h"
#include "client/store/table.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::store {

// The operations of Table in terms of one record type. A light handle: copy it freely while
// the Database lives.
template <typename R> class TypedTable {
public:
    using Filter = std::function<bool(const R &)>;

    explicit TypedTable(Table &table) : m_table(&table) {}

    Table &rows() { return *m_table; }

    std::optional<R> get(const std::string &key) { return record(m_table->get(key)); }
    std::vector<std::optional<R>> bulkGet(const std::vector<std::string> &keys)
    {
        std::vector<std::optional<R>> out;
        for (auto &row : m_table->bulkGet(keys))
            out.push_back(record(row));
        return out;
    }
    void put(const R &r) { m_table->put(toRow(r)); }
    void bulkPut(const std::vector<R> &records)
    {
        std::vector<Row> rows;
        rows.reserve(records.size());
        for (const auto &r : records)
            rows.push_back(toRow(r));
        m_table->bulkPut(rows);
    }
    // Named fields in their stored form (byte buffers as json binary); false when absent.
    bool update(const std::string &key, const nlohmann::json &changes)
    {
        return m_table->update(key, changes);
    }
    void remove(const std::string &key) { m_table->remove(key); }
    void bulkRemove(const std::vector<std::string> &keys) { m_table->bulkRemove(keys); }
    void clear() { m_table->clear(); }
    int64_t count() { return m_table->count(); }
    std::vector<R> all() { return records(m_table->all(), {}, 0); }

    std::vector<R> where(std::string_view index, const nlohmann::json &value, const Filter &filter = {},
                         size_t limit = 0)
    {
        // Without a filter, the limit goes to SQL and records applies it again with no effect.
        // With a filter, limit 5 reads all matches and keeps the first 5 records that pass.
        return records(m_table->where(index, value, {}, filter ? 0 : limit), filter, limit);
    }
    std::vector<R> whereAnyOf(std::string_view index, const std::vector<nlohmann::json> &values,
                              const Filter &filter = {}, size_t limit = 0)
    {
        return records(m_table->whereAnyOf(index, values, {}, filter ? 0 : limit), filter, limit);
    }
    int64_t countWhere(std::string_view index, const nlohmann::json &value)
    {
        return m_table->countWhere(index, value);
    }
    std::vector<R> orderBy(std::string_view index, Order order, size_t limit = 0)
    {
        return records(m_table->orderBy(index, order, limit), {}, 0);
    }
    std::vector<R> range(std::string_view compound, const nlohmann::json &first, Order order,
                         size_t limit = 0)
    {
        return records(m_table->range(compound, first, order, limit), {}, 0);
    }
    size_t modify(std::string_view index, const nlohmann::json &value, const std::function<void(R &)> &change)
    {
        // Each matched row is converted to R, changed, and converted back; Table::modify then
        // restores the original key.
        return m_table->modify(index, value, [&](Row &row) {
            R r;
            fromRow(row, r);
            change(r);
            row = toRow(r);
        });
    }

private:
    static std::optional<R> record(const std::optional<Row> &row)
    {
        if (!row)
            return std::nullopt;
        R r;
        fromRow(*row, r);
        return r;
    }
    // limit counts kept records and stops conversion once reached; 0 means no limit.
    static std::vector<R> records(const std::vector<Row> &rows, const Filter &filter, size_t limit)
    {
        std::vector<R> out;
        out.reserve(rows.size());
        for (const auto &row : rows) {
            if (limit > 0 && out.size() >= limit)
                break;
            R r;
            fromRow(row, r);
            if (!filter || filter(r))
                out.push_back(std::move(r));
        }
        return out;
    }

    Table *m_table;
};

} // namespace vestrel::store
