/*
 * statusesChanged arms a single-shot timer when the status list is non-empty and no relay is open,
 * and stops it as soon as one opens or the list empties. When the timer fires, fireCheck re-reads
 * the current statuses. It calls the recover callback only if every relay is still down and the
 * last recovery started at least minIntervalMs ago.
 */
#include "client/discovery/drop_watcher.h"

namespace vestrel::discovery {

DropWatcher::DropWatcher(const Clock &clock, std::function<Statuses()> current, std::function<void()> recover,
                         std::function<std::optional<int64_t>()> lastRecoveryMs, DropWatcherSettings settings)
    : m_clock(clock), m_current(std::move(current)), m_recover(std::move(recover)),
      m_lastRecoveryMs(std::move(lastRecoveryMs)), m_settings(settings), m_timer(std::make_unique<QTimer>())
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(m_settings.checkDelayMs);
    // The lambda captures this; the object owns the timer, so the timer is destroyed with it and
    // cannot fire afterwards.
    QObject::connect(m_timer.get(), &QTimer::timeout, [this] { fireCheck(); });
}

DropWatcher::~DropWatcher() = default;

bool DropWatcher::anyOpen(const Statuses &statuses)
{
    for (const auto &[url, status] : statuses)
        if (status == nostr::RelayStatus::Open)
            return true;
    return false;
}

void DropWatcher::statusesChanged(const Statuses &statuses)
{
    if (statuses.empty() || anyOpen(statuses)) {
        m_timer->stop();
        return;
    }
    // An active timer is not restarted, so the delay runs from the first all-down status rather
    // than from the latest change.
    if (!m_timer->isActive())
        m_timer->start();
}

void DropWatcher::fireCheck()
{
    m_timer->stop();
    const Statuses now = m_current ? m_current() : Statuses{};
    if (now.empty() || anyOpen(now))
        return;
    const auto last = m_lastRecoveryMs ? m_lastRecoveryMs() : std::nullopt;
    // E.g. with the 300000 ms default, a recovery started 200000 ms ago blocks this one; with no
    // recorded start, recovery goes ahead.
    if (last && m_clock.nowMs() - *last < m_settings.minIntervalMs)
        return;
    if (m_recover)
        m_recover();
}

} // namespace vestrel::discovery
