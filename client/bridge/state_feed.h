#pragma once
#include "client/bridge/bridge_protocol.h"

#include <string>

namespace vestrel::bridge {

class BridgeRouter;

// One store's state as the page follows it: each new state goes out as the JSON Patch
// (RFC 6902) from the state last sent, so lists can grow and shrink without resending them.
//   {"event":"state","store":"useApp","patch":[{"op":"replace","path":"/phase","value":"app"}]}
class StateFeed {
public:
    StateFeed(BridgeRouter &router, std::string store, Json initial);

    // Pushes what changed since the last state; nothing when nothing did.
    void publish(const Json &state);

private:
    BridgeRouter &m_router;
    std::string m_store;
    Json m_last;
};

} // namespace vestrel::bridge
