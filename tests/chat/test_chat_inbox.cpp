// The user's gift wraps come through the account's inbox subscription, straight to the chat: with the
// feed closed, after a relay recovery moved the working list (the subscription made anew on it brings
// the messages waiting there), and from the command line, which sends and receives through the same
// chat store as the window.
#include "chat_profile.h"
#include "client/messaging/rumor_builder.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"
#include "client/nostr/nip19.h"
#include "client/nostr/relay_url.h"
#include "client/relays/relay_hub.h"
#include "client/social/feed/feed_store.h"
#include "client/store/database.h"
#include "support/cli_runner.h"
#include "support/relay_fixture.h"

#include <QFile>
#include <QTcpServer>

using namespace vestrel;
using test::ChatProfile;
using test::eventually;

namespace {

// Every outside channel off; the only default relay is `relay`.
QString writeEndpoints(const QString &folder, const std::string &relay)
{
    nlohmann::json endpoints = {{"dropNostr", false}, {"defaultRelays", {relay}}};
    for (const char *list : {"dohResolvers", "dropSigners", "dropTextUrls", "dropDnsNames", "ensNames",
                             "publicRelayLists", "ethRpc", "stunServers", "mediaServers", "lanScanPrefixes"})
        endpoints[list] = nlohmann::json::array();
    for (const char *text :
         {"dropKey", "ensTextKey", "ensRegistry", "turnCredentialService", "explorer", "updateServer"})
        endpoints[text] = "";
    const QString path = folder + "/endpoints.json";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QByteArray::fromStdString(endpoints.dump()));
    return path;
}

} // namespace

class TestChatInbox : public QObject {
    Q_OBJECT

    test::RelayFixture m_relay;

private slots:
    void initTestCase() { QVERIFY(m_relay.start()); }

    void messagesComeThroughTheSubscriptionMadeAfterARecovery()
    {
        // A relay that never answers is the only one Bob's program knows; the relays of the last
        // recovery (the working one) come back when no relay opens.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const std::string dead = "ws://127.0.0.1:" + std::to_string(probe.serverPort());
        probe.close();
        QTemporaryDir config;
        ChatProfile bob(dead);
        bob.endpointsFile = writeEndpoints(config.path(), dead).toStdString();
        QVERIFY(!bob.endpointsFile.empty());
        bob.open();
        bob.core->account().database().setMeta("drops.lastRelays", {m_relay.url().toStdString()});
        test::await(bob.core->app().boot());
        test::await(bob.core->app().completeOnboarding({}, test::kChatCode, test::kChatPanic));
        bob.pubkey = bob.core->app().state()["pubkey"].get<std::string>();
        QVERIFY(eventually([&] { return bob.chat().hydrated(); }, 10000));

        ChatProfile alice(m_relay.url().toStdString());
        alice.create();
        const std::string id = test::await(alice.chat().sendText(bob.pubkey, "tu me reçois ?"));
        QVERIFY(!id.empty());

        // The watcher gives up on the dead relay after 12 s and installs the recovered list.
        QVERIFY(eventually(
            [&] {
                const auto list = bob.core->account().hub().list();
                return std::find(list.begin(), list.end(),
                                 nostr::normalizeURL(m_relay.url().toStdString())) != list.end();
            },
            40000));
        QVERIFY(eventually([&] { return bob.line(alice.pubkey, id) != nullptr; }, 15000));
        QCOMPARE(bob.line(alice.pubkey, id)->text, std::string("tu me reçois ?"));
        alice.close();
        bob.close();
    }

    void aWrapReachesTheChatWithoutTheFeed()
    {
        test::ChatPair pair;
        pair.create(m_relay.url().toStdString());
        test::ChatProfile &alice = *pair.a, &bob = *pair.b;
        // Bob's feed lets go of everything it subscribed to.
        bob.core->feed().forgetAccount();
        const std::string id = test::await(alice.chat().sendText(bob.pubkey, "sans le fil"));
        QVERIFY(eventually([&] { return bob.line(alice.pubkey, id) != nullptr; }, 15000));
        QVERIFY(bob.mirrorMatches());
        pair.close();
    }

