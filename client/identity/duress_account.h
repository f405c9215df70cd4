#pragma once
#include "client/common/bytes.h"
#include "client/nostr/event.h"
#include "client/nostr/kinds.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::identity {

// The duress account's kill switch, as prepared while the user is unlocked: three events signed
// in advance by the main key (a migration, a follow hand-off and a successor commitment), which
// the panic code publishes without needing the vault.
inline constexpr const char *kSuccessorId = "durnov-successor";
inline constexpr const char *kHandoffId = "vestrel-follows-handoff";
// How long a successor commitment must have been known before a migration to it is followed.
inline constexpr int64_t kCommitmentWaitS = 72 * 3600;
inline constexpr int64_t kAlertDelay6h = 6 * 3600;
inline constexpr int64_t kAlertDelay24h = 24 * 3600;
inline constexpr size_t kHandoffFollowLimit = 500;
inline constexpr size_t kCommitmentsKept = 5;

// Meta keys of the kill switch.
inline constexpr const char *kPreparedKey = "killswitch.prepared";
inline constexpr const char *kSuccessorPublishedKey = "successor.published";
inline constexpr const char *kDecoySessionKey = "session.decoy";
inline constexpr const char *kIncomingMigrationKey = "migration.incoming";

// 0, 6 h or 24 h; anything else counts as 0.
int64_t normalizeAlertDelay(int64_t seconds);

// SHA-256 over the 32 raw bytes of a public key, as 64 lower-case hex; empty for a key that is
// not 64 lower-case hex digits.
std::string successorHash(const std::string &pubkey);

struct PreparedKillSwitch {
    nostr::Event migration;
    nostr::Event decoyProfile;
    nostr::Event contactsHandoff;
    std::string backupPubkey;
    int64_t preparedAt = 0;
    int64_t follows = 0;
    int64_t alertDelayS = 0;

    // The stored record (meta `killswitch.prepared`) and back; nothing for a record that does not
    // have its shape or whose events are not signed.
    nlohmann::ordered_json toJson() const;
    static std::optional<PreparedKillSwitch> fromJson(const nlohmann::json &stored);
    // `emergency` of the application state: {preparedAt, follows, alertDelayS}.
    nlohmann::ordered_json emergency() const;
};

// The three events at time `now` (seconds): the migration to the backup key, the bland profile and
// the hand-off of the first 500 follows, encrypted for the backup key.
PreparedKillSwitch prepareKillSwitch(const Bytes32 &mainSecret, const std::string &backupPubkey,
                                     const std::vector<std::string> &follows, int64_t now,
                                     int64_t alertDelayS);

// The successor commitment (kind 30078, "durnov-successor") naming the backup key by its hash.
nostr::EventTemplate successorCommitmentTemplate(const std::string &backupPubkey, int64_t now);

} // namespace vestrel::identity
