#pragma once
// Recovery wired to the program's RelayHub: its query for the Nostr channel, its working list
// as the place the result goes, and its statuses driving the watcher.
#include "client/common/async.h"
#include "client/discovery/drop_recovery.h"
#include "client/discovery/drop_watcher.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <functional>
#include <memory>

namespace vestrel::relays {
class RelayHub;
}

namespace vestrel::app {

using relays::RelayHub;

// query → hub.query, setRelays → hub.setRelays, plus the caller's reopen step.
discovery::RecoveryHooks recoveryHooksFor(RelayHub &hub, std::function<void()> reopenMainSubscription = {});

// The status watcher listening to `hub`; when it fires, recovery runs as a task of `background`.
// A recovery after which still no relay is open arms the watcher again once the minimum interval
// between recoveries has passed, so a long outage is retried rather than given up after one
// attempt. Stops listening when destroyed. `hub` and `recovery` must outlive it, and the owner of
// `background` keeps them alive until its tasks have ended; the recovery task checks that the
// watch still exists after it resumes.
class HubDropWatch {
public:
    HubDropWatch(RelayHub &hub, discovery::DropRecovery &recovery, TaskSet background,
                 const Clock &clock = systemClock(), discovery::DropWatcherSettings settings = {});
    ~HubDropWatch();
    HubDropWatch(const HubDropWatch &) = delete;
    HubDropWatch &operator=(const HubDropWatch &) = delete;

    discovery::DropWatcher &watcher() { return *m_watcher; }
    // True while the watcher waits to be armed again after a fruitless recovery.
    bool rearmPending() const { return m_rearm->isActive(); }

private:
    QCoro::Task<> recover();

    RelayHub &m_hub;
    discovery::DropRecovery &m_recovery;
    TaskSet m_background;
    std::unique_ptr<discovery::DropWatcher> m_watcher;
    std::unique_ptr<QTimer> m_rearm;
    Lifetime m_life;
    std::function<void()> m_unsubscribe;
};

} // namespace vestrel::app
