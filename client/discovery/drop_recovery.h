#pragma once
// Relay-drop recovery: discover fresh relays, keep those whose host resolves, install them as
// the working list and reopen the main subscription. Only one recovery runs at a time.
#include "client/common/clock.h"
#include "client/discovery/discovery.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::discovery {

class DohResolver;

// What the network panel shows after a search.
struct DropReport {
    std::vector<std::string> channels;
    int64_t signedAt = 0;
    int64_t at = 0; // milliseconds
};

// How recovery reaches the relay pool; RelayHub in the program.
struct RecoveryHooks {
    QueryFn query;                                                   // RelayHub::query
    std::function<void(const std::vector<std::string> &)> setRelays; // RelayHub::setRelays
    std::function<void()> reopenMainSubscription;                    // may be empty
};

class DropRecovery {
public:
    // Everything passed in must outlive the object and any recovery still running.
    DropRecovery(Discovery &discovery, DohResolver &doh, RecoveryHooks hooks,
                 const Clock &clock = systemClock());

    // Runs discovery and installs the result; nullopt when a recovery was already running (the
    // running one does the work).
    QCoro::Task<std::optional<DropReport>> recoverDrops();
    // On entering the application: the probe on the first default relay, and recovery when
    // names resolve. True when recovery ran.
    QCoro::Task<bool> recoverOnEntry();

    bool running() const { return m_running; }
    // Start of the latest recovery in milliseconds; nullopt before the first.
    std::optional<int64_t> lastRecoveryMs() const { return m_lastMs; }
    const std::optional<DropReport> &report() const { return m_report; }

private:
    Discovery &m_discovery;
    DohResolver &m_doh;
    RecoveryHooks m_hooks;
    const Clock &m_clock;
    bool m_running = false;
    std::optional<int64_t> m_lastMs;
    std::optional<DropReport> m_report;
};

// "Liste signée reçue via …" or "Dernière recherche … : aucune liste signée, relais de secours
// utilisés." for a report; `time` is the time already formatted for the user.
std::string dropReportText(const DropReport &report, const std::string &time);

} // namespace vestrel::discovery
