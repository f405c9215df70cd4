/*
 * Combines the program's relay list, a connection pool and HTTP transports into one place that
 * callers query, search, publish and subscribe through. `m_relays` holds the normalized,
 * deduplicated relay list, and `m_status` holds what the subscriptions last learned about each
 * relay. `notify` hands a fresh snapshot to every status listener after each change. Queries and
 * publishes first go through the pool's WebSockets and fall back to HTTP only when those return
 * nothing or nobody accepts. HTTP polls run only while no relay reads Open. Closures handed back
 * to callers check `m_life` first, so calling them after the hub is destroyed does nothing.
 */
#include "client/relays/relay_hub.h"

#include "client/nostr/kinds.h"
#include "client/nostr/relay_url.h"

#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <set>

namespace vestrel::relays {

// Holds one closer per filter, each returned by the pool's subscribe; all of them are called with
// the same reason when the hub subscription ends.
struct RelayHub::LiveSubscription {
    std::vector<std::function<void(const std::string &)>> closers;
};

// Polls have their own HTTP transport, so aborting it in the destructor leaves queries and
// publishes on `m_http` untouched.
RelayHub::RelayHub(const Clock &clock, RelayHubSettings settings, QObject *parent)
    : QObject(parent), m_clock(clock), m_settings(std::move(settings)),
      m_pool(std::make_unique<RelayPool>(clock, m_settings.connection)),
      m_http(std::make_unique<HttpTransport>(m_settings.maxHttpBodyBytes)),
      m_pollHttp(std::make_unique<HttpTransport>(m_settings.maxHttpBodyBytes))
{
    // May end up empty when no initial address is acceptable; `setRelays` and `addRelay` can fill
    // it later.
    m_relays = acceptable(m_settings.initialRelays);
    QObject::connect(m_pool.get(), &RelayPool::relayOpened, this, &RelayHub::relayOpened);
    QObject::connect(m_pool.get(), &RelayPool::relayDropped, this, &RelayHub::relayDropped);
}

RelayHub::~RelayHub()
{
    m_listeners.clear();
    shutdown();
    // A poll still waiting for its answer ends now (the polls are stopped: it reports nothing)
    // rather than never, which would leave its coroutine behind.
    m_pollHttp->abortAll();
}

// Keeps the caller's order and drops addresses the URL check refuses or whose normalization
// throws. When several addresses normalize to the same string, only the first is kept.
std::vector<std::string> RelayHub::acceptable(const std::vector<std::string> &addresses) const
{
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto &a : addresses) {
        if (!nostr::isAcceptableRelayUrl(a))
            continue;
        try {
            std::string n = nostr::normalizeURL(a);
            if (seen.insert(n).second)
                out.push_back(std::move(n));
        } catch (const std::exception &) {
        }
    }
    return out;
}

RelayStatusList RelayHub::snapshot() const
{
    RelayStatusList out;
    for (const auto &url : m_relays)
        out.emplace_back(url, status(url));
    return out;
}

// Tries the key as given, then its normalized form. A relay no subscription has reported on yet
// reads Connecting.
RelayStatus RelayHub::status(const std::string &url) const
{
    auto it = m_status.find(url);
    if (it == m_status.end()) {
        try {
            it = m_status.find(nostr::normalizeURL(url));
        } catch (const std::exception &) {
        }
    }
    return it == m_status.end() ? RelayStatus::Connecting : it->second;
}

// The listener hears the current snapshot before it is registered. The returned closure only
// removes it.
std::function<void()> RelayHub::onStatus(std::function<void(const RelayStatusList &)> listener)
{
    const uint64_t id = m_nextId++;
    listener(snapshot());
    m_listeners.emplace(id, std::move(listener));
    const LifeGuard alive = m_life.guard();
    return [this, alive, id] {
        if (alive)
            m_listeners.erase(id);
    };
}

void RelayHub::notify()
{
    // The ids and each listener are copied before the calls, because a listener may remove itself
    // or others from `m_listeners` while the loop runs.
    const RelayStatusList snap = snapshot();
    std::vector<uint64_t> ids;
    for (const auto &[id, l] : m_listeners)
        ids.push_back(id);
    for (uint64_t id : ids) {
        auto it = m_listeners.find(id); // a listener may unsubscribe another
        if (it == m_listeners.end())
            continue;
        auto listener = it->second;
        listener(snap);
    }
    emit statusChanged();
}

