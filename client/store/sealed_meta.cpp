/*
 * Stores meta values so that the keys in kSensitiveMetaKeys reach the database in a sealed
 * envelope {"s": 1, "data", "iv"} while a data key is present, and reads them back. setSealedMeta
 * decides this on each write, so one key can hold a plain value written while locked and a sealed
 * one later. getSealedMeta tells the two apart by the envelope's exact shape: it returns plain
 * values as they are and turns every failure into the caller's fallback.
 */
#include "client/store/sealed_meta.h"

#include "client/store/database.h"
#include "client/store/records.h"
#include "client/store/sealing.h"

#include <algorithm>

namespace vestrel::store {

using nlohmann::json;

bool isSensitiveMeta(std::string_view key)
{
    return std::find(kSensitiveMetaKeys.begin(), kSensitiveMetaKeys.end(), key) != kSensitiveMetaKeys.end();
}

bool isSealedMetaValue(const json &value)
{
    // Exactly three members are required, so a plain object that merely contains s, data and iv
    // next to other fields is read as a plain value.
    if (!value.is_object() || value.size() != 3)
        return false;
    const auto s = value.find("s");
    const auto data = value.find("data");
    const auto iv = value.find("iv");
    return s != value.end() && s->is_number_integer() && s->get<int64_t>() == 1 && data != value.end() &&
           data->is_binary() && iv != value.end() && iv->is_binary();
}

void setSealedMeta(Database &db, const Sealing &sealing, const std::string &key, const json &value)
{
    if (!isSensitiveMeta(key) || !sealing.hasDataKey()) {
        db.setMeta(key, value);
        return;
    }
    const SealedBox box = sealing.sealJson(value);
    db.setMeta(key, {{"s", 1}, {"data", bytesValue(box.data)}, {"iv", bytesValue(box.iv)}});
}

json getSealedMeta(Database &db, const Sealing &sealing, const std::string &key, const json &fallback)
{
    json stored;
    try {
        stored = db.getMeta(key, nullptr);
    } catch (const std::exception &) {
        return fallback; // a failed read yields the neutral value
    }
    if (stored.is_null())
        return fallback;
    if (!isSealedMetaValue(stored))
        return stored;
    // Checked first so that a locked vault gives the fallback without reaching openJson, which
    // throws without a key.
    if (!sealing.hasDataKey())
        return fallback;
    try {
        return sealing.openJson(bytesOf(stored["data"]), bytesOf(stored["iv"]));
    } catch (const std::exception &) {
        return fallback;
    }
}

} // namespace vestrel::store
