#pragma once
// Recovery wired to the program's RelayHub: its query for the Nostr channel, its working list
// as the place the result goes, and its statuses driving the watcher.
#include "client/nostr/drop_recovery.h"
#include "client/nostr/drop_watcher.h"

#include <functional>
#include <memory>

namespace vestrel::nostr {

class RelayHub;

// query → hub.query, setRelays → hub.setRelays, plus the caller's reopen step.
RecoveryHooks recoveryHooksFor(RelayHub &hub, std::function<void()> reopenMainSubscription = {});

// The status watcher listening to `hub`; recovery runs in the background when it fires. Stops
// listening when destroyed. `hub` and `recovery` must outlive it.
class HubDropWatch {
public:
    HubDropWatch(RelayHub &hub, DropRecovery &recovery, const Clock &clock = systemClock(),
                 DropWatcherSettings settings = {});
    ~HubDropWatch();
    HubDropWatch(const HubDropWatch &) = delete;
    HubDropWatch &operator=(const HubDropWatch &) = delete;

    DropWatcher &watcher() { return *m_watcher; }

private:
    std::unique_ptr<DropWatcher> m_watcher;
    std::function<void()> m_unsubscribe;
};

} // namespace vestrel::nostr
