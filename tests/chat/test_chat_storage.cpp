// How the chat keeps its data, on a real database file: attachment bytes apart from the lines,
// changes that leave the sealed text alone, and wraps that waited a day in the outbox made
// again from their kept (sealed) rumor.
#include "client/chat/message_rows.h"
#include "client/chat/rumor_keeper.h"
#include "client/common/crypto.h"
#include "client/messaging/rumor_builder.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"
#include "client/relays/outbox.h"
#include "client/store/database.h"
#include "client/store/records.h"
#include "client/store/sealed_data.h"
#include "client/store/sealing.h"
#include "support/await_task.h"

#include <QTemporaryDir>
#include <QTest>

#include <set>

using namespace vestrel;
using nlohmann::json;
using test::await;

namespace {

// Holds one user's storage in a temporary folder. Members are built in the order they are
// declared, so the folder exists before the database file is opened in it, and the database and
// sealing exist before the sealed data that wraps both.
struct Profile {
    QTemporaryDir dir;
    store::Database db{dir.filePath("vestrel.sqlite")};
    store::Sealing sealing;
    store::SealedData data{db, sealing};
    ManualClock clock;
    Bytes32 secret = nostr::generateSecretKey();
    // A random data key is set at once so sealed writes work; noRumorIsKeptWithoutTheDataKey
    // clears it again to test the case with no key.
    Profile() { sealing.setDataKey(randomBytes32()); }
    // Returns the row exactly as the table holds it, or a null json when the key is absent, which
    // is how the tests check that a removal took.
    json stored(const char *table, const std::string &key)
    {
        return db.table(table).get(key).value_or(json());
    }
};

// Builds an incoming media line: peer and sender are both 64 'b' characters, the blob is the given
// bytes, and the caption "légende" serves as the probe text for sealing checks.
store::DirectMessageRecord mediaLine(const std::string &id, Bytes bytes)
{
    store::DirectMessageRecord line;
    line.id = id;
    line.peer = std::string(64, 'b');
    line.from = line.peer;
    line.created_at = 1'700'000'000;
    line.type = "media";
    line.text = "légende";
    store::DirectMessageMedia media;
    media.mime = "image/webp";
    media.name = "photo.webp";
    media.blob = std::move(bytes);
    media.progress = 1;
    line.media = media;
    return line;
}

// Searches the whole serialized row, so a text found anywhere in it (field name or value) counts
// as stored in plain.
bool containsText(const json &row, const std::string &text)
{
    return row.dump().find(text) != std::string::npos;
}

} // namespace