void RelayHub::setStatus(const std::string &url, RelayStatus status)
{
    m_status[url] = status;
    // After a subscription reports on a relay, a later `relayOpened` for it no longer changes its
    // status.
    m_reconnecting.erase(url); // a subscription's own news replaces the socket's
}

// Statuses follow the socket between the subscription events: the drop watcher and the outbox
// must see a relay go away in the middle of a session, and come back.
void RelayHub::relayDropped(const std::string &url)
{
    // Only a relay that reads Open goes to Closed and is remembered for reopening. Unknown,
    // Connecting and already Closed relays are left alone.
    auto it = m_status.find(url);
    if (it == m_status.end() || it->second != RelayStatus::Open)
        return;
    it->second = RelayStatus::Closed;
    m_reconnecting.insert(url);
    notify();
}

void RelayHub::relayOpened(const std::string &url)
{
    // Acts only on relays flagged by `relayDropped` with no subscription report since.
    if (!m_reconnecting.erase(url))
        return;
    setStatus(url, RelayStatus::Open);
    notify();
}

void RelayHub::setRelays(const std::vector<std::string> &addresses)
{
    // A list with no acceptable address leaves the current relays in place, yet listeners are
    // still notified.
    auto next = acceptable(addresses);
    if (!next.empty())
        m_relays = std::move(next);
    notify();
}

bool RelayHub::addRelay(const std::string &address)
{
    // Returns false when the address is refused or its normalized form is already listed.
    auto one = acceptable({address});
    if (one.empty() || std::find(m_relays.begin(), m_relays.end(), one.front()) != m_relays.end())
        return false;
    m_relays.push_back(one.front());
    notify();
    return true;
}

