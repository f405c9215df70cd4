#pragma once
// Recovery wired to the program's RelayHub: its query for the Nostr channel, its working list
// as the place the result goes, and its statuses driving the watcher.
#include "client/common/async.h"
#include "client/discovery/drop_recovery.h"
#include "client/discovery/drop_watcher.h"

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
// Stops listening when destroyed. `hub` and `recovery` must outlive it, and the owner of
// `background` keeps them alive until its tasks have ended.
class HubDropWatch {
public:
    HubDropWatch(RelayHub &hub, discovery::DropRecovery &recovery, TaskSet background,
                 const Clock &clock = systemClock(), discovery::DropWatcherSettings settings = {});
    ~HubDropWatch();
    HubDropWatch(const HubDropWatch &) = delete;
    HubDropWatch &operator=(const HubDropWatch &) = delete;

    discovery::DropWatcher &watcher() { return *m_watcher; }

private:
    std::unique_ptr<discovery::DropWatcher> m_watcher;
    std::function<void()> m_unsubscribe;
};

} // namespace vestrel::app
