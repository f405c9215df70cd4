/*
 * Sends events to the relays that `relaysFor` picks, going through the outbox so each event is
 * stored before any network wait. `sendQueued` writes then sends, `sendFromOutbox` removes on
 * acceptance, and `flush` hands `send` to `Outbox::deliver` for everything waiting.
 * `flushWhenRelaysReturn` watches the hub's statuses and starts a flush in the background task set
 * each time the hub goes from no open relay to at least one.
 */
#include "client/relays/publisher.h"

#include "client/discovery/relay_routes.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"
#include "client/nostr/kinds.h"
#include "client/nostr/pow_miner.h"
#include "client/nostr/relay_url.h"
#include "client/relays/inbox_routing.h"
#include "client/relays/outbox.h"
#include "client/relays/relay_hub.h"

#include <algorithm>

namespace vestrel::relays {

Publisher::Publisher(RelayHub &hub, Outbox &outbox, discovery::RelayRoutes &routes,
                     std::function<std::string()> ownPubkey)
    : m_hub(hub), m_outbox(outbox), m_routes(routes), m_inbox(hub, routes), m_ownPubkey(std::move(ownPubkey))
{}

// Ends the status watching, so the hub no longer calls the callback that captured this publisher.
Publisher::~Publisher()
{
    if (m_stopWatching)
        m_stopWatching();
}

int Publisher::defaultPowBits(int kind)
{
    // Every other kind gets 0 bits.
    return kind == nostr::Kind::NOTE || kind == nostr::Kind::CHANNEL_MESSAGE ||
                   kind == nostr::Kind::LIVE_CHAT_MESSAGE
               ? 16
               : 0;
}

std::vector<std::string> Publisher::relaysFor(const nostr::Event &event)
{
    // The key is read at each call, so a retry from the outbox routes with the current user; while
    // locked it is empty.
    const std::string me = m_ownPubkey();
    if (event.kind == nostr::Kind::GIFT_WRAP)
        return m_inbox.relaysForWrap(event, me);
    std::vector<std::string> own;
    // The author's write relays are added only for the user's own events; an event signed by
    // someone else goes to the working list alone.
    if (!me.empty() && me == event.pubkey)
        own = m_routes.writeRelaysOf(me);
    return normalizedRelays(discovery::unionOf({m_hub.list(), own}));
}

QCoro::Task<int> Publisher::send(nostr::Event event)
{
    const auto relays = relaysFor(event);
    co_return co_await m_hub.publish(std::move(event), relays);
}

QCoro::Task<int> Publisher::sendQueued(nostr::Event event)
{
    // Written before sending, so a send that fails or never ends leaves the event queued for the
    // next flush.
    m_outbox.enqueue(event);
    co_return co_await sendFromOutbox(std::move(event));
}

void Publisher::queue(const std::vector<nostr::Event> &events)
{
    m_outbox.enqueue(events);
}

QCoro::Task<int> Publisher::sendFromOutbox(nostr::Event event)
{
    // The id is kept because the event is moved into `send`.
    const std::string id = event.id;
    int accepted = 0;
    try {
        accepted = co_await send(std::move(event));
    } catch (const std::exception &) {
        accepted = 0; // waits in the outbox
    }
    // Zero accepted leaves the record in the outbox for `flush`.
    if (accepted > 0)
        m_outbox.remove(id);
    co_return accepted;
}

QCoro::Task<nostr::Event> Publisher::publishEvent(nostr::EventTemplate tmpl, Bytes32 secretKey,
                                                  std::optional<int> bits)
{
    // An explicit bit count, zero included, overrides the default of the kind.
    const int wanted = bits ? *bits : defaultPowBits(tmpl.kind);
    const std::string pubkey = nostr::getPublicKey(secretKey);
    nostr::Event event = co_await nostr::mineAndSign(std::move(tmpl), pubkey, secretKey, wanted, m_miner);
    wipe(secretKey);
    // The acceptance count is not checked: the event is returned and ingested even when no relay
    // took it, since it waits in the outbox.
    co_await sendQueued(event);
    if (m_ingest)
        m_ingest(event);
    co_return event;
}

QCoro::Task<int> Publisher::flush()
{
    try {
        // The send function captures this; `Outbox::deliver` calls it for each event, so the
        // publisher must outlive the run.
        co_return co_await m_outbox.deliver([this](const nostr::Event &e) { return send(e); });
    } catch (const std::exception &) {
        co_return 0; // a database failure: the records stay for the next run
    }
}

std::function<void()> Publisher::onDelivered(std::function<void(const nostr::Event &)> listener)
{
    return m_outbox.onDelivered(std::move(listener));
}

void Publisher::flushWhenRelaysReturn(TaskSet background)
{
    // A second call is ignored and keeps the first task set.
    if (m_stopWatching)
        return;
    m_background = std::move(background);
    m_stopWatching = m_hub.onStatus([this](const RelayStatusList &statuses) {
        const bool anyOpen = std::any_of(statuses.begin(), statuses.end(),
                                         [](const auto &s) { return s.second == RelayStatus::Open; });
        // Only the change from none open to some open flushes; `m_anyOpen` starts false, so the
        // first report with an open relay flushes, while a report of two open relays after one
        // open does not.
        const bool reopened = anyOpen && !m_anyOpen;
        m_anyOpen = anyOpen;
        if (reopened)
            m_background.start(flush());
    });
}

} // namespace vestrel::relays
