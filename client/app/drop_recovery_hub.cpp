#include "client/app/drop_recovery_hub.h"

#include "client/relays/relay_hub.h"

namespace vestrel::app {

discovery::RecoveryHooks recoveryHooksFor(RelayHub &hub, std::function<void()> reopenMainSubscription)
{
    discovery::RecoveryHooks hooks;
    hooks.query = [&hub](nostr::Filter f) { return hub.query(std::move(f)); };
    hooks.setRelays = [&hub](const std::vector<std::string> &relays) { hub.setRelays(relays); };
    hooks.reopenMainSubscription = std::move(reopenMainSubscription);
    return hooks;
}

HubDropWatch::HubDropWatch(RelayHub &hub, discovery::DropRecovery &recovery, TaskSet background,
                           const Clock &clock, discovery::DropWatcherSettings settings)
    : m_watcher(std::make_unique<discovery::DropWatcher>(
          clock, [&hub] { return hub.snapshot(); },
          [&recovery, background]() mutable {
              // A second start while one runs is refused by the recovery itself.
              background.start(recovery.recoverDrops());
          },
          [&recovery] { return recovery.lastRecoveryMs(); }, settings))
{
    m_unsubscribe = hub.onStatus(
        [this](const relays::RelayStatusList &statuses) { m_watcher->statusesChanged(statuses); });
}

HubDropWatch::~HubDropWatch()
{
    if (m_unsubscribe)
        m_unsubscribe();
}

} // namespace vestrel::app
