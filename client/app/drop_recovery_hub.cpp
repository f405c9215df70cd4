/*
 * Links the discovery drop watcher and recovery to the RelayHub. The hub's status changes feed the
 * watcher, a firing starts recovery in the background, and a single-shot timer makes the watcher
 * check the hub's statuses again when no relay is open after a recovery.
 */
#include "client/app/drop_recovery_hub.h"

#include "client/relays/relay_hub.h"

namespace vestrel::app {

discovery::RecoveryHooks recoveryHooksFor(RelayHub &hub, std::function<void()> reopenMainSubscription)
{
    discovery::RecoveryHooks hooks;
    // The hooks keep a reference to the hub, so they must not be used after the hub is gone.
    hooks.query = [&hub](nostr::Filter f) { return hub.query(std::move(f)); };
    hooks.setRelays = [&hub](const std::vector<std::string> &relays) { hub.setRelays(relays); };
    hooks.reopenMainSubscription = std::move(reopenMainSubscription);
    return hooks;
}

HubDropWatch::HubDropWatch(RelayHub &hub, discovery::DropRecovery &recovery, TaskSet background,
                           const Clock &clock, discovery::DropWatcherSettings settings)
    : m_hub(hub), m_recovery(recovery), m_background(std::move(background)),
      m_watcher(std::make_unique<discovery::DropWatcher>(
          clock, [&hub] { return hub.snapshot(); }, [this] { m_background.start(recover()); },
          [&recovery] { return recovery.lastRecoveryMs(); }, settings)),
      m_rearm(std::make_unique<QTimer>())
{
    m_rearm->setSingleShot(true);
    // After a recovery that opens no relay, the statuses are checked again no sooner than the
    // watcher's minimum interval.
    m_rearm->setInterval(int(settings.minIntervalMs));
    QObject::connect(m_rearm.get(), &QTimer::timeout,
                     [this] { m_watcher->statusesChanged(m_hub.snapshot()); });
    m_unsubscribe = hub.onStatus(
        [this](const relays::RelayStatusList &statuses) { m_watcher->statusesChanged(statuses); });
}

QCoro::Task<> HubDropWatch::recover()
{
    // A second start while one runs is refused by the recovery itself.
    const LifeGuard alive = m_life.guard();
    const auto report = co_await m_recovery.recoverDrops();
    // When the watch was destroyed during the wait, or the recovery yields no report, no member is
    // touched and nothing is re-armed.
    if (!alive || !report)
        co_return;
    for (const auto &[url, status] : m_hub.snapshot())
        if (status == nostr::RelayStatus::Open)
            co_return;
    m_rearm->start();
}

HubDropWatch::~HubDropWatch()
{
    // Lifetime ends before unsubscribing, so a recovery that resumes later finds the watch gone.
    m_life.end();
    if (m_unsubscribe)
        m_unsubscribe();
}

} // namespace vestrel::app
