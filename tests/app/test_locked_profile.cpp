// A locked profile on real profiles and the fixture relay on 127.0.0.1: behind the lock screen
// the stores hold nothing readable and the page reaches only the lock screen's operations, and
// the messages that arrived meanwhile are all there once the code is typed, without a restart.
#include "chat/chat_profile.h"
#include "client/common/user_error.h"
#include "client/groups/group_chat.h"
#include "client/groups/group_store.h"
#include "client/store/database.h"
#include "support/relay_fixture.h"

using namespace vestrel;
using namespace vestrel::test;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char *kSecretText = "rendez-vous jeudi au vieux moulin";
constexpr const char *kGroupName = "Club du jeudi";

// A call of the page; waits for the answer of an operation that waits.
Json call(ChatProfile &p, const std::string &op, const Json &args = Json::object())
{
    Json answer;
    const Json message = {{"id", 1}, {"op", op}, {"args", args}};
    p.core->router().handle(message.dump(), [&](const std::string &text) { answer = Json::parse(text); });
    if (!QTest::qWaitFor([&] { return !answer.is_null(); }, 20000))
        qWarning("%s was never answered", op.c_str());
    return answer;
}

QString errorOf(const Json &answer)
{
    return answer.contains("error") ? QString::fromStdString(answer["error"].get<std::string>()) : QString();
}

} // namespace

class TestLockedProfile : public QObject {
    Q_OBJECT

    RelayFixture m_relay;
    std::string relay() const { return m_relay.url().toStdString(); }

private slots:
    void initTestCase() { QVERIFY(m_relay.start()); }

    void messagesArrivingWhileLockedOpenWithTheCode()
    {
        ChatPair pair;
        pair.create(relay());
        ChatProfile &a = *pair.a;
        ChatProfile &b = *pair.b;
        await(b.chat().sendText(a.pubkey, "avant"));
        QVERIFY(eventually([&] { return a.lines(b.pubkey) == 1; }, 15000));

        QVERIFY(a.core->app().lockIfProtected());
        for (const char *text : {"pendant 1", "pendant 2", "pendant 3"})
            await(b.chat().sendText(a.pubkey, text));
        QVERIFY(eventually([&] { return b.core->account().database().outboxQueue().all().empty(); }, 15000));
        // Whatever reached the locked program meanwhile has had time to arrive.
        QTest::qWait(1500);
        QVERIFY(a.chat().state()["threads"].empty());

        await(a.core->app().unlock(kChatCode));
        QVERIFY(eventually([&] { return a.lines(b.pubkey) == 4; }, 15000));
        QVERIFY(eventually([&] { return a.mirrorMatches(); }));
        pair.close();
    }

    void aLockedProfileServesNothing()
    {
        ChatPair pair;
        pair.create(relay());
        ChatProfile &a = *pair.a;
        ChatProfile &b = *pair.b;
        await(b.chat().sendText(a.pubkey, kSecretText));
        QVERIFY(eventually([&] { return a.lines(b.pubkey) == 1; }, 15000));
        const Json made =
            call(a, "useChat.createGroup", {{"name", kGroupName}, {"pubkeys", Json::array({b.pubkey})}});
        QVERIFY2(made.contains("result"), made.dump().c_str());
        QVERIFY2(errorOf(call(a, "useApp.follow", {{"pubkey", b.pubkey}})).isEmpty(), "follow");
        QVERIFY(eventually([&] { return a.core->app().state()["follows"].size() > 0; }));

        QVERIFY(a.core->app().lockIfProtected());
        // What the page can still read holds nothing of the account.
        for (const char *op : {"useApp.state", "useChat.state", "groups.state"}) {
            const Json answer = call(a, op);
            QVERIFY2(answer.contains("result"), op);
            const std::string text = answer["result"].dump();
            for (const std::string &trace :
                 {std::string(kSecretText), std::string(kGroupName), b.pubkey, a.pubkey})
                QVERIFY2(text.find(trace) == std::string::npos, (std::string(op) + ": " + trace).c_str());
        }
        QVERIFY(a.core->app().state()["follows"].empty());
        QVERIFY(a.mirror["threads"].empty());
        // Everything but the lock screen's operations is refused, with one error.
        const std::vector<std::pair<std::string, Json>> refused = {
            {"useChat.sendText", {{"key", b.pubkey}, {"text", "écrit verrouillé"}}},
            {"useChat.createGroup", {{"name", "fantôme"}, {"pubkeys", Json::array({b.pubkey})}}},
            {"useChat.setActive", {{"key", b.pubkey}}},
            {"useApp.follow", {{"pubkey", b.pubkey}}},
            {"useApp.revealMnemonic", {{"code", kChatCode}}},
            {"useApp.lockIfProtected", Json::object()},
            {"status.state", Json::object()},
            {"discreet.hide", {{"text", "x"}}},
        };
        for (const auto &[op, args] : refused)
            QCOMPARE(errorOf(call(a, op, args)) + " " + QString::fromStdString(op),
                     QStringLiteral("coffre verrouillé ") + QString::fromStdString(op));
        // Behind the page too, a group made while locked leaves nothing behind.
        QVERIFY_THROWS_EXCEPTION(UserError, a.core->groupChat().createGroup("fantôme", {b.pubkey}));
        QVERIFY(errorOf(call(a, "look.state")).isEmpty());

        QCOMPARE(errorOf(call(a, "useApp.unlock", {{"code", kChatCode}})), QString());
        QVERIFY(eventually([&] { return a.lines(b.pubkey) == 1; }, 15000));
        QVERIFY(eventually(
            [&] { return a.core->groups().state().dump().find(kGroupName) != std::string::npos; }));
        const std::string groups = a.core->groups().state().dump();
        QVERIFY(groups.find("fantôme") == std::string::npos);
        QCOMPARE(a.line(b.pubkey, a.chat().thread(b.pubkey)->front().id)->text, std::string(kSecretText));
        pair.close();
    }
};

QTEST_GUILESS_MAIN(TestLockedProfile)
#include "test_locked_profile.moc"
