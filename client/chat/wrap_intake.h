#pragma once
#include "client/common/bytes.h"
#include "client/inbox/event_router.h"
#include "client/messaging/open_message.h"
#include "client/nostr/event.h"

#include <QFutureWatcher>
#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vestrel::chat {

// Opens incoming gift wraps off the event loop: wraps gather while a batch is being opened on a
// worker thread (two key agreements, two decryptions and a signature check each), and the
// opened messages are handed over on the loop a slice at a time, in arrival order. A relay
// pouring hundreds of wraps at once never holds the loop.
//
// Lifetime: nothing waits in a coroutine. The worker holds only its own copies of the wraps and
// of the key; its answer comes back through a watcher, and the turns between two slices through
// timers, all owned by the intake, so that whatever is under way when it goes is dropped with it.
// The route it takes from the event router is a member too: it ends first when the intake goes.
//
// A wrap is handed over once: subscriptions made again bring the same wraps again (only wraps
// that were opened count as taken, so those dropped while locked open when they come back).
class WrapIntake {
public:
    using Deliver = std::function<void(const messaging::UnwrappedMessage &)>;

    static constexpr size_t kBatch = 64; // wraps opened by one worker run
    static constexpr size_t kSlice = 8;  // messages handed over between two turns of the loop

    // Runs a slice of hand-overs at once (in one database transaction, say).
    using Together = std::function<void(const std::function<void()> &)>;

    // `secretKey` yields the user's key (nothing while locked: wraps are then dropped unopened).
    WrapIntake(std::function<std::optional<Bytes32>()> secretKey, Deliver deliver, Together together = {});
    ~WrapIntake();
    WrapIntake(const WrapIntake &) = delete;
    WrapIntake &operator=(const WrapIntake &) = delete;

    void add(const nostr::Event &wrap);
    // From now on, every gift wrap the account's live subscriptions bring comes straight here.
    void listen(inbox::EventRouter &events);
    // Nothing waits and nothing is being opened.
    bool idle() const { return !m_running && m_pending.empty(); }

private:
    using Opened = std::vector<std::optional<messaging::UnwrappedMessage>>;

    // The next batch to the worker, or the end of the run when nothing waits.
    void openNext();
    // The opened batch, a slice now and the rest at later turns of the loop.
    void handOver();
    void nextTurn(void (WrapIntake::*step)());

    std::function<std::optional<Bytes32>()> m_secretKey;
    Deliver m_deliver;
    Together m_together;
    std::deque<nostr::Event> m_pending;
    // Ids of the wraps opened and handed over, the newest kTaken of them: one forgotten is only
    // opened again, and the chat store knows what it already holds.
    static constexpr size_t kTaken = 20000;
    bool take(const std::string &wrapId);
    std::unordered_set<std::string> m_taken;
    std::deque<std::string> m_takenOrder;
    bool m_running = false;
    Opened m_opened;
    size_t m_handed = 0;
    // Owns the timers of the turns and the watcher of the batch being opened.
    QObject m_context;
    std::unique_ptr<QFutureWatcher<Opened>> m_watcher;
    // Last: ended first, so no wrap arrives while the rest goes.
    inbox::Route m_route;
};

} // namespace vestrel::chat
