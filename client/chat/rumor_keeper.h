#pragma once
#include "client/common/bytes.h"
#include "client/common/clock.h"
#include "client/nostr/event.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::store {
class Database;
class Sealing;
} // namespace vestrel::store

namespace vestrel::chat {

// Keeps, sealed, the rumor of every private wrap that waits in the outbox, so that a wrap still
// undelivered a day after it was made can be made again with a fresh time: recipients look
// back only 50 hours for their wraps, and a wrap delivered later than that would never be seen.
// The rumor (and so its id) stays the same, so the recipient shows the message once.
// Nothing is kept without the data key: a rumor never rests in plain.
class RumorKeeper {
public:
    // Wraps older than this are made again before a retry.
    static constexpr int64_t kRewrapAfterS = 24 * 3600;

    RumorKeeper(store::Database &db, const store::Sealing &sealing,
                std::function<std::optional<Bytes32>()> secretKey, const Clock &clock = systemClock());

    // Keeps the rumor of each wrap (the recipient is the wrap's `p`).
    void keep(const nostr::Event &rumor, const std::vector<nostr::Event> &wraps);
    // The rumor kept for a wrap and the wrap's recipient; nothing when none is kept, or while the
    // vault is locked.
    struct Kept {
        nostr::Event rumor;
        std::string to;
    };
    std::optional<Kept> kept(const std::string &wrapId);
    // The wrap left the outbox: its rumor is no longer needed.
    void forget(const std::string &wrapId);
    bool keeps(const std::string &wrapId);

    // For the outbox's retries: a fresh wrap of the same rumor for the same recipient when the
    // wrap is older than a day and its rumor is kept (the old entry moves to the new wrap);
    // nothing otherwise, or while the vault is locked.
    std::optional<nostr::Event> renew(const nostr::Event &wrap);

    // Drops the rumors of wraps that no longer wait in the outbox.
    void prune(const std::function<bool(const std::string &wrapId)> &queued);

private:
    static std::string metaKey(const std::string &wrapId);

    store::Database &m_db;
    const store::Sealing &m_sealing;
    std::function<std::optional<Bytes32>()> m_secretKey;
    const Clock &m_clock;
};

} // namespace vestrel::chat
