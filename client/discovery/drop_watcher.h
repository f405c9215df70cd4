#pragma once
// Watches relay statuses and starts a relay-drop recovery when every relay has stayed down for
// 12 s, at most once every 5 minutes. Only one check is pending at a time.
#include "client/common/clock.h"
#include "client/nostr/relay_status.h"

#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vestrel::discovery {

struct DropWatcherSettings {
    int checkDelayMs = 12000;
    int64_t minIntervalMs = 300000;
};

class DropWatcher {
public:
    using Statuses = nostr::RelayStatusList;

    // `recover` starts a recovery (it runs on its own); `lastRecoveryMs` yields the start of the
    // latest one, nullopt before the first; `current` yields the statuses at the time of the check.
    DropWatcher(const Clock &clock, std::function<Statuses()> current, std::function<void()> recover,
                std::function<std::optional<int64_t>()> lastRecoveryMs, DropWatcherSettings settings = {});
    ~DropWatcher();

    // Called whenever the statuses change (RelayHub::onStatus).
    void statusesChanged(const Statuses &statuses);

    bool checkPending() const { return m_timer->isActive(); }
    int checkDelayMs() const { return m_timer->interval(); }
    // What the timer does when it fires; tests call it to move time without waiting.
    void fireCheck();

private:
    static bool anyOpen(const Statuses &statuses);

    const Clock &m_clock;
    std::function<Statuses()> m_current;
    std::function<void()> m_recover;
    std::function<std::optional<int64_t>()> m_lastRecoveryMs;
    DropWatcherSettings m_settings;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace vestrel::discovery