QCoro::Task<std::optional<nostr::Event>> RelayHub::get(nostr::Filter filter)
{
    try {
        // Any exception from the pool reads as "not found".
        co_return co_await m_pool->get(m_relays, std::move(filter), m_settings.getWaitMs);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

QCoro::Task<std::vector<nostr::Event>> RelayHub::queryOn(std::vector<std::string> addresses,
                                                         nostr::Filter filter, int waitMs)
{
    try {
        // Unlike `query`, this has no HTTP fallback.
        co_return co_await m_pool->query(acceptable(addresses), std::move(filter), waitMs);
    } catch (const std::exception &) {
        co_return std::vector<nostr::Event>{};
    }
}

QCoro::Task<std::vector<nostr::Event>> RelayHub::query(nostr::Filter filter)
{
    const LifeGuard alive = m_life.guard();
    std::vector<nostr::Event> events;
    try {
        // `filter` is copied here so it can still be moved into the HTTP request below.
        events = co_await m_pool->query(m_relays, filter, m_settings.queryWaitMs);
    } catch (const std::exception &) {
        events.clear();
    }
    // HTTP is tried only when the WebSockets gave nothing and the hub still exists. For example,
    // with 5 relays and httpQueryRelays 2, only the first 2 relays are asked over HTTP.
    if (!events.empty() || !alive)
        co_return events;
    try {
        std::vector<std::string> first(
            m_relays.begin(), m_relays.begin() + std::min(m_relays.size(), m_settings.httpQueryRelays));
        co_return co_await m_http->query(std::move(first), std::move(filter), m_settings.httpQueryTimeoutMs);
    } catch (const std::exception &) {
        co_return std::vector<nostr::Event>{};
    }
}

QCoro::Task<std::vector<nostr::Event>> RelayHub::search(std::string text)
{
    // Fewer than 2 characters after trimming gives no search. Exactly 2 runs only the hashtag
    // query; 3 or more adds the full-text query. For example, "#ab" searches the text "#ab" and
    // the tag "ab".
    const QString trimmed = QString::fromStdString(text).trimmed();
    if (trimmed.size() < 2)
        co_return std::vector<nostr::Event>{};
    nostr::Filter byTag;
    byTag.kinds = std::vector<int>{nostr::Kind::NOTE};
    QString tag = trimmed;
    if (tag.startsWith('#'))
        tag.remove(0, 1);
    byTag.tags["t"] = {tag.toLower().toStdString()};
    byTag.limit = 25;
    std::optional<QCoro::Task<std::vector<nostr::Event>>> fullText;
    if (trimmed.size() >= 3) {
        nostr::Filter f;
        f.kinds = std::vector<int>{nostr::Kind::NOTE};
        f.search = trimmed.toStdString();
        f.limit = 30;
        fullText.emplace(query(std::move(f)));
    }
    auto tagged = query(std::move(byTag)); // both run at once
    std::vector<nostr::Event> out;
    std::set<std::string> ids;
    // Full-text results come first; tag results follow, with ids already present skipped.
    if (fullText)
        for (auto &e : co_await *fullText)
            if (ids.insert(e.id).second)
                out.push_back(std::move(e));
    for (auto &e : co_await tagged)
        if (ids.insert(e.id).second)
            out.push_back(std::move(e));
    co_return out;
}

QCoro::Task<int> RelayHub::publish(nostr::Event event, std::vector<std::string> addresses)
{
    // Acceptable addresses, repeats kept: the pool answers a repeat with "duplicate url".
    std::vector<std::string> urls;
    // An empty address list means the hub's own relays.
    for (const auto &a : addresses.empty() ? m_relays : addresses)
        if (nostr::isAcceptableRelayUrl(a))
            urls.push_back(a);
    const size_t httpCount = m_settings.httpPublishRelays;
    const int httpTimeout = m_settings.httpPublishTimeoutMs;
    const LifeGuard alive = m_life.guard();
    int accepted = 0;
    try {
        const auto outcomes = co_await m_pool->publish(urls, event, m_settings.publishWaitMs);
        accepted = static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(),
                                                  [](const PublishOutcome &o) { return o.accepted; }));
    } catch (const std::exception &) {
        accepted = 0;
    }
    // Any relay accepting skips HTTP. Zero accepted, or an exception, leads to the HTTP fallback.
    if (accepted > 0 || !alive) // the hub may have died while the relays answered
        co_return accepted;
    try {
        std::vector<std::string> first;
        std::set<std::string> seen;
        for (const auto &u : urls) {
            std::string n = u;
            try {
                n = nostr::normalizeURL(u);
            } catch (const std::exception &) {
                continue;
            }
            // HTTP targets are normalized and deduplicated up to httpPublishRelays. For example,
            // [A, A, B, C] with a cap of 2 gives [A, B]. Addresses whose normalization throws are
            // skipped.
            if (seen.insert(n).second && first.size() < httpCount)
                first.push_back(n);
        }
        co_return co_await m_http->publish(std::move(first), std::move(event), httpTimeout);
    } catch (const std::exception &) {
        co_return 0;
    }
}

std::function<void()> RelayHub::subscribe(std::vector<nostr::Filter> filters, RelayEventCallback onEvent,
                                          std::vector<std::string> addresses, int pageBack)
{
    // Every target relay reads Connecting until this subscription's EOSE, failure or close reports
    // on it.
    const std::vector<std::string> urls = acceptable(addresses.empty() ? m_relays : addresses);
    for (const auto &u : urls)
        setStatus(u, RelayStatus::Connecting);
    notify();
    const uint64_t id = m_nextId++;
    auto live = std::make_unique<LiveSubscription>();
    // One seen set and one callback are shared by all filters' pool subscriptions. Events reach
    // the callback with an empty relay name.
    auto seen = std::make_shared<SeenIds>(m_settings.seenLimit);
    auto callback = std::make_shared<RelayEventCallback>(std::move(onEvent));
    const LifeGuard alive = m_life.guard();
    for (const auto &filter : filters) {
        // Per filter: a relay that failed for this filter is not marked Open by this filter's
        // EOSE.
        auto failed = std::make_shared<std::set<std::string>>();
        PoolSubscribeOptions o;
        o.connectTimeoutMs = m_settings.liveConnectMs;
        o.seen = seen;
        o.pageBack = pageBack;
        o.onEvent = [callback](const nostr::Event &e) {
            if (*callback)
                (*callback)(e, std::string());
        };
        // An unreachable relay reads "closed" at once rather than "open" with the others.
        o.onRelayFailed = [this, alive, failed](const std::string &url, const std::string &) {
            // The failure is recorded before the liveness check, so the set stays correct even
            // after the hub is gone.
            failed->insert(url);
            if (!alive)
                return;
            setStatus(url, RelayStatus::Closed);
            notify();
        };
        o.onEose = [this, alive, failed, urls] {
            if (!alive)
                return;
            // Marks every non-failed target Open, including relays whose own stored events have
            // not finished.
            for (const auto &u : urls)
                if (!failed->count(u))
                    setStatus(u, RelayStatus::Open);
            notify();
        };
        o.onClose = [this, alive](const std::vector<std::pair<std::string, std::string>> &reasons) {
            if (!alive)
                return;
            for (const auto &[u, reason] : reasons)
                setStatus(u, RelayStatus::Closed);
            notify();
        };
        live->closers.push_back(m_pool->subscribe(urls, filter, std::move(o)));
    }
    m_subs.emplace(id, std::move(live));
    return [this, alive, id] {
        if (alive)
            closeSubscription(id);
    };
}

