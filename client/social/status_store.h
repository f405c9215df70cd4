#pragma once
#include "client/common/async.h"
#include "client/common/clock.h"
#include "client/nostr/event.h"
#include "client/nostr/kinds.h"

#include <QCoro/QCoroTask>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vestrel::relays {
class Publisher;
class RelayHub;
} // namespace vestrel::relays

namespace vestrel::social {

inline constexpr int64_t kMusicLifetimeS = 4 * 3600;
inline constexpr size_t kStatusMaxChars = 80;

// A person's short public status: a mood and the music being listened to.
struct PersonStatus {
    std::string mood;
    std::string music;
    int64_t at = 0; // newest status time, seconds
    int64_t moodAt = 0;
    int64_t musicAt = 0;
    int64_t musicExpiresAt = 0; // 0: never
};

// Control characters become spaces, runs of blanks one space, trimmed, at most 80 characters.
std::string cleanStatusText(const std::string &text);
// "mood · 🎵 music", the mood alone, "🎵 music" alone, or "".
std::string statusDisplayText(const PersonStatus &status);

// The status store (`status` on the bridge): statuses (kind 30315, `d` "general" and "music") by
// person, in memory. Music set with an expiry disappears by itself when it passes.
//
// Coroutines guard after each resume; the hub and publisher belong to the account session,
// which outlives its tasks.
class StatusStore {
public:
    StatusStore(relays::RelayHub &hub, relays::Publisher &publisher, const Clock &clock = systemClock());
    ~StatusStore();
    StatusStore(const StatusStore &) = delete;
    StatusStore &operator=(const StatusStore &) = delete;

    // True when the event changed someone's status.
    bool ingest(const nostr::Event &event);
    // Asks the relays for the statuses of keys not asked for in the last two minutes (the first
    // 60 of them).
    QCoro::Task<> fetch(std::vector<std::string> pubkeys);
    // Publishes both statuses with one time ("general", then "music"); empty values clear them.
    QCoro::Task<> publish(std::string mood, std::string music, std::string author, Bytes32 secretKey);
    // Clears music whose expiry passed; runs by itself every minute.
    void sweep();

    const std::map<std::string, PersonStatus> &byPubkey() const { return m_byPubkey; }
    // {"byPubkey": {pubkey: {mood, music, at, text}}}
    nlohmann::json state() const;
    void setOnChange(std::function<void(const nlohmann::json &)> onChange)
    {
        m_onChange = std::move(onChange);
    }

private:
    void changed();

    relays::RelayHub &m_hub;
    relays::Publisher &m_publisher;
    const Clock &m_clock;
    std::map<std::string, PersonStatus> m_byPubkey;
    std::map<std::string, int64_t> m_fetchedAtS;
    QTimer m_sweep;
    std::function<void(const nlohmann::json &)> m_onChange;
    Lifetime m_life;
};

} // namespace vestrel::social
