#pragma once
#include "client/common/async.h"
#include "client/nostr/event.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vestrel::relays {

// The ordered intake of one relay connection. The signatures of arriving events are checked on the
// workers of Qt's global pool, in one batch per turn of the event loop, and every frame is handed
// on in the order it arrived: an event once its batch is checked, anything else (end of stored
// events, a closed subscription, an OK) only after everything that came before it.
//
// Lifetime: the workers own their batch (a shared vector) and report through a watcher that this
// object owns, so an answer for an intake that is gone is never delivered. Each handed-on step may
// clear or destroy the intake; the drain checks a guard after every step.
class CheckedIntake : public QObject {
public:
    using Checked = std::function<void(const nostr::Event &, bool valid)>;

    explicit CheckedIntake(QObject *parent = nullptr);
    ~CheckedIntake() override;

    // Checks the event off the loop; `then` runs on the loop with the answer, in arrival order.
    void checkEvent(nostr::Event event, Checked then);
    // Runs `action` once everything handed in before it has been handed on.
    void after(std::function<void()> action);
    // Forgets everything not yet handed on (the connection closed).
    void clear();
    size_t pending() const { return m_items.size(); }

private:
    struct Batch;
    struct Item {
        std::shared_ptr<Batch> batch; // null for an action
        size_t index = 0;             // the event's place in its batch
        Checked then;
        std::function<void()> action;
    };
    void scheduleDispatch();
    void dispatch();
    void drain();

    std::deque<Item> m_items;
    std::shared_ptr<Batch> m_filling; // the batch of this turn, not yet sent to the workers
    uint64_t m_generation = 0;        // raised by clear(): late batches of an older one are ignored
    Lifetime m_life;                  // last: the drain's guard ends before the items go
};

} // namespace vestrel::relays
