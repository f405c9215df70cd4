/*
 * Converts a lone stored panic-code hash into the guard pair. convertLegacyGuards reads and checks
 * the meta values with isHash and guardsInPlace, builds the partner value with legacyDecoyGuard,
 * and makes both writes inside one transaction.
 */
#include "client/store/legacy_guards.h"

#include "client/common/crypto.h"
#include "client/store/database.h"

#include <algorithm>
#include <utility>

namespace vestrel::store {

using nlohmann::json;

namespace {

constexpr const char *kHexDigits = "0123456789abcdef";

bool isHash(const json &value)
{
    // Only a string of exactly 64 lower-case hexadecimal digits passes.
    if (!value.is_string() || value.get_ref<const std::string &>().size() != 64)
        return false;
    const auto &s = value.get_ref<const std::string &>();
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool guardsInPlace(const json &guards)
{
    return guards.is_array() && guards.size() == 2 && isHash(guards[0]) && isHash(guards[1]);
}

} // namespace

std::string legacyDecoyGuard(const std::string &hash)
{
    std::string decoy = hash;
    for (char &c : decoy) {
        // Characters that are not hex digits map to -1 and stay unchanged; a digit moves by eight,
        // so '3' becomes 'b' and 'c' becomes '4'.
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit >= 0)
            c = kHexDigits[(digit + 8) % 16];
    }
    return decoy;
}

void convertLegacyGuards(Database &db)
{
    const json legacy = db.getMeta("pin.duress-hash", nullptr);
    if (!isHash(legacy))
        return;
    // The guards are in place only when the pair really is there: without it, clearing the old
    // hash would make the panic code an ordinary wrong code.
    const bool inPlace =
        !db.getMeta("pin.noise-hash", nullptr).is_null() && guardsInPlace(db.getMeta("pin.guards", nullptr));
    db.transaction([&] {
        if (!inPlace) {
            std::string first = legacy.get<std::string>();
            std::string second = legacyDecoyGuard(first);
            // One random bit picks the order of the pair.
            if (randomBytes(1)[0] & 1)
                std::swap(first, second);
            db.setMeta("pin.guards", json::array({first, second}));
        }
        // Stored as null rather than removed; isHash rejects null, so a later run returns at once.
        db.setMeta("pin.duress-hash", nullptr);
    });
}

} // namespace vestrel::store
