// The relay-drop watcher wired to a real hub whose only relay never answers: a recovery that
// finds nothing arms the watcher again, so a long outage is retried.
#include "client/app/drop_recovery_hub.h"
#include "client/discovery/discovery.h"
#include "client/discovery/doh.h"
#include "client/discovery/drop_recovery.h"
#include "client/discovery/endpoints.h"
#include "client/discovery/ens.h"
#include "client/relays/relay_hub.h"

#include <QTcpServer>
#include <QTest>

using namespace vestrel;

class TestDropRearm : public QObject {
    Q_OBJECT

private slots:
    void fruitlessRecoveryIsRetried()
    {
        // A port nobody listens on.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const std::string dead = "ws://127.0.0.1:" + std::to_string(probe.serverPort());
        probe.close();

        // Every discovery channel off: recovery runs and finds nothing.
        discovery::Endpoints endpoints;
        endpoints.defaultRelays = {dead};
        endpoints.dropNostr = false;
        discovery::DohResolver doh({});
        discovery::EnsClient ens({}, "");
        discovery::MemoryDropStateStore state;
        discovery::Discovery discovery(endpoints, doh, ens, state);
        relays::RelayHubSettings settings;
        settings.initialRelays = {dead};
        relays::RelayHub hub(systemClock(), settings);
        hub.setRelays({dead});
        discovery::DropRecovery recovery(discovery, doh, app::recoveryHooksFor(hub));
        TaskSet background;
        app::HubDropWatch watch(hub, recovery, background, systemClock(),
                                discovery::DropWatcherSettings{50, 300});

        nostr::Filter filter;
        filter.kinds = std::vector<int>{1};
        auto close = hub.subscribe({filter}, [](const nostr::Event &, const std::string &) {});
        QTRY_VERIFY_WITH_TIMEOUT(recovery.lastRecoveryMs().has_value(), 20000);
        const int64_t first = *recovery.lastRecoveryMs();
        QTRY_VERIFY_WITH_TIMEOUT(watch.rearmPending() || *recovery.lastRecoveryMs() != first, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(*recovery.lastRecoveryMs() != first, 20000);
        close();
        hub.shutdown();
        QVERIFY(QCoro::waitFor(background.drained(std::chrono::seconds(20))));
    }
};

QTEST_GUILESS_MAIN(TestDropRearm)
#include "test_drop_rearm.moc"
