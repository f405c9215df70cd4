/*
 * Keeps the last state sent and pushes only its JSON diff through the router.
 */
#include "client/bridge/state_feed.h"

#include "client/bridge/bridge_router.h"

namespace vestrel::bridge {

StateFeed::StateFeed(BridgeRouter &router, std::string store, Json initial)
    : m_router(router), m_store(std::move(store)), m_last(std::move(initial))
{}

void StateFeed::publish(const Json &state)
{
    Json patch = Json::diff(m_last, state);
    if (patch.empty())
        return;
    // m_last is replaced only after a non-empty diff.
    m_last = state;
    m_router.pushState(m_store, patch);
}

} // namespace vestrel::bridge
