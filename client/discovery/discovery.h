#pragma once
// Relay discovery: every drop channel at once, then one merge step that prefers the newest
// signed relay list and otherwise falls back to the previous list, the defaults and any
// unsigned addresses found on the way. Channel failures are silent; the result always holds
// at least the default relays.
#include "client/common/clock.h"
#include "client/discovery/drop.h"
#include "client/discovery/endpoints.h"
#include "client/nostr/event.h"
#include "client/nostr/filter.h"

#include <QNetworkAccessManager>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vestrel::discovery {

class DohResolver;
class EnsClient;

inline constexpr size_t kDiscoverRelayLimit = 24;
inline constexpr const char *kDropEventTag = "durnov-relays";

struct DiscoverResult {
    std::vector<std::string> relays;   // at most 24
    std::vector<std::string> channels; // "https", "dns", "ens", "nostr", or "legacy"
    int64_t signedAt = 0;
};

// Plain settings "drops.signedAt" and "drops.lastRelays".
struct DropState {
    int64_t signedAt = 0;
    std::vector<std::string> lastRelays;
};

class DropStateStore {
public:
    virtual ~DropStateStore() = default;
    virtual DropState load() = 0; // the defaults when nothing (readable) is stored
    virtual void save(const DropState &state) = 0;
};

class MemoryDropStateStore final : public DropStateStore {
public:
    DropState load() override { return m_state; }
    void save(const DropState &state) override { m_state = state; }

private:
    DropState m_state;
};

struct ChannelDrops {
    std::string channel;
    std::vector<Drop> drops;
};

struct MergeOutcome {
    DiscoverResult result;
    std::optional<DropState> newState; // to be stored when a signed list won
};

// The merge step. Drops older than `stored.signedAt` are discarded (the same time is kept).
// When drops remain: the union of the relays of every drop with the highest `t`, the channels
// they came through, the union with the defaults (at most 24). Otherwise: the previous drop's
// relays, the defaults and the cleaned unsigned candidates (at most 24), channel "legacy" when
// there were candidates.
MergeOutcome mergeDiscovery(const std::vector<ChannelDrops> &found,
                            const std::vector<std::string> &candidates, const DropState &stored,
                            const std::vector<std::string> &defaults);

// Stored events of a filter; RelayHub::query in the program.
using QueryFn = std::function<QCoro::Task<std::vector<nostr::Event>>(nostr::Filter)>;

struct DiscoverySettings {
    int textTimeoutMs = 3000;
    qint64 textMaxBytes = 256 * 1024;
    int publicListTimeoutMs = 2000;
    qint64 publicListMaxBytes = 1024 * 1024;
};

class Discovery {
public:
    // The resolver, ENS client, store and clock must outlive the object and its running calls.
    Discovery(Endpoints endpoints, DohResolver &doh, EnsClient &ens, DropStateStore &state,
              const Clock &clock = systemClock(), DiscoverySettings settings = {});
    ~Discovery();

    // Runs every channel in parallel, merges, and stores the new drop state when a signed list
    // won. `query` is optional (no Nostr channel without it).
    QCoro::Task<DiscoverResult> discover(QueryFn query = {});

    const Endpoints &endpoints() const { return m_endpoints; }

private:
    struct Found {
        std::vector<Drop> drops;
        std::vector<std::string> candidates;
    };
    QCoro::Task<Found> httpsChannel();
    QCoro::Task<Found> dnsChannel();
    QCoro::Task<Found> ensChannel();
    QCoro::Task<Found> nostrChannel(QueryFn query);
    QCoro::Task<Found> publicLists();
    QCoro::Task<std::string> fetchText(std::string url, int timeoutMs, qint64 maxBytes);
    std::vector<Drop> open(const std::string &text) const;

    Endpoints m_endpoints;
    std::optional<DropTrust> m_trust;
    DohResolver &m_doh;
    EnsClient &m_ens;
    DropStateStore &m_state;
    const Clock &m_clock;
    DiscoverySettings m_settings;
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

} // namespace vestrel::discovery
