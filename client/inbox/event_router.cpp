/*
 * Keeps a shared table from event kind to the handlers registered for it, and hands out Route
 * tokens that hold only a weak reference to that table plus their id. Ending a Route removes its
 * id from every kind and drops kinds left with no entries, so routes() is true only while a live
 * route takes the kind. deliver walks a copy of a kind's entries and checks each id against the
 * live table before calling its handler.
 */
#include "client/inbox/event_router.h"

#include <algorithm>

namespace vestrel::inbox {

struct Route::Table {
    struct Entry {
        int id;
        std::shared_ptr<const EventRouter::Handler> handler;
    };
    // Kind → its routes, in the order they were made.
    std::map<int, std::vector<Entry>> byKind;
    int nextId = 1;
};

Route::Route(Route &&other) noexcept : m_table(std::move(other.m_table)), m_id(other.m_id)
{
    // Reset so that the moved-from Route's destructor ends nothing.
    other.m_table.reset();
}

Route &Route::operator=(Route &&other) noexcept
{
    if (this != &other) {
        // The route this object already held ends first; otherwise its entries would stay in the
        // table with no owner left to remove them.
        end();
        m_table = std::move(other.m_table);
        m_id = other.m_id;
        other.m_table.reset();
    }
    return *this;
}

void Route::end()
{
    const auto table = m_table.lock();
    // Cleared before the walk, so a second end() or the destructor finds no table and returns at
    // once.
    m_table.reset();
    if (!table)
        return;
    for (auto it = table->byKind.begin(); it != table->byKind.end();) {
        auto &entries = it->second;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [this](const Table::Entry &e) { return e.id == m_id; }),
                      entries.end());
        // A kind whose last route is gone is erased, not kept empty, which is what lets routes()
        // and deliver use a plain lookup.
        it = entries.empty() ? table->byKind.erase(it) : std::next(it);
    }
}

EventRouter::EventRouter() : m_table(std::make_shared<Route::Table>()) {}

EventRouter::~EventRouter() = default;

Route EventRouter::route(std::vector<int> kinds, Handler handler)
{
    const int id = m_table->nextId++;
    auto shared = std::make_shared<const Handler>(std::move(handler));
    std::sort(kinds.begin(), kinds.end());
    // Duplicate kinds are collapsed so that one event never reaches the same route twice; for
    // example, {1, 7, 1} becomes {1, 7}.
    kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
    for (int kind : kinds)
        m_table->byKind[kind].push_back({id, shared});
    return Route(m_table, id);
}

bool EventRouter::deliver(const nostr::Event &event) const
{
    const auto it = m_table->byKind.find(event.kind);
    if (it == m_table->byKind.end())
        return false;
    // A copy: a handler may end routes (its own included) while it runs; a route ended meanwhile
    // (its owner gone) is skipped.
    const std::vector<Route::Table::Entry> entries = it->second;
    for (const auto &entry : entries) {
        const auto now = m_table->byKind.find(event.kind);
        if (now == m_table->byKind.end())
            break;
        const bool live = std::any_of(now->second.begin(), now->second.end(),
                                      [&entry](const Route::Table::Entry &e) { return e.id == entry.id; });
        if (live)
            (*entry.handler)(event);
    }
    return true;
}

bool EventRouter::routes(int kind) const
{
    return m_table->byKind.count(kind) > 0;
}

} // namespace vestrel::inbox
