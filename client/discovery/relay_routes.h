#pragma once
// Where to find a user and where to reach them: the relays that keys declare for reading and
// writing (kind 10002) and for receiving private messages (kind 10050), with the fall-backs
// used when a key declared nothing.
//
// Typical use:
//   DatabaseRouteStore store(db);
//   RelayRoutes routes(store, [&] { return hub.list(); }, endpoints.defaultRelays);
//   routes.recordRelayList(event);                     // a kind 10002 seen anywhere
//   auto to = routes.inboxRelaysOf(peer);              // where a gift wrap for `peer` goes
//   for (auto &r : routes.gatherReadRelays(keys)) hub.addRelay(r);
#include "client/nostr/event.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::discovery {

// One row of `relay_routes`: the lists of one key's newest kind 10002 event.
struct RelayRoute {
    std::string pubkey;
    std::vector<std::string> readRelays;
    std::vector<std::string> writeRelays;
    int64_t updatedAt = 0; // created_at of the event it came from
};

inline constexpr size_t kInboxRelayLimit = 8;     // kept from a kind 10050 event
inline constexpr size_t kGatherKeyLimit = 24;     // keys whose read relays are gathered
inline constexpr size_t kGatherRelayLimit = 12;   // gathered relays added to the working list
inline constexpr size_t kOwnInboxRelayLimit = 10; // relay tags of our own 10050 after an addition

// ---- pure steps ----
// Read and write lists of a kind 10002 event: `r` tags with a value; "read" → read, "write" →
// write, no marker → both; each list de-duplicated in order. nullopt for another kind.
std::optional<RelayRoute> routeFromRelayList(const nostr::Event &event);
// The `relay` tag values of a kind 10050 event that start with "ws", de-duplicated, at most 8.
// nullopt for another kind.
std::optional<std::vector<std::string>> inboxRelaysFromEvent(const nostr::Event &event);
// `recorded` when not empty, else `working` when not empty, else `defaults`.
std::vector<std::string> withFallback(const std::vector<std::string> &recorded,
                                      const std::vector<std::string> &working,
                                      const std::vector<std::string> &defaults);
// Order-keeping union without repeats.
std::vector<std::string> unionOf(const std::vector<std::vector<std::string>> &lists, size_t limit = SIZE_MAX);

// Our own lists: kind 10002 with one unmarked `r` tag per relay, kind 10050 with one `relay`
// tag per relay (the first `limit`).
nostr::EventTemplate relayListTemplate(const std::vector<std::string> &relays);
nostr::EventTemplate inboxRelaysTemplate(const std::vector<std::string> &relays, size_t limit = SIZE_MAX);

// ---- storage ----
// Where routes live: the `relay_routes` table and the "dm.relays.<key>" settings. Reads of a
// broken store yield nothing rather than failing.
class RouteStore {
public:
    virtual ~RouteStore() = default;
    virtual std::optional<RelayRoute> route(const std::string &pubkey) = 0;
    virtual void putRoute(const RelayRoute &route) = 0;
    virtual std::vector<std::string> inboxRelays(const std::string &pubkey) = 0;
    virtual void setInboxRelays(const std::string &pubkey, const std::vector<std::string> &relays) = 0;
};

// A store kept in memory, for tests and for a session without a profile.
class MemoryRouteStore final : public RouteStore {
public:
    std::optional<RelayRoute> route(const std::string &pubkey) override;
    void putRoute(const RelayRoute &route) override;
    std::vector<std::string> inboxRelays(const std::string &pubkey) override;
    void setInboxRelays(const std::string &pubkey, const std::vector<std::string> &relays) override;

private:
    std::vector<RelayRoute> m_routes;
    std::vector<std::pair<std::string, std::vector<std::string>>> m_inbox;
};

// ---- routing ----
class RelayRoutes {
public:
    // `workingList` yields RelayHub's working list at the time of the call.
    RelayRoutes(RouteStore &store, std::function<std::vector<std::string>()> workingList,
                std::vector<std::string> defaults);

    // Records a kind 10002 event (signature checked); false when it is not one, does not verify,
    // or the stored route is newer.
    bool recordRelayList(const nostr::Event &event);
    // Records a kind 10050 event (signature checked); false when it is not one or does not verify.
    bool recordInboxRelays(const nostr::Event &event);

    // Recorded lists with the fall-backs: the working list, then the default relays.
    std::vector<std::string> inboxRelaysOf(const std::string &pubkey);
    std::vector<std::string> readRelaysOf(const std::string &pubkey);
    std::vector<std::string> writeRelaysOf(const std::string &pubkey);

    // The union of the inbox relays of every recipient and of the sender, in that order.
    std::vector<std::string> inboxRelaysForMessage(const std::vector<std::string> &recipients,
                                                   const std::string &sender);
    // The recorded read relays of the first 24 keys (de-duplicated, in order), de-duplicated,
    // the first 12. The caller hands them to RelayHub::addRelay.
    std::vector<std::string> gatherReadRelays(const std::vector<std::string> &keys);
    // The same with their write relays: where each author publishes, so where their notes are.
    std::vector<std::string> gatherWriteRelays(const std::vector<std::string> &keys);

private:
    RouteStore &m_store;
    std::function<std::vector<std::string>()> m_workingList;
    std::vector<std::string> m_defaults;
};

} // namespace vestrel::discovery
