#pragma once
#include "client/nostr/event.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace vestrel::inbox {

class EventRouter;

// One registration with the router: while it lives, the events of its kinds reach its handler.
// Dropping it (with the object that holds it) ends the route; it may outlive the router.
class Route {
public:
    Route() = default;
    ~Route() { end(); }
    Route(Route &&other) noexcept;
    Route &operator=(Route &&other) noexcept;
    Route(const Route &) = delete;
    Route &operator=(const Route &) = delete;

    // Ends the route now: no event reaches its handler any more.
    void end();
    bool active() const { return !m_table.expired(); }

private:
    friend class EventRouter;
    struct Table;
    Route(std::weak_ptr<Table> table, int id) : m_table(std::move(table)), m_id(id) {}
    std::weak_ptr<Table> m_table;
    int m_id = 0;
};

// Hands each event arriving on the account's live subscriptions to whoever owns its kind: gift
// wraps to the intake that opens private messages, public events to the feed's intake, statuses
// to the people, and any later store (media fragments, swarm signals, reports, call signals) to
// itself once it routes its kinds here. The stores sit above and register; this layer knows none
// of them. Several routes may take the same kind: each receives the event, in the order they were
// made. An event of a kind nobody routes is dropped.
//
// Lifetime: the router keeps the handlers, never their owners. Each owner holds the `Route` it was
// given as a member, so the route ends when the owner dies, before any member the handler touches
// is gone; a handler capturing `this` is therefore never called after its owner (the guard rule
// of client/README.md, the `Route` being the guard). A handler may end routes, its own included,
// while it runs.
class EventRouter {
public:
    using Handler = std::function<void(const nostr::Event &)>;

    EventRouter();
    ~EventRouter();
    EventRouter(const EventRouter &) = delete;
    EventRouter &operator=(const EventRouter &) = delete;

    // Events of `kinds` go to `handler` until the route ends.
    [[nodiscard]] Route route(std::vector<int> kinds, Handler handler);
    // The event to every route of its kind; false when none took it.
    bool deliver(const nostr::Event &event) const;
    // Whether any route takes `kind`.
    bool routes(int kind) const;

private:
    std::shared_ptr<Route::Table> m_table;
};

} // namespace vestrel::inbox
