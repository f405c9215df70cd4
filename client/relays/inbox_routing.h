#pragma once
#include "client/nostr/event.h"

#include <QCoro/QCoroTask>

#include <set>
#include <string>
#include <vector>

namespace vestrel::discovery {
class RelayRoutes;
}

namespace vestrel::relays {

class RelayHub;

// Relay addresses normalised and without repeats, so two spellings of one relay get one send;
// an address that cannot be normalised is left out.
std::vector<std::string> normalizedRelays(const std::vector<std::string> &relays);

// Where private messages travel, decided here and nowhere else: a gift wrap goes to the inbox
// relays of its recipient and of the sender, the user's own wraps are read on the user's inbox
// relays and the working list, and a recipient's newest inbox-relay list is looked up once per
// session before anything is sent to them.
//
// Lifetime: the hub and the routes belong to the account session, as does this object (through
// its publisher); `lookUp` runs in tasks the session outlives (rule 2 of client/README.md).
class InboxRouting {
public:
    InboxRouting(RelayHub &hub, discovery::RelayRoutes &routes);

    // The relays a gift wrap goes to: its recipient's (its `p` tag) and `sender`'s inbox relays,
    // normalised and without repeats.
    std::vector<std::string> relaysForWrap(const nostr::Event &wrap, const std::string &sender);
    // Where the gift wraps addressed to `self` are read.
    std::vector<std::string> readRelays(const std::string &self);
    // Records the newest inbox-relay list of each key not looked up yet in this session, in one
    // query bounded in time. Never throws.
    QCoro::Task<void> lookUp(std::vector<std::string> keys);

private:
    RelayHub &m_hub;
    discovery::RelayRoutes &m_routes;
    std::set<std::string> m_lookedUp;
};

} // namespace vestrel::relays
