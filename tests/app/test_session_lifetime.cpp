// The account session's lifetime: background work that outlives the session still ends cleanly.
#include "client/app/account_session.h"
#include "client/nostr/keys.h"
#include "client/relays/outbox.h"
#include "client/relays/relay_hub.h"
#include "client/store/database.h"
#include "support/relay_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace vestrel;

class AccountSessionTest : public QObject {
    Q_OBJECT

private slots:
    void backgroundFlushOutlivesTheSession()
    {
        // A relay that never answers: a delivery run stays suspended on its acknowledgement.
        test::RelayFixture silent("silent");
        QVERIFY(silent.start());
        QTemporaryDir dir;
        const nostr::Event event =
            nostr::finalizeEvent({1, {}, "attend sa livraison", std::nullopt}, nostr::generateSecretKey());

        auto session = std::make_unique<app::AccountSession>(
            app::AccountOptions{dir.path(), std::nullopt, {silent.url().toStdString()}});
        session->outbox().enqueue(event);
        session->keepOutboxFlowing();
        // The relay reads "open" once its end-of-stored-events wait passes; the flush starts then.
        auto close =
            session->hub().subscribe({nostr::Filter{}}, [](const nostr::Event &, const std::string &) {});
        QTRY_VERIFY_WITH_TIMEOUT(session->outbox().delivering(), 15000);
        close();
        session.reset(); // while the flush waits for the relay

        // The run still ends, on parts that are still there: the attempt is counted in the file.
        const auto retries = [&] {
            auto db = store::Database::openInFolder(dir.path());
            const auto record = db->outboxQueue().get(event.id);
            return record ? record->retry_count : -1;
        };
        QTRY_COMPARE_WITH_TIMEOUT(retries(), 1, 20000);
    }
};

QTEST_GUILESS_MAIN(AccountSessionTest)
#include "test_session_lifetime.moc"