class TestChatStorage : public QObject {
    Q_OBJECT

private slots:
    // A 200,000-byte picture goes in with its line. The row keeps only a reference, cacheKey "dm:"
    // + id. The bytes come back whole through attachment(), and remove() clears both the row and
    // the bytes.
    void attachmentBytesLiveApartFromTheLine()
    {
        Profile p;
        chat::MessageRows rows(p.data, p.clock);
        const std::string id(64, '1');
        const Bytes picture(200'000, 0x5a);
        rows.put(mediaLine(id, picture));

        const json line = p.stored("direct_messages", id);
        QVERIFY(line.contains("media"));
        QVERIFY(!line["media"].contains("blob"));
        QVERIFY(line["media"]["cacheKey"] == json("dm:" + id));
        QVERIFY(!containsText(line, "légende")); // sealed
        QVERIFY(rows.attachment("dm:" + id) == picture);

        // Loading the conversations reads no bytes, neither the first lines nor the rest.
        const auto recent = await(rows.loadRecent(10));
        QVERIFY(recent.ids == std::vector<std::string>{id});
        QVERIFY(recent.partial.empty());
        // Checks both ways of loading: the first lines of all conversations and the full
        // conversation of peer 'b'×64.
        for (const auto &loaded : {recent.lines, await(rows.loadConversation(std::string(64, 'b')))}) {
            QCOMPARE(loaded.size(), size_t(1));
            QVERIFY(loaded[0].media.has_value());
            QVERIFY(!loaded[0].media->blob.has_value());
            QCOMPARE(loaded[0].text, std::string("légende"));
        }

        rows.remove({id});
        QVERIFY(p.stored("direct_messages", id).is_null());
        QVERIFY(!rows.attachment("dm:" + id));
    }

    // Three ordinary changes, plus one that tries to slip text in beside a plain status field.
    void aChangeRewritesOnlyItsFields_data()
    {
        QTest::addColumn<QByteArray>("changes");
        QTest::newRow("reaction") << QByteArray(R"({"reacts":{"cc":"🔥"}})");
        QTest::newRow("receipt") << QByteArray(R"({"status":"seen","readAt":5,"expiresAt":60005})");
        QTest::newRow("viewed") << QByteArray(R"({"viewed":true,"readAt":7})");
        QTest::newRow("sealed text is never written this way")
            << QByteArray(R"({"text":"fuite","status":"sent"})");
    }
    // Stores a text line, applies one change through update() and compares the stored row before
    // and after. Fields outside the sealed part must match what plainChanges() keeps, and the
    // sealed text must still open to "légende".
    void aChangeRewritesOnlyItsFields()
    {
        QFETCH(QByteArray, changes);
        Profile p;
        chat::MessageRows rows(p.data, p.clock);
        const std::string id(64, '2');
        auto line = mediaLine(id, Bytes{1, 2, 3});
        // Drops the media and makes the line plain text, so the only sealed content is the caption
        // text.
        line.media.reset();
        line.type = "text";
        rows.put(line);
        const json before = p.stored("direct_messages", id);
        const json change = json::parse(changes.toStdString());
        rows.update(id, change);
        const json after = p.stored("direct_messages", id);
        // The sealed part is byte for byte the same: nothing was sealed again.
        QVERIFY(after["blob"] == before["blob"]);
        QVERIFY(after["iv"] == before["iv"]);
        QVERIFY(!containsText(after, "fuite"));
        // plainChanges() decides which fields of the change are written unsealed. The loop checks
        // that each of them landed in the row with the given value.
        const json written = chat::plainChanges(change);
        for (const auto &[field, value] : written.items())
            QVERIFY2(after[field] == value, field.c_str());
        const auto read = p.data.message(id);
        QCOMPARE(read->text, std::string("légende"));
    }

    // The threshold lies between 23 and 25 hours of waiting: the first two rows must leave the
    // wraps untouched, the last two must replace them.
    void aWrapWaitingADayIsMadeAgain_data()
    {
        QTest::addColumn<int64_t>("waitedS");
        QTest::addColumn<bool>("renewed");
        QTest::newRow("an hour: sent as it is") << int64_t(3600) << false;
        QTest::newRow("23 hours: sent as it is") << int64_t(23 * 3600) << false;
        QTest::newRow("25 hours: made again") << int64_t(25 * 3600) << true;
        QTest::newRow("three days: made again") << int64_t(72 * 3600) << true;
    }
    // The outbox's renewal hook calls keeper.renew(), which rebuilds a wrap from its kept rumor.
    // The keeper stores each rumor sealed under meta key "chat.rewrap." + wrap id, so a renewed
    // wrap has to be found again under its new id.
    void aWrapWaitingADayIsMadeAgain()
    {
        QFETCH(int64_t, waitedS);
        QFETCH(bool, renewed);
        Profile p;
        const Bytes32 peerSecret = nostr::generateSecretKey();
        const std::string peer = nostr::getPublicKey(peerSecret);
        chat::RumorKeeper keeper(
            p.db, p.sealing, [&p] { return std::optional<Bytes32>(p.secret); }, p.clock);
        relays::Outbox outbox(p.db, p.sealing, p.clock);
        outbox.setRenewal([&keeper](const nostr::Event &e) { return keeper.renew(e); });

        const nostr::Event rumor =
            messaging::directRumor(p.secret, peer, messaging::TextPayload{"tard", 0}, true, p.clock);
        // wrapDirect() can return several wraps. Only those whose "p" tag is the peer are opened
        // with the peer's key further down.
        const auto wraps = nostr::wrapDirect(rumor, p.secret, peer, p.clock);
        keeper.keep(rumor, wraps);
        outbox.enqueue(wraps);
        for (const auto &wrap : wraps) {
            QVERIFY(keeper.keeps(wrap.id));
            // Kept sealed: the text is nowhere in the stored value.
            QVERIFY(!containsText(p.stored("meta", "chat.rewrap." + wrap.id), "tard"));
        }

        p.clock.advanceMs(waitedS * 1000);
        std::vector<nostr::Event> sent;
        await(outbox.deliver([&sent](const nostr::Event &e) -> QCoro::Task<int> {
            sent.push_back(e);
            co_return 0; // nobody takes it: it stays for the next run
        }));
        // Every queued wrap is offered once per delivery run, whether it was renewed or not.
        QCOMPARE(sent.size(), wraps.size());
        std::set<std::string> before;
        for (const auto &wrap : wraps)
            before.insert(wrap.id);
        for (const auto &wrap : sent) {
            QCOMPARE(before.count(wrap.id) == 0, renewed);
            // A renewed wrap is dated at the clock's current second. A wrap sent as it is keeps
            // its creation time, and all wraps from wrapDirect() are expected to share
            // wraps[0].created_at.
            QCOMPARE(wrap.created_at, renewed ? p.clock.nowS() : wraps[0].created_at);
            QVERIFY(outbox.contains(wrap.id));
            QVERIFY(keeper.keeps(wrap.id));
            if (wrap.tagValue("p") == peer) {
                const auto opened = nostr::openWrap(wrap, peerSecret);
                QVERIFY(opened.has_value());
                QCOMPARE(opened->id, rumor.id); // the recipient sees the same message once
            }
        }
        // Renewal replaces entries: the old ids leave both the outbox and the keeper.
        for (const auto &wrap : wraps) {
            QCOMPARE(outbox.contains(wrap.id), !renewed);
            QCOMPARE(keeper.keeps(wrap.id), !renewed);
        }
        // The count is unchanged, so each renewal swapped one wrap for one, e.g. 2 queued before
        // and 2 after.
        QCOMPARE(outbox.size(), int64_t(wraps.size()));
    }

    // With no data key nothing can be sealed, so keep() stores no rumor and keeps() reports false.
    void noRumorIsKeptWithoutTheDataKey()
    {
        Profile p;
        p.sealing.setDataKey(std::nullopt);
        chat::RumorKeeper keeper(
            p.db, p.sealing, [&p] { return std::optional<Bytes32>(p.secret); }, p.clock);
        const std::string peer = nostr::getPublicKey(nostr::generateSecretKey());
        const nostr::Event rumor =
            messaging::directRumor(p.secret, peer, messaging::TextPayload{"x", 0}, true, p.clock);
        const auto wraps = nostr::wrapDirect(rumor, p.secret, peer, p.clock);
        keeper.keep(rumor, wraps);
        QVERIFY(!keeper.keeps(wraps[0].id));
    }
};

QTEST_GUILESS_MAIN(TestChatStorage)
#include "test_chat_storage.moc"
