/*
 * Converts between JSON field values and SQLite parameters and columns. bindValue maps each JSON
 * type to a SQLite type, or to CBOR for Cbor columns, and readValue maps values back by storage
 * class. Arrays and objects go in as compact JSON text and therefore come back as strings, not
 * structures. dumpDoc and parseDoc handle a row's remaining fields as one JSON document.
 */
#include "client/store/sql_value.h"

#include "client/common/json_input.h"

#include <SQLiteCpp/Column.h>
#include <SQLiteCpp/Statement.h>

namespace vestrel::store {

using nlohmann::json;

void bindValue(SQLite::Statement &stmt, int index, const json &value, ColumnType type)
{
    if (type == ColumnType::Cbor) {
        const std::vector<uint8_t> cbor = json::to_cbor(value);
        stmt.bind(index, cbor.data(), static_cast<int>(cbor.size()));
        return;
    }
    switch (value.type()) {
    case json::value_t::null:
    case json::value_t::discarded:
        stmt.bind(index);
        break;
    case json::value_t::boolean:
        // Booleans are stored as 0 or 1 and read back as integers, not booleans.
        stmt.bind(index, static_cast<int64_t>(value.get<bool>() ? 1 : 0));
        break;
    case json::value_t::number_integer:
        stmt.bind(index, value.get<int64_t>());
        break;
    case json::value_t::number_unsigned:
        stmt.bind(index, static_cast<int64_t>(value.get<uint64_t>()));
        break;
    case json::value_t::number_float:
        stmt.bind(index, value.get<double>());
        break;
    case json::value_t::string:
        stmt.bind(index, value.get_ref<const std::string &>());
        break;
    case json::value_t::binary: {
        const auto &bin = value.get_binary();
        stmt.bind(index, bin.data(), static_cast<int>(bin.size()));
        break;
    }
    case json::value_t::array:
    case json::value_t::object:
        stmt.bind(index, dumpDoc(value));
        break;
    }
}

std::optional<json> readValue(const SQLite::Column &column, ColumnType type)
{
    if (column.isNull())
        return std::nullopt;
    if (type == ColumnType::Cbor) {
        const auto *data = static_cast<const uint8_t *>(column.getBlob());
        const auto size = static_cast<size_t>(column.getBytes());
        // strict rejects trailing bytes, and with exceptions off a damaged value is discarded; it
        // then reads as JSON null rather than as a missing field.
        json value = json::from_cbor(data, data + size, true, false);
        if (value.is_discarded())
            return json(nullptr);
        return value;
    }
    if (column.isInteger())
        return json(column.getInt64());
    if (column.isFloat())
        return json(column.getDouble());
    if (column.isText())
        return json(column.getString());
    // A column that is not NULL, integer, float or text is a BLOB and comes back as a json binary
    // value.
    const auto *data = static_cast<const uint8_t *>(column.getBlob());
    return json::binary(std::vector<uint8_t>(data, data + column.getBytes()));
}

std::string elementKey(const json &element)
{
    return dumpDoc(element);
}

std::string dumpDoc(const json &doc)
{
    return doc.dump(-1, ' ', false, json::error_handler_t::replace);
}

json parseDoc(const std::string &text)
{
    json doc = parseOutsideJson(text);
    // Valid JSON that is not an object, and any text that parseOutsideJson discards, both give {}.
    if (!doc.is_object())
        return json::object();
    return doc;
}

} // namespace vestrel::store
