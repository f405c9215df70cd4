// Discreet mode between two users through the fixture relay on 127.0.0.1, each with a real
// ProfileCore: a secret sent from one side is hidden in a cover text that travels as an ordinary
// vanishing text, and both sides find it in their conversation (`discreet` in the chat state),
// from the pushed patches as from the store.
#include "chat_profile.h"

#include "client/common/user_error.h"
#include "client/discreet/discreet_mode.h"
#include "client/discreet/reveal.h"
#include "client/identity/vault.h"
#include "client/nostr/nip44.h"
#include "support/relay_fixture.h"

using namespace vestrel;
using vestrel::test::await;
using vestrel::test::ChatProfile;
using vestrel::test::eventually;
using Json = nlohmann::ordered_json;

namespace {

// The find of `profile`'s conversation with `peer` shown on line `id`, or null.
Json findOn(ChatProfile &profile, const std::string &peer, const std::string &id)
{
    const Json state = profile.chat().state();
    for (const auto &find : state["discreet"].value(peer, Json::array()))
        if (find["id"] == id)
            return find;
    return nullptr;
}

// A cover text cut at a space where both halves still read as whole sentences.
std::pair<std::string, std::string> splitCover(const std::string &cover)
{
    for (size_t at = cover.find(' '); at != std::string::npos; at = cover.find(' ', at + 1)) {
        std::string head = cover.substr(0, at);
        std::string tail = cover.substr(at + 1);
        if (discreet::looksHidden(head) && discreet::looksHidden(tail))
            return {head, tail};
    }
    return {};
}

} // namespace

class TestChatDiscreet : public QObject {
    Q_OBJECT

    test::RelayFixture m_relay;
    test::ChatPair m_pair;
    std::unique_ptr<ChatProfile> &a = m_pair.a;
    std::unique_ptr<ChatProfile> &b = m_pair.b;

    void verifyMirrors()
    {
        QVERIFY(eventually([&] { return a->mirrorMatches() && b->mirrorMatches(); }));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_relay.start());
        m_pair.create(m_relay.url().toStdString());
    }

    void cleanupTestCase() { m_pair.close(); }

    void bothSidesSeeTheSecret()
    {
        const std::string secret = "rdv 18h à la gare, prends le sac bleu 🎒";
        const std::string id = await(a->chat().sendDiscreet(b->pubkey, secret));
        const auto *sent = a->line(b->pubkey, id);
        QVERIFY(sent);
        // The cover travels as an ordinary text that vanishes a minute after it is read.
        QCOMPARE(sent->ttl, int64_t(60));
        QCOMPARE(sent->type, std::string("text"));
        QVERIFY(sent->text.find("gare") == std::string::npos);
        QVERIFY(discreet::looksHidden(sent->text));

        QVERIFY(eventually([&] { return !findOn(*a, b->pubkey, id).is_null(); }));
        const Json mine = findOn(*a, b->pubkey, id);
        QCOMPARE(mine["secret"].get<std::string>(), secret);
        QVERIFY(mine["ids"] == Json::array({id}));
        QVERIFY(mine["mine"].get<bool>());
        QVERIFY(mine["hideAt"].is_null());

        QVERIFY(eventually([&] { return !findOn(*b, a->pubkey, id).is_null(); }));
        const Json theirs = findOn(*b, a->pubkey, id);
        QCOMPARE(theirs["secret"].get<std::string>(), secret);
        QCOMPARE(theirs["from"].get<std::string>(), a->pubkey);
        QVERIFY(!theirs["mine"].get<bool>());
        QCOMPARE(b->line(a->pubkey, id)->ttl, int64_t(60));
        verifyMirrors();

        // After a restart the conversation is searched again once it is opened.
        b->restart();
        QVERIFY(b->line(a->pubkey, id));
        QVERIFY(!b->chat().state()["discreet"].contains(a->pubkey));
        b->chat().setActive(a->pubkey);
        QVERIFY(eventually([&] {
            const Json find = findOn(*b, a->pubkey, id);
            return find.is_object() && find["secret"] == secret;
        }));
        b->chat().setActive(std::nullopt);
        verifyMirrors();
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        const QString peer = QString::fromStdString(b->pubkey);
        QTest::newRow("over 280 characters") << peer << QString(281, 'a') << "discret:too-long";
        // 140 characters outside the compressed alphabet: 280 bytes once packed.
        QTest::newRow("too long once packed") << peer << QString(140, QChar(0x03A9)) << "discret:too-long";
        QTest::newRow("a group") << QString("g:") + QString(32, 'a') << "bonjour"
                                 << "discret:no-key";
    }

    void refusals()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, error);
        const size_t before = a->lines(b->pubkey);
        try {
            await(a->chat().sendDiscreet(key.toStdString(), text.toStdString()));
            QFAIL("sent");
        } catch (const UserError &refused) {
            QCOMPARE(QString(refused.what()), error);
        }
        QCOMPARE(a->lines(b->pubkey), before);
    }

    void piecesWithoutADelayLeaveAMinuteAfterTheFind()
    {
        // Bob pastes a cover in two plain messages, with an unrelated one between them.
        const std::string secret = "le code est 4512";
        Wiped<Bytes32> sec(b->core->account().vault().getSecretKey());
        const Bytes32 shared = nostr::nip44::getConversationKey(*sec, a->pubkey);
        auto key = discreet::Key::fromBinary(Bytes(shared.begin(), shared.end()));
        const std::string cover = await(b->core->discreet().hide(
            secret, std::move(*key), discreet::Language::English, discreet::Style::Chat));
        const auto [head, tail] = splitCover(cover);
        QVERIFY(!head.empty());
        const std::string first = await(b->chat().sendText(a->pubkey, head, 0));
        b->clock.advanceMs(1000);
        const std::string stray = await(b->chat().sendText(a->pubkey, "au fait, bien rentrée ?", 0));
        b->clock.advanceMs(1000);
        const std::string last = await(b->chat().sendText(a->pubkey, tail, 0));

        QVERIFY(eventually([&] { return !findOn(*a, b->pubkey, last).is_null(); }));
        const Json find = findOn(*a, b->pubkey, last);
        QCOMPARE(find["secret"].get<std::string>(), secret);
        QVERIFY(find["ids"] == Json::array({first, last}));
        const int64_t hideAt = find["hideAt"].get<int64_t>();
        QVERIFY(hideAt > a->clock.nowMs());

        a->clock.setMs(hideAt - 1000);
        a->chat().sweep();
        QVERIFY(a->line(b->pubkey, first) && a->line(b->pubkey, last));
        a->clock.setMs(hideAt);
        a->chat().sweep();
        QVERIFY(!a->line(b->pubkey, first));
        QVERIFY(!a->line(b->pubkey, last));
        QVERIFY(a->chat().isHidden(first) && a->chat().isHidden(last));
        QVERIFY(a->line(b->pubkey, stray));
        QVERIFY(eventually([&] { return findOn(*a, b->pubkey, last).is_null(); }));
        verifyMirrors();
    }
};

QTEST_GUILESS_MAIN(TestChatDiscreet)
#include "test_chat_discreet.moc"
