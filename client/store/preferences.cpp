/*
 * Reads and writes preference rows in their own table through the Database's connection, preparing
 * each statement on every call. Each method catches statement exceptions and turns them, like a
 * null database, into nullopt, a fallback or false. The JSON helpers sit on top of get and set,
 * and construction clears the former keys at once.
 */
#include "client/store/preferences.h"

#include "client/common/json_input.h"
#include "client/store/database.h"
#include "client/store/preference_keys.h"
#include "client/store/schema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace vestrel::store {

using nlohmann::json;

namespace {

bool isPreferenceKey(std::string_view key)
{
    // The key must be longer than the prefix, so "vestrel." alone is refused.
    return key.size() > prefs::kPrefix.size() && key.substr(0, prefs::kPrefix.size()) == prefs::kPrefix;
}

} // namespace

Preferences::Preferences(Database *db) : m_db(db)
{
    removeFormerKeys();
}

std::optional<std::string> Preferences::get(std::string_view key) const
{
    if (!m_db)
        return std::nullopt;
    try {
        SQLite::Statement stmt(m_db->connection(), std::string("SELECT \"value\" FROM ") + kPreferencesTable +
                                                       " WHERE \"key\" = ?");
        stmt.bind(1, std::string(key));
        if (!stmt.executeStep())
            return std::nullopt;
        return stmt.getColumn(0).getString();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::string Preferences::get(std::string_view key, std::string_view fallback) const
{
    return get(key).value_or(std::string(fallback));
}

bool Preferences::set(std::string_view key, std::string_view value)
{
    // Only set checks the prefix; get and remove accept any key.
    if (!m_db || !isPreferenceKey(key))
        return false;
    try {
        SQLite::Statement stmt(m_db->connection(), std::string("INSERT OR REPLACE INTO ") +
                                                       kPreferencesTable +
                                                       " (\"key\", \"value\") VALUES (?, ?)");
        stmt.bind(1, std::string(key));
        stmt.bind(2, std::string(value));
        stmt.exec();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool Preferences::remove(std::string_view key)
{
    if (!m_db)
        return false;
    try {
        SQLite::Statement stmt(m_db->connection(),
                               std::string("DELETE FROM ") + kPreferencesTable + " WHERE \"key\" = ?");
        stmt.bind(1, std::string(key));
        stmt.exec();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

json Preferences::getJson(std::string_view key, json::value_t type, const json &fallback) const
{
    const auto text = get(key);
    if (!text)
        return fallback;
    // A result flagged is_discarded yields the fallback, and so does a type mismatch, such as an
    // array stored where an object is asked for.
    json value = parseOutsideJson(*text);
    if (value.is_discarded() || value.type() != type)
        return fallback;
    return value;
}

json Preferences::getObject(std::string_view key) const
{
    return getJson(key, json::value_t::object, json::object());
}

json Preferences::getArray(std::string_view key) const
{
    return getJson(key, json::value_t::array, json::array());
}

bool Preferences::setJson(std::string_view key, const json &value)
{
    // Compact dump; error_handler_t::replace turns invalid UTF-8 in strings into U+FFFD instead of
    // throwing.
    return set(key, value.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Preferences::removeFormerKeys()
{
    // Each remove catches its own failure, so one failed delete does not stop the others.
    for (const char *key : prefs::kFormerKeys)
        remove(key);
}

} // namespace vestrel::store
