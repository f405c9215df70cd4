/*
 * Runs one relay-drop search at a time. Discovery returns relays and channels, the DoH resolver
 * keeps the reachable ones, the hooks install them and reopen the main subscription, and the
 * report is kept for the network panel. m_running blocks overlapping runs and is cleared on both
 * the success and the exception path. recoverOnEntry probes the first default relay before
 * searching, and dropReportText turns a report into the French status line.
 */
#include "client/discovery/drop_recovery.h"

#include "client/discovery/doh.h"

#include <map>

namespace vestrel::discovery {

DropRecovery::DropRecovery(Discovery &discovery, DohResolver &doh, RecoveryHooks hooks, const Clock &clock)
    : m_discovery(discovery), m_doh(doh), m_hooks(std::move(hooks)), m_clock(clock)
{}

QCoro::Task<std::optional<DropReport>> DropRecovery::recoverDrops()
{
    // Two searches at once would race to install their lists and double the outside traffic.
    if (m_running)
        co_return std::nullopt;
    m_running = true;
    const int64_t started = m_clock.nowMs();
    // Set before any await, so lastRecoveryMs reflects a run even when that run later throws.
    m_lastMs = started;
    DropReport report;
    try {
        const auto found = co_await m_discovery.discover(m_hooks.query);
        const auto reachable = co_await m_doh.keepReachable(found.relays);
        if (m_hooks.setRelays)
            m_hooks.setRelays(reachable);
        report.channels = found.channels;
        report.signedAt = found.signedAt;
        report.at = started;
        // The report is replaced only after the relays are installed; a thrown exception leaves
        // the previous report in place.
        m_report = report;
        if (m_hooks.reopenMainSubscription)
            m_hooks.reopenMainSubscription();
    } catch (const std::exception &) {
        // Background work: the state stays as it was.
        m_running = false;
        co_return std::nullopt;
    }
    m_running = false;
    co_return report;
}

QCoro::Task<bool> DropRecovery::recoverOnEntry()
{
    const auto &defaults = m_discovery.endpoints().defaultRelays;
    if (defaults.empty())
        co_return false;
    const auto probe = co_await m_doh.probe(defaults.front());
    if (!probe.ok)
        co_return false;
    // The result is not checked: once the probe succeeds this returns true, even when recoverDrops
    // returned nullopt because another run was active.
    co_await recoverDrops();
    co_return true;
}

std::string dropReportText(const DropReport &report, const std::string &time)
{
    static const std::map<std::string, std::string> labels = {
        {"https", "forge de code"},    {"dns", "DNS"}, {"ens", "Ethereum"}, {"nostr", "relais"},
        {"legacy", "source publique"},
    };
    // A signedAt of 0 means no signed list arrived, so the fallback sentence is used and no
    // channels are listed.
    if (report.signedAt == 0)
        return "Dernière recherche " + time + " : aucune liste signée, relais de secours utilisés.";
    std::string text = "Liste signée reçue via ";
    for (size_t i = 0; i < report.channels.size(); ++i) {
        if (i)
            text += ", ";
        auto it = labels.find(report.channels[i]);
        // Unknown channel names appear as they are; e.g. channels {"dns", "x"} give "Liste signée
        // reçue via DNS, x".
        text += it != labels.end() ? it->second : report.channels[i];
    }
    return text;
}

} // namespace vestrel::discovery
