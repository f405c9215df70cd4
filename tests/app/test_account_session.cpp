// One profile's account session against a real relay on 127.0.0.1: what a send of the profile's
// chat store makes durable before it first waits on the network, and what every start clears.
#include "client/app/account_session.h"
#include "client/app/profile_core.h"
#include "client/chat/chat_store.h"
#include "client/messaging/payload.h"
#include "client/nostr/keys.h"
#include "client/relays/outbox.h"
#include "client/store/database.h"
#include "client/store/preferences.h"
#include "client/store/sealed_meta.h"
#include "support/await_task.h"
#include "support/cli_runner.h"
#include "support/relay_fixture.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vestrel;
using namespace vestrel::messaging;
using vestrel::test::await;

Q_DECLARE_METATYPE(vestrel::messaging::OutgoingPayload)

namespace {
const std::string kCallId(64, 'c');
} // namespace

class TestAccountSession : public QObject {
    Q_OBJECT

    test::RelayFixture m_relay;
    QTemporaryDir m_dir;
    const std::string m_peer = nostr::getPublicKey(nostr::generateSecretKey());

    app::AccountOptions options() const
    {
        app::AccountOptions o;
        o.dataFolder = m_dir.path();
        o.relays = {m_relay.url().toStdString()};
        return o;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_relay.start());
        QCOMPARE(test::runCli({"--data", m_dir.path(), "init"}).exitCode, 0);
    }

    void sendIsDurableBeforeAnyNetworkWait_data()
    {
        QTest::addColumn<OutgoingPayload>("payload");
        QTest::addColumn<int>("queued"); // wraps in the outbox when the send first waits
        QTest::newRow("text") << OutgoingPayload{TextPayload{"bonjour", 0}} << 2;
        QTest::newRow("reaction") << OutgoingPayload{ReactPayload{std::string(64, 'e'), "👍"}} << 2;
        QTest::newRow("call answer (copied to own devices, still live)")
            << OutgoingPayload{CallAnswerPayload{kCallId, "v=0"}} << 0;
        // Signals worth nothing once late are sent once and never queued.
        QTest::newRow("typing") << OutgoingPayload{TypingPayload{}} << 0;
        QTest::newRow("call offer") << OutgoingPayload{CallOfferPayload{kCallId, "v=0", "audio"}} << 0;
        QTest::newRow("call candidates")
            << OutgoingPayload{CallIcePayload{kCallId,
                                              {{{"candidate", "candidate:1 1 udp 1 127.0.0.1 9 typ host"},
                                                {"sdpMid", "0"},
                                                {"sdpMLineIndex", 0}}}}}
            << 0;
        QTest::newRow("call end") << OutgoingPayload{CallEndPayload{kCallId, "hangup"}} << 0;
        QTest::newRow("relay offer") << OutgoingPayload{RelayOfferPayload{
                                            {"turn:127.0.0.1:3478"}, "u", "c", 1900000000}}
                                     << 0;
    }
    void sendIsDurableBeforeAnyNetworkWait()
    {
        QFETCH(OutgoingPayload, payload);
        QFETCH(int, queued);
        app::ProfileCore core(options());
        app::AccountSession &session = core.account();
        await(session.unlock());
        auto sending = core.chat().sendPayload(m_peer, payload);
        // The send is now suspended at its first network wait: a crash here must lose nothing.
        QCOMPARE(session.outbox().size(), int64_t(queued));
        const chat::ChatStore::SentText result = await(std::move(sending));
        QCOMPARE(result.id.size(), size_t(64));
        QCOMPARE(result.accepted, 1);
        QCOMPARE(session.outbox().size(), int64_t(0)); // taken by the relay: nothing waits
        await(session.settle(5000));
    }

    void formerDiscreetKeysAreRemovedAtStart()
    {
        const char *former[] = {"vestrel.discret.keys", "vestrel.discret.muted", "vestrel.discret.style"};
        auto db = store::Database::openInFolder(m_dir.path());
        store::Preferences preferences(db.get());
        for (const char *key : former)
            QVERIFY(preferences.set(key, "1"));
        QVERIFY(preferences.set("vestrel.theme", "dark"));
        app::AccountSession session(options());
        for (const char *key : former)
            QVERIFY2(!preferences.get(key), key);
        QCOMPARE(preferences.get("vestrel.theme").value_or(""), std::string("dark"));
    }

    void unlockSealsWhatWasWrittenPlain()
    {
        // A follow list written while the vault was locked is sealed by the session's next unlock.
        const nlohmann::json follows = nlohmann::json::array({m_peer});
        {
            auto db = store::Database::openInFolder(m_dir.path());
            db->setMeta("follows", follows);
        }
        app::AccountSession session(options());
        QVERIFY(session.database().getMeta("follows") == follows);
        await(session.unlock());
        QVERIFY(store::isSealedMetaValue(session.database().getMeta("follows")));
    }
};

QTEST_GUILESS_MAIN(TestAccountSession)
#include "test_account_session.moc"