    void theCommandLineAndTheWindowShareTheChat()
    {
        test::ChatProfile alice(m_relay.url().toStdString());
        alice.create();
        QTemporaryDir bobDir;
        const auto made = test::runCli({"--data", bobDir.path(), "init"});
        QCOMPARE(made.exitCode, 0);
        const std::string bobNpub = nlohmann::json::parse(made.out.toStdString())["npub"];
        const std::string bob = std::get<std::string>(nostr::nip19Decode(bobNpub).data);
        const QStringList profile{"--data", bobDir.path(), "--relay", m_relay.url()};

        // The command line's message shows in the window's conversation.
        const auto sent =
            test::runCli(profile + QStringList{"dm", "send", "--to", QString::fromStdString(alice.pubkey),
                                               "--text", "du terminal"});
        QVERIFY2(sent.exitCode == 0, sent.err.constData());
        const std::string sentId = nlohmann::json::parse(sent.out.toStdString())["id"];
        QVERIFY(eventually([&] { return alice.line(bob, sentId) != nullptr; }, 15000));
        QCOMPARE(alice.line(bob, sentId)->text, std::string("du terminal"));

        // The window's answer comes out of the command line's inbox.
        const std::string answer = test::await(alice.chat().sendText(bob, "de la fenêtre"));
        const auto inbox = test::runCli(profile + QStringList{"dm", "inbox", "--seconds", "3"});
        QCOMPARE(inbox.exitCode, 0);
        QVERIFY2(inbox.out.contains("de la fenêtre"), inbox.out.constData());

        // Both lines are in the command line profile's own conversation, as the window keeps them.
        const auto shown =
            test::runCli(profile + QStringList{"chat", "show", QString::fromStdString(alice.pubkey)});
        QVERIFY2(shown.exitCode == 0, shown.err.constData());
        QVERIFY2(shown.out.contains(QByteArray::fromStdString(sentId)), shown.out.constData());
        QVERIFY2(shown.out.contains(QByteArray::fromStdString(answer)), shown.out.constData());
        alice.close();
    }

    void aStrangersBurstDoesNotPushOutAFriendsMessage()
    {
        // While Bob is away, a friend writes, then a stranger sends more wraps than one page of the
        // inbox holds, all newer: the friend's message still shows when Bob comes back.
        test::ChatPair pair;
        pair.create(m_relay.url().toStdString());
        test::ChatProfile &alice = *pair.a, &bob = *pair.b;
        bob.close();
        alice.clock.advanceMs(-3600 * 1000); // her wrap is an hour older than the stranger's
        const std::string id = test::await(alice.chat().sendText(bob.pubkey, "tu es là ?"));
        alice.clock.advanceMs(3600 * 1000);

        const Bytes32 stranger = nostr::generateSecretKey();
        const int64_t now = bob.clock.nowS();
        std::vector<nostr::Event> burst;
        for (int i = 0; i < 250; ++i) {
            const nostr::Event rumor = messaging::directRumor(
                stranger, bob.pubkey, messaging::TextPayload{"pub " + std::to_string(i), 0}, false);
            burst.push_back(nostr::wrapFor(rumor, stranger, bob.pubkey, std::nullopt, now - i));
        }
        nlohmann::ordered_json wraps = nlohmann::ordered_json::array();
        for (const auto &wrap : burst)
            wraps.push_back(nostr::eventToJson(wrap));
        QVERIFY(m_relay.load(QByteArray::fromStdString(wraps.dump())));

        bob.restart();
        QVERIFY(eventually([&] { return bob.line(alice.pubkey, id) != nullptr; }, 20000));
        QCOMPARE(bob.line(alice.pubkey, id)->text, std::string("tu es là ?"));
        pair.close();
    }

    void anOnboardingCutShortFinishesOnTheNextEntry()
    {
        // The program ends once the codes of a new account are set but before its first lists left
        // (the state onboarding leaves then): entering the application again publishes its inbox
        // relay list and finishes every step left.
        ChatProfile carol(m_relay.url().toStdString());
        carol.open();
        test::await(carol.core->app().boot());
        store::Database &db = carol.core->account().database();
        db.setMeta("packs", nlohmann::json::array());
        db.setMeta(app::AppStore::kOnboardingPending, {"social.packs", "relays.publishLists"});
        test::await(carol.core->account().vault().setPins(test::kChatCode, test::kChatPanic));
        carol.pubkey = carol.core->app().state()["pubkey"].get<std::string>();
        carol.restart();

        nostr::Filter inbox;
        inbox.kinds = std::vector<int>{10050};
        inbox.authors = std::vector<std::string>{carol.pubkey};
        QVERIFY(eventually(
            [&] {
                return !test::await(
                            carol.core->account().hub().queryOn({m_relay.url().toStdString()}, inbox, 1500))
                            .empty();
            },
            15000));
        QVERIFY(eventually(
            [&] {
                return carol.core->account().database().getMeta(app::AppStore::kOnboardingPending).is_null();
            },
            15000));
        QVERIFY(carol.core->app().state()["phase"] == "app");
        carol.close();
    }
};

QTEST_GUILESS_MAIN(TestChatInbox)
#include "test_chat_inbox.moc"
