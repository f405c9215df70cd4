/*
 * Keeps one RelayConnection per normalised relay address and builds multi-relay subscriptions,
 * queries and publications on them. ensureRelay creates or reuses a connection and reports it once
 * connected. subscribe fans one filter out to each unique address, tracks per relay in a shared
 * PoolSubscription whether EOSE and close have arrived, and drops repeated events through a
 * SeenIds set. query and get wrap subscribe, collecting events until every relay has finished or a
 * time bound passes. publish sends one event to each address and gathers an outcome per address.
 */
#include "client/relays/relay_pool.h"

#include "client/common/async.h"
#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/nostr/relay_url.h"

#include <algorithm>
#include <set>

namespace vestrel::relays {
namespace {

// Returns nullopt instead of throwing, so callers can fall back to the raw address or report it as
// invalid.
std::optional<std::string> normalized(const std::string &url)
{
    try {
        return nostr::normalizeURL(url);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Per-relay accounting of one pool subscription.
struct PoolSubscription {
    struct Relay {
        std::string url;
        // A QPointer, so a connection that has been deleted reads as null. subId stays empty until
        // a connection was obtained and the subscription sent.
        QPointer<RelayConnection> connection;
        std::string subId;
        bool eosed = false;
        bool closed = false;
        std::string reason;
    };
    std::vector<Relay> relays;
    PoolSubscribeOptions options;
    std::shared_ptr<SeenIds> seen;
    // eoseFired and closeFired let onEose and onClose fire at most once for the whole
    // subscription. cancelled stops late connection callbacks and further events.
    bool eoseFired = false;
    bool closeFired = false;
    bool cancelled = false;

    void relayEose(size_t i)
    {
        if (relays[i].eosed)
            return;
        relays[i].eosed = true;
        // onEose fires only when the last relay reaches EOSE, in any order. With three relays it
        // fires on the third distinct index, and repeats of an index are ignored.
        if (eoseFired || !std::all_of(relays.begin(), relays.end(), [](const Relay &r) { return r.eosed; }))
            return;
        eoseFired = true;
        if (options.onEose)
            options.onEose();
    }

    void relayClosed(size_t i, const std::string &reason)
    {
        if (relays[i].closed)
            return;
        // A closed relay counts as having reached EOSE, so a relay that fails or closes early
        // cannot keep onEose from firing.
        relayEose(i);
        relays[i].closed = true;
        relays[i].reason = reason;
        if (closeFired || !std::all_of(relays.begin(), relays.end(), [](const Relay &r) { return r.closed; }))
            return;
        closeFired = true;
        if (options.onClose) {
            std::vector<std::pair<std::string, std::string>> reasons;
            for (const auto &r : relays)
                reasons.emplace_back(r.url, r.reason);
            options.onClose(reasons);
        }
    }

    void close(const std::string &reason)
    {
        if (cancelled)
            return;
        cancelled = true;
        for (size_t i = 0; i < relays.size(); ++i) {
            auto &r = relays[i];
            if (r.closed)
                continue;
            if (r.connection && !r.subId.empty())
                r.connection->closeSubscription(r.subId, reason); // reports back through onClose
            // The call above may already have marked this relay closed through its onClose, hence
            // the re-check. A relay whose connection was never obtained is closed directly here.
            if (!relays[i].closed)
                relayClosed(i, reason);
        }
    }
};

} // namespace

SeenIds::Key SeenIds::keyOf(const std::string &id)
{
    // A 64-character hex id is stored as its 32 bytes, and any other id by its SHA-256 hash.
    if (id.size() == 64)
        if (auto bytes = fromHex32(id))
            return *bytes;
    return sha256(id);
}

bool SeenIds::add(const std::string &id, int64_t createdAt)
{
    // Anything at or below the floor is refused even if never recorded: after a forget, an old
    // repeat can no longer be told from a new id. A duplicate key also returns false.
    if (createdAt <= m_floor || !m_ids.emplace(keyOf(id), createdAt).second)
        return false;
    if (m_ids.size() > m_capacity)
        forgetOlderHalf();
    return true;
}

void SeenIds::forgetOlderHalf()
{
    std::vector<int64_t> times;
    times.reserve(m_ids.size());
    for (const auto &[key, at] : m_ids)
        times.push_back(at);
    auto middle = times.begin() + long(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    // The floor becomes the median time and never decreases, and every id at or below it is
    // erased. With times 10, 20, 30, 40, 50 the middle index is 2, nth_element puts 30 there, and
    // only 40 and 50 remain. Ties at the median can remove more than half.
    m_floor = std::max(m_floor, *middle);
    for (auto it = m_ids.begin(); it != m_ids.end();)
        it = it->second <= m_floor ? m_ids.erase(it) : std::next(it);
}

int connectionWaitFor(int budgetMs)
{
    // Above 3000 ms the result is the larger of 80% of the budget and the budget minus one second.
    // 4000 gives max(3200, 3000) = 3200 and 8000 gives max(6400, 7000) = 7000. Any budget of 3000
    // or less gets 3000.
    if (budgetMs > 3000)
        return std::max(static_cast<int>(budgetMs * 0.8), budgetMs - 1000);
    return 3000;
}

RelayPool::RelayPool(const Clock &clock, RelayConnectionSettings settings, QObject *parent)
    : QObject(parent), m_clock(clock), m_settings(std::move(settings))
{}

RelayPool::~RelayPool()
{
    // Cuts the connections' signals to the pool, whose lambdas capture this, so that none runs
    // against a pool being destroyed.
    for (auto &[url, c] : m_relays)
        if (c)
            c->disconnect(this);
}

RelayConnection *RelayPool::existing(const std::string &url) const
{
    const auto norm = normalized(url);
    if (!norm)
        return nullptr;
    auto it = m_relays.find(*norm);
    return it == m_relays.end() ? nullptr : it->second.data();
}

void RelayPool::ensureRelay(const std::string &url, int connectTimeoutMs,
                            std::function<void(RelayConnection *, const std::string &)> done)
{
    const auto norm = normalized(url);
    if (!norm) {
        done(nullptr, "Invalid URL: " + url);
        return;
    }
    // operator[] inserts an empty slot for a new address. A slot whose connection has been deleted
    // also reads null and is refilled with a new connection.
    QPointer<RelayConnection> &slot = m_relays[*norm];
    if (!slot) {
        auto *c = new RelayConnection(*norm, m_clock, m_settings, this);
        slot = c;
        QPointer<RelayConnection> guard(c);
        QObject::connect(c, &RelayConnection::gone, this, [this, key = *norm, guard] {
            auto it = m_relays.find(key);
            // Erased only if the entry still holds this connection, since the slot may already
            // have been refilled with a newer one.
            if (it != m_relays.end() && it->second == guard)
                m_relays.erase(it);
            if (guard)
                guard->deleteLater();
        });
        QObject::connect(c, &RelayConnection::opened, this, [this, key = *norm] { emit relayOpened(key); });
        QObject::connect(c, &RelayConnection::dropped, this, [this, key = *norm] { emit relayDropped(key); });
    }
    QPointer<RelayConnection> c = slot;
    c->connect(connectTimeoutMs, [c, done = std::move(done)](const std::string &error) {
        // c is re-checked because the connection may be deleted before it reports. done then gets
        // a null connection with "websocket closed".
        if (!error.empty() || !c)
            done(nullptr, error.empty() ? std::string("websocket closed") : error);
        else
            done(c.data(), {});
    });
}

std::function<void(const std::string &)> RelayPool::subscribe(const std::vector<std::string> &urls,
                                                              const nostr::Filter &filter,
                                                              PoolSubscribeOptions options)
{
    auto state = std::make_shared<PoolSubscription>();
    // A seen set passed in the options is shared, so subscriptions given the same set deliver each
    // id once between them.
    state->seen = options.seen ? options.seen : std::make_shared<SeenIds>();
    state->options = std::move(options);
    std::set<std::string> unique;
    std::vector<std::string> raw;
    for (const auto &u : urls) {
        // Addresses are de-duplicated by normalised form. One that cannot be normalised is kept
        // raw, fails in ensureRelay and closes its relay entry.
        const std::string key = normalized(u).value_or(u);
        if (unique.insert(key).second) {
            state->relays.push_back({key, {}, {}, false, false, {}});
            raw.push_back(u);
        }
    }
    // With no addresses, onEose and onClose (with no reasons) fire at once, so a waiter such as
    // query does not sit until its time bound.
    if (state->relays.empty()) {
        state->eoseFired = state->closeFired = true;
        if (state->options.onEose)
            state->options.onEose();
        if (state->options.onClose)
            state->options.onClose({});
    }
    for (size_t i = 0; i < state->relays.size(); ++i) {
        ensureRelay(raw[i], state->options.connectTimeoutMs,
                    [state, i, filter](RelayConnection *c, const std::string &error) {
                        // After close, a connection that arrives late is not subscribed.
                        if (state->cancelled)
                            return;
                        if (!c) {
                            if (state->options.onRelayFailed)
                                state->options.onRelayFailed(state->relays[i].url, error);
                            state->relayClosed(i, error);
                            return;
                        }
                        SubscriptionOptions so;
                        so.label = state->options.label;
                        so.eoseWaitMs = state->options.eoseWaitMs;
                        so.pageBack = state->options.pageBack;
                        std::weak_ptr<PoolSubscription> weak = state;
                        // The connection's callbacks hold weak references except onClose, which
                        // holds a strong one so that the final close report still reaches the
                        // state.
                        so.alreadyHave = [weak](const std::string &id) {
                            auto s = weak.lock();
                            return s && s->seen->contains(id);
                        };
                        so.onEvent = [weak](const nostr::Event &e) {
                            auto s = weak.lock();
                            // add both tests and records the id, so an event already seen or at or
                            // below the floor is dropped before onEvent.
                            if (!s || s->cancelled || !s->seen->add(e.id, e.created_at))
                                return;
                            if (s->options.onEvent)
                                s->options.onEvent(e);
                        };
                        so.onEose = [weak, i] {
                            if (auto s = weak.lock())
                                s->relayEose(i);
                        };
                        so.onClose = [state, i](const std::string &reason) { state->relayClosed(i, reason); };
                        state->relays[i].connection = c;
                        const std::string id = c->subscribe({filter}, std::move(so));
                        state->relays[i].subId = id;
                    });
    }
    // Holds the state alive for the caller. Closing twice does nothing more, because close checks
    // cancelled.
    return [state](const std::string &reason) { state->close(reason); };
}

QCoro::Task<std::vector<nostr::Event>> RelayPool::query(std::vector<std::string> urls, nostr::Filter filter,
                                                        int waitMs)
{
    // The newest `cap` events so far, oldest at the top of the heap: a relay that sends more than
    // it was asked for cannot make one query hold more.
    struct OlderFirst {
        bool operator()(const nostr::Event &a, const nostr::Event &b) const
        {
            return a.created_at > b.created_at;
        }
    };
    struct State {
        Settled done;
        size_t cap = kMaxQueryEvents;
        std::vector<nostr::Event> events; // a heap under OlderFirst
    };
    auto state = std::make_shared<State>();
    if (filter.limit)
        state->cap = std::min(kMaxQueryEvents, static_cast<size_t>(std::max(*filter.limit, 0)));
    std::weak_ptr<State> weak = state;
    PoolSubscribeOptions o;
    o.eoseWaitMs = waitMs;
    o.connectTimeoutMs = connectionWaitFor(waitMs);
    o.onEvent = [weak](const nostr::Event &e) {
        auto s = weak.lock();
        if (!s || s->done.isSettled() || s->cap == 0)
            return;
        if (s->events.size() == s->cap) {
            // When full, an event no newer than the oldest kept one is dropped, and otherwise it
            // replaces the oldest. With cap 2 holding times 5 and 9, an event at 7 evicts 5.
            if (e.created_at <= s->events.front().created_at)
                return;
            std::pop_heap(s->events.begin(), s->events.end(), OlderFirst{});
            s->events.pop_back();
        }
        s->events.push_back(e);
        std::push_heap(s->events.begin(), s->events.end(), OlderFirst{});
    };
    o.onEose = [weak] {
        if (auto s = weak.lock())
            s->done.settle();
    };
    // Covers connecting, waiting for EOSE and one spare second. For waitMs 5000 the connection
    // wait is max(4000, 4000) = 4000, so the bound is 10000 ms.
    const int bound = o.connectTimeoutMs + waitMs + 1000;
    auto handle = subscribe(urls, filter, std::move(o));
    co_await waitSettled(state->done, std::chrono::milliseconds(bound));
    // Settled explicitly after a timeout, so that events arriving before the handle closes are
    // ignored.
    state->done.settle();
    handle("closed automatically on eose");
    std::sort(state->events.begin(), state->events.end(),
              [](const nostr::Event &a, const nostr::Event &b) { return a.created_at > b.created_at; });
    co_return std::move(state->events);
}

QCoro::Task<std::optional<nostr::Event>> RelayPool::get(std::vector<std::string> urls, nostr::Filter filter,
                                                        int waitMs)
{
    // With limit 1 each relay is asked for one event and the collection cap is 1, so the heap
    // keeps only the newest event seen within the wait.
    filter.limit = 1;
    auto events = co_await query(std::move(urls), std::move(filter), waitMs);
    if (events.empty())
        co_return std::nullopt;
    std::sort(events.begin(), events.end(),
              [](const nostr::Event &a, const nostr::Event &b) { return a.created_at > b.created_at; });
    co_return events.front();
}

QCoro::Task<std::vector<PublishOutcome>> RelayPool::publish(std::vector<std::string> urls, nostr::Event event,
                                                            int waitMs)
{
    struct State {
        Settled done;
        std::vector<PublishOutcome> outcomes;
        size_t pending = 0;
        void finish()
        {
            if (--pending == 0)
                done.settle();
        }
    };
    auto state = std::make_shared<State>();
    // One outcome per input address, in input order. Invalid and duplicate addresses get only a
    // message and are never sent.
    state->outcomes.resize(urls.size());
    std::set<std::string> seen;
    const int connectWait = connectionWaitFor(waitMs);
    // The extra count keeps a relay that finishes synchronously during the loop from reaching zero
    // before later requests are counted. The finish() after the loop releases it.
    state->pending = 1; // held until every request is started
    for (size_t i = 0; i < urls.size(); ++i) {
        const auto norm = normalized(urls[i]);
        auto &out = state->outcomes[i];
        out.url = norm.value_or(urls[i]);
        if (!norm) {
            out.message = "connection failure: Invalid URL: " + urls[i];
            continue;
        }
        if (!seen.insert(*norm).second) {
            out.message = "duplicate url";
            continue;
        }
        ++state->pending;
        ensureRelay(*norm, connectWait, [state, i, event](RelayConnection *c, const std::string &error) {
            if (!c) {
                state->outcomes[i].message = "connection failure: " + error;
                state->finish();
                return;
            }
            c->publish(event, [state, i](const PublishResult &r) {
                state->outcomes[i].accepted = r.accepted;
                state->outcomes[i].message = r.message;
                state->finish();
            });
        });
    }
    state->finish();
    co_await waitSettled(state->done,
                         std::chrono::milliseconds(connectWait + m_settings.publishWaitMs + 1000));
    co_return state->outcomes;
}

void RelayPool::closeAll()
{
    // Closing works on a copy, so the loop stays valid even if closing a connection changes
    // m_relays.
    std::vector<QPointer<RelayConnection>> all;
    for (auto &[url, c] : m_relays)
        all.push_back(c);
    for (auto &c : all)
        if (c)
            c->close();
}

} // namespace vestrel::relays
