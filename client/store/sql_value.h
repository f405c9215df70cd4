#pragma once
#include "client/store/schema.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace SQLite {
class Statement;
class Column;
} // namespace SQLite

namespace vestrel::store {

// Binds a field value to a statement parameter. Byte buffers (json binary) become BLOBs,
// Cbor columns get the CBOR encoding of the whole value, null becomes SQL NULL elsewhere.
void bindValue(SQLite::Statement &stmt, int index, const nlohmann::json &value, ColumnType type);

// Reads a column back as a field value; SQL NULL (an absent field) gives nullopt.
std::optional<nlohmann::json> readValue(const SQLite::Column &column, ColumnType type);

// The compact JSON text that keys one element of a multi-entry index.
std::string elementKey(const nlohmann::json &element);

// The JSON text of a row's remaining fields; invalid UTF-8 is replaced rather than refused.
std::string dumpDoc(const nlohmann::json &doc);

// Parses a stored `doc`; a damaged one reads as an empty object.
nlohmann::json parseDoc(const std::string &text);

} // namespace vestrel::store
