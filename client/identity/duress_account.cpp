/*
 * Builds and stores the duress kill switch. prepareKillSwitch signs a migration, a bland profile
 * and an encrypted follow hand-off with the main key, all at once while the user is unlocked.
 * toJson and fromJson carry that record through storage, and fromJson takes it back only when each
 * event parses, has its expected kind and verifies. successorCommitmentTemplate makes the unsigned
 * event that names the backup key only by successorHash.
 */
#include "client/identity/duress_account.h"

#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/nostr/network_tags.h"
#include "client/nostr/nip44.h"

#include <algorithm>

namespace vestrel::identity {

namespace {

using Json = nlohmann::ordered_json;

// Empty when the JSON is not an event, has another kind or fails the signature check.
std::optional<nostr::Event> signedEvent(const nlohmann::json &value, int kind)
{
    auto event = nostr::eventFromJson(value);
    if (!event || event->kind != kind || !nostr::verifyEvent(*event))
        return std::nullopt;
    return event;
}

// Missing or non-integer fields read as 0, so a record without them still loads with defaults.
int64_t integer(const nlohmann::json &record, const char *field)
{
    const auto it = record.find(field);
    return it != record.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
}

} // namespace

int64_t normalizeAlertDelay(int64_t seconds)
{
    // Only the two allowed delays survive: 21600 and 86400 are kept, while 3600 becomes 0.
    return seconds == kAlertDelay6h || seconds == kAlertDelay24h ? seconds : 0;
}

std::string successorHash(const std::string &pubkey)
{
    const auto raw = fromHex32(pubkey);
    // Both checks must pass: the key must decode to 32 bytes and also be 64 lower-case hex digits,
    // otherwise the result is empty.
    if (!raw || !isHex64(pubkey))
        return {};
    // Hashes the 32 raw bytes, not the hex text.
    return toHex(sha256(raw->data(), raw->size()));
}

Json PreparedKillSwitch::toJson() const
{
    return {{"migration", nostr::eventToJson(migration)},
            {"decoyProfile", nostr::eventToJson(decoyProfile)},
            {"contactsHandoff", nostr::eventToJson(contactsHandoff)},
            {"backupPubkey", backupPubkey},
            {"preparedAt", preparedAt},
            {"follows", follows},
            {"alertDelayS", alertDelayS}};
}

std::optional<PreparedKillSwitch> PreparedKillSwitch::fromJson(const nlohmann::json &stored)
{
    if (!stored.is_object())
        return std::nullopt;
    auto migration = signedEvent(stored.value("migration", nlohmann::json()), nostr::Kind::MIGRATION);
    auto profile = signedEvent(stored.value("decoyProfile", nlohmann::json()), 0);
    auto handoff = signedEvent(stored.value("contactsHandoff", nlohmann::json()), nostr::Kind::FOLLOW_SET);
    const auto backup = stored.find("backupPubkey");
    if (!migration || !profile || !handoff || backup == stored.end() || !backup->is_string())
        return std::nullopt;
    PreparedKillSwitch prepared;
    prepared.migration = std::move(*migration);
    prepared.decoyProfile = std::move(*profile);
    prepared.contactsHandoff = std::move(*handoff);
    prepared.backupPubkey = backup->get<std::string>();
    prepared.preparedAt = integer(stored, "preparedAt");
    prepared.follows = integer(stored, "follows");
    // Normalised again on load, so a stored value other than 0, 6 h or 24 h reads as 0.
    prepared.alertDelayS = normalizeAlertDelay(integer(stored, "alertDelayS"));
    return prepared;
}

Json PreparedKillSwitch::emergency() const
{
    // A summary for the application state that leaves out the signed events and the backup key.
    return {{"preparedAt", preparedAt}, {"follows", follows}, {"alertDelayS", alertDelayS}};
}

PreparedKillSwitch prepareKillSwitch(const Bytes32 &mainSecret, const std::string &backupPubkey,
                                     const std::vector<std::string> &follows, int64_t now,
                                     int64_t alertDelayS)
{
    PreparedKillSwitch prepared;
    prepared.backupPubkey = backupPubkey;
    prepared.preparedAt = now;
    // Counts every follow, while the hand-off below keeps at most 500: with 730 follows this stays
    // 730 and 500 pairs are encrypted.
    prepared.follows = int64_t(follows.size());
    prepared.alertDelayS = normalizeAlertDelay(alertDelayS);

    nostr::EventTemplate migration;
    migration.kind = nostr::Kind::MIGRATION;
    // The times now, now+1 and now+2 give the three events distinct, ordered creation times.
    migration.created_at = now;
    migration.tags = {
        {"p", backupPubkey}, {"commit", successorHash(backupPubkey)}, {"alt", "migration-urgence"}};
    migration.content = Json{{"successor", backupPubkey}, {"reason", "revocation"}}.dump();
    prepared.migration = nostr::finalizeEvent(migration, mainSecret);

    nostr::EventTemplate profile;
    profile.kind = nostr::Kind::PROFILE;
    profile.created_at = now + 1;
    profile.content =
        Json{{"name", "notes"}, {"about", "listes, recettes, pense-bête"}, {"display_name", "Notes"}}.dump();
    prepared.decoyProfile = nostr::finalizeEvent(profile, mainSecret);

    Json pairs = Json::array();
    const size_t kept = std::min(follows.size(), kHandoffFollowLimit);
    for (size_t i = 0; i < kept; ++i)
        pairs.push_back(Json::array({"p", follows[i]}));
    // The conversation key between the main secret and the backup key, so the backup key's holder
    // can read the hand-off; it is wiped when this function returns.
    Wiped<Bytes32> conversation(nostr::nip44::getConversationKey(mainSecret, backupPubkey));
    nostr::EventTemplate handoff;
    handoff.kind = nostr::Kind::FOLLOW_SET;
    handoff.created_at = now + 2;
    handoff.tags = {{"d", kHandoffId}};
    // Encrypts a JSON array of ["p", pubkey] pairs.
    handoff.content = nostr::nip44::encrypt(pairs.dump(), *conversation);
    prepared.contactsHandoff = nostr::finalizeEvent(handoff, mainSecret);
    return prepared;
}

nostr::EventTemplate successorCommitmentTemplate(const std::string &backupPubkey, int64_t now)
{
    nostr::EventTemplate commitment;
    commitment.kind = nostr::Kind::APP_DATA;
    commitment.created_at = now;
    // The backup key appears here only as its hash; the template is returned unsigned for the
    // caller to sign.
    commitment.tags = {{"t", nostr::kNetworkTopic},
                       {"d", kSuccessorId},
                       {"commit", successorHash(backupPubkey)},
                       {"alt", "engagement compte de secours"},
                       {"net", nostr::kNetworkName},
                       {"client", nostr::kNetworkClient}};
    return commitment;
}

} // namespace vestrel::identity
