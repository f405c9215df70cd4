/*
 * Exposes the hub's relay list and statuses to the bridge. The constructor registers relays.state,
 * relays.add and relays.remove on the router and creates a StateFeed for the "relays" store,
 * seeded with the current state. Later changes reach the feed through publish(). The hub's status
 * listener calls it, and so does a repeating timer, which catches outbox count changes that raise
 * no status event. The destructor stops both sources of calls.
 */
#include "client/relays/relay_operations.h"

#include "client/bridge/bridge_args.h"
#include "client/bridge/bridge_router.h"
#include "client/bridge/state_feed.h"
#include "client/common/user_error.h"
#include "client/nostr/relay_url.h"
#include "client/relays/relay_hub.h"

#include <algorithm>

namespace vestrel::relays {

using bridge::Json;

RelayOperations::RelayOperations(bridge::BridgeRouter &router, RelayHub &hub, RelayPageHooks hooks)
    : m_hub(hub), m_hooks(std::move(hooks))
{
    m_feed = std::make_unique<bridge::StateFeed>(router, "relays", state());
    router.add("relays.state", [this](const Json &) { return state(); });
    router.add("relays.add", [this](const Json &args) {
        const std::string url = bridge::stringArg(args, "url");
        // Checked here, before addRelay, so that an unacceptable address raises the user-visible
        // refusal text, while a false from addRelay means only that the address is already listed.
        if (!nostr::isAcceptableRelayUrl(url))
            throw UserError(kRelayInsecureText);
        if (!m_hub.addRelay(url))
            return Json(false);
        if (m_hooks.listChanged)
            m_hooks.listChanged();
        return Json(true);
    });
    router.add("relays.remove", [this](const Json &args) {
        const std::string url = bridge::stringArg(args, "url");
        std::string target;
        try {
            // Normalised so that any spelling of a listed address matches its stored form. An
            // address that cannot be normalised cannot be in the list, so it gives false.
            target = nostr::normalizeURL(url);
        } catch (const std::exception &) {
            return Json(false);
        }
        std::vector<std::string> list = m_hub.list();
        const auto found = std::find(list.begin(), list.end(), target);
        // The last relay cannot be removed: setRelays keeps its old list when nothing remains, so
        // that removal would silently not happen.
        if (found == list.end() || list.size() == 1)
            return Json(false);
        list.erase(found);
        // setRelays always notifies, so the status listener republishes the state. listChanged
        // then lets the owner follow the new list.
        m_hub.setRelays(list);
        if (m_hooks.listChanged)
            m_hooks.listChanged();
        return Json(true);
    });
    m_stopListening = m_hub.onStatus([this](const RelayStatusList &) { publish(); });
    m_outboxPoll.setInterval(kOutboxPollMs);
    connect(&m_outboxPoll, &QTimer::timeout, this, &RelayOperations::publish);
    m_outboxPoll.start();
}

RelayOperations::~RelayOperations()
{
    // Both sources of publish calls end here, so neither reaches this object once its destruction
    // has begun.
    m_outboxPoll.stop();
    if (m_stopListening)
        m_stopListening();
}

Json RelayOperations::state() const
{
    Json relays = Json::array();
    int open = 0;
    for (const auto &[url, status] : m_hub.snapshot()) {
        relays.push_back({{"url", url}, {"status", nostr::relayStatusText(status)}});
        if (status == RelayStatus::Open)
            ++open;
    }
    const int64_t outbox = m_hooks.outboxCount ? m_hooks.outboxCount() : 0;
    // total counts every listed relay and open only the Open ones. Three relays, one open and one
    // connecting, give open 1 and total 3. Without an outboxCount hook, outbox is 0.
    return {{"relays", relays}, {"open", open}, {"total", relays.size()}, {"outbox", outbox}};
}

void RelayOperations::publish()
{
    // The hub tells its listeners once at once, before the feed exists.
    if (m_feed)
        m_feed->publish(state());
}

} // namespace vestrel::relays
