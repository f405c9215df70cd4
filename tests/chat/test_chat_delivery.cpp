// What the outbox delivers after the program started again: a line whose wraps no relay took at
// send time (the relay down, or the program ended while sending) follows their later delivery.
#include "chat_profile.h"

#include "client/common/user_error.h"
#include "client/groups/group_chat.h"
#include "client/groups/group_store.h"
#include "client/messaging/wrap_limit.h"
#include "client/relays/outbox.h"
#include "client/store/database.h"
#include "support/relay_fixture.h"

using namespace vestrel;
using store::MessageStatus;
using test::await;
using test::eventually;

class TestChatDelivery : public QObject {
    Q_OBJECT

private slots:
    void aLineTheOutboxDeliversLaterSaysSent()
    {
        test::RelayFixture relay;
        QVERIFY(relay.start());
        const int port = relay.port();
        test::ChatPair pair;
        pair.create(relay.url().toStdString());
        test::ChatProfile &alice = *pair.a, &bob = *pair.b;
        bob.close();

        relay.stop();
        const std::string id = await(alice.chat().sendText(bob.pubkey, "quand tu pourras"));
        QCOMPARE(alice.line(bob.pubkey, id)->status, MessageStatus::Failed);
        const int64_t queued = alice.core->account().outbox().size();
        QVERIFY(queued > 0);
        // A payload no other client could read is refused, queuing nothing.
        bool refused = false;
        try {
            await(alice.chat().sendPayload(bob.pubkey, messaging::TextPayload{std::string(70000, 'a'), 0}));
        } catch (const UserError &e) {
            refused = std::string(e.what()) == messaging::kTooLongText;
        }
        QVERIFY(refused);
        QCOMPARE(alice.core->account().outbox().size(), queued);

        QVERIFY(relay.start(port));
        alice.restart();
        QVERIFY(eventually(
            [&] {
                const auto *line = alice.line(bob.pubkey, id);
                return line && line->status == MessageStatus::Sent;
            },
            20000));
        QVERIFY(alice.mirrorMatches());
        QVERIFY(alice.chat().state()["threads"][bob.pubkey].back()["status"] == "sent");
        // The row says so too: the next start shows it sent, and the peer got it once.
        alice.restart();
        QCOMPARE(alice.line(bob.pubkey, id)->status, MessageStatus::Sent);
        bob.restart();
        QVERIFY(eventually([&] { return bob.line(alice.pubkey, id) != nullptr; }, 15000));
        QCOMPARE(bob.lines(alice.pubkey), size_t(1));
        pair.close();
    }

    void aGroupComesWithItsControlOrNotAtAll()
    {
        // A group is written with the control that tells its members, queued for them: made while
        // the relay is down, it reaches Bob once the relay is back. Made while locked, nothing of
        // it stays.
        test::RelayFixture relay;
        QVERIFY(relay.start());
        const int port = relay.port();
        test::ChatPair pair;
        pair.create(relay.url().toStdString());
        test::ChatProfile &alice = *pair.a, &bob = *pair.b;
        relay.stop();
        const int64_t queued = alice.core->account().outbox().size();
        const std::string key = alice.core->groupChat().createGroup("les voisins", {bob.pubkey});
        QVERIFY(alice.core->groups().group(key));
        QCOMPARE(alice.core->account().outbox().size(), queued + 2); // Bob's wrap, Alice's own copy

        QVERIFY(alice.core->app().lockIfProtected());
        bool refused = false;
        try {
            alice.core->groupChat().createGroup("fantôme", {bob.pubkey});
        } catch (const UserError &) {
            refused = true;
        }
        QVERIFY(refused);

        QVERIFY(relay.start(port));
        alice.restart();
        QCOMPARE(alice.core->groups().groups().size(), size_t(1));
        QVERIFY(alice.core->groups().group(key));
        bob.restart();
        // Bob does not follow Alice: her group waits for him as an invitation.
        const std::string gid = key.substr(2);
        QVERIFY(eventually([&] { return bob.core->groups().pending().count(gid) > 0; }, 20000));
        pair.close();
    }
};

QTEST_GUILESS_MAIN(TestChatDelivery)
#include "test_chat_delivery.moc"