void RelayHub::closeSubscription(uint64_t id)
{
    auto it = m_subs.find(id);
    if (it == m_subs.end())
        return;
    // The entry is removed before the closers run, so a closer that reaches `closeSubscription`
    // again with this id finds nothing.
    std::unique_ptr<LiveSubscription> live = std::move(it->second);
    m_subs.erase(it);
    for (auto &close : live->closers)
        close("closed by caller");
}

std::function<void()> RelayHub::startHttpPoll(std::vector<nostr::Filter> filters, RelayEventCallback onEvent)
{
    // Only the first filter is polled. With no filters, the poll asks for the 20 newest notes.
    nostr::Filter filter;
    if (!filters.empty()) {
        filter = filters.front();
    } else {
        filter.kinds = std::vector<int>{nostr::Kind::NOTE};
        filter.limit = 20;
    }
    const uint64_t id = m_nextId++;
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(m_settings.httpPollIntervalMs);
    // Each tick starts a new poll even if the previous one is still waiting. An immediate poll
    // also runs without waiting for the first tick.
    QObject::connect(timer.get(), &QTimer::timeout, this,
                     [this, id, filter, onEvent] { m_background.start(pollOnce(id, filter, onEvent)); });
    timer->start();
    m_polls.emplace(id, std::move(timer));
    m_background.start(pollOnce(id, filter, onEvent));
    const LifeGuard alive = m_life.guard();
    return [this, alive, id] {
        // Erasing the timer stops further ticks. A poll already running checks `m_polls` before
        // delivering each event.
        if (alive)
            m_polls.erase(id);
    };
}

QCoro::Task<void> RelayHub::pollOnce(uint64_t pollId, nostr::Filter filter, RelayEventCallback onEvent)
{
    if (!m_polls.count(pollId))
        co_return;
    // HTTP polling is skipped whenever any relay reads Open.
    for (const auto &url : m_relays)
        if (status(url) == RelayStatus::Open)
            co_return;
    const LifeGuard alive = m_life.guard();
    std::vector<std::string> first(m_relays.begin(),
                                   m_relays.begin() + std::min(m_relays.size(), m_settings.httpQueryRelays));
    std::vector<nostr::Event> events;
    try {
        events =
            co_await m_pollHttp->query(std::move(first), std::move(filter), m_settings.httpQueryTimeoutMs);
    } catch (const std::exception &) {
        co_return;
    }
    for (const auto &e : events) {
        if (!alive || !m_polls.count(pollId)) // stopped while the request ran
            co_return;
        // Events polled over HTTP carry the relay name "http".
        onEvent(e, "http");
    }
}

void RelayHub::shutdown()
{
    // Status listeners are removed first, so the subscription closes below notify nobody.
    m_listeners.clear(); // nobody hears of the closing: a shut-down hub reports nothing more
    std::vector<uint64_t> ids;
    // The ids are copied first because `closeSubscription` erases from `m_subs`.
    for (const auto &[id, s] : m_subs)
        ids.push_back(id);
    for (uint64_t id : ids)
        closeSubscription(id);
    m_polls.clear();
    m_pool->closeAll();
}

} // namespace vestrel::relays
