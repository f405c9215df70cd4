// Opening relay drops: every check a drop must pass, and blobs hidden in any text.
#include "discovery/drop_factory.h"

#include <QtTest>

using namespace vestrel;
using namespace vestrel::nostr;
using namespace vestrel::discovery;
using vestrel::test::DropFactory;
using vestrel::test::relayNames;

namespace {
// Every drop in this file is opened at this fixed time, so row offsets are measured from it.
constexpr int64_t kNow = 1'750'000'000;
}

class TestDrops : public QObject {
    Q_OBJECT
private slots:
    void acceptsOrRejects_data();
    void acceptsOrRejects();
    void malformedRecordsAreSkipped_data();
    void malformedRecordsAreSkipped();
    void signedTextWritesTimeAsPlainInteger();
    void blobsAnywhereInText();
    void foreignSignerAndKeyAreRejected();
    void makeRefusesListsThatWouldBeRejected();
    void candidatesAreCleaned_data();
    void candidatesAreCleaned();
    void relayAddressShape_data();
    void relayAddressShape();
};

// Rows mark the limits. 32 addresses pass and 33 fail. One malformed or repeated address rejects
// the whole drop, and an empty list fails. A six-digit port fails. Up to 3600 s ahead is accepted,
// inclusive, while 2 hours ahead is not. Past times pass, even a year old.
void TestDrops::acceptsOrRejects_data()
{
    QTest::addColumn<QStringList>("relays");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("accepted");
    auto list = [](const std::vector<std::string> &v) {
        QStringList l;
        for (const auto &s : v)
            l << QString::fromStdString(s);
        return l;
    };
    QTest::newRow("plain") << list(relayNames(3)) << qint64(0) << true;
    QTest::newRow("32 addresses") << list(relayNames(32)) << qint64(0) << true;
    QTest::newRow("33 addresses") << list(relayNames(33)) << qint64(0) << false;
    QTest::newRow("one malformed address")
        << (list(relayNames(2)) << "https://not-a-relay.org") << qint64(0) << false;
    QTest::newRow("address with a blank") << (list(relayNames(2)) << "wss://a.org/x y") << qint64(0) << false;
    QTest::newRow("repeated address")
        << (list(relayNames(2)) << "wss://r0.example.org") << qint64(0) << false;
    QTest::newRow("empty list") << QStringList() << qint64(0) << false;
    QTest::newRow("port and path") << QStringList{"wss://relay.example.org:4430/nostr"} << qint64(0) << true;
    QTest::newRow("six-digit port") << QStringList{"wss://relay.example.org:443000"} << qint64(0) << false;
    QTest::newRow("50 minutes ahead") << list(relayNames(2)) << qint64(50 * 60) << true;
    QTest::newRow("2 hours ahead") << list(relayNames(2)) << qint64(2 * 3600) << false;
    QTest::newRow("exactly 3600 s ahead") << list(relayNames(2)) << qint64(3600) << true;
    QTest::newRow("a year old") << list(relayNames(2)) << qint64(-365 * 86400) << true;
}

void TestDrops::acceptsOrRejects()
{
    QFETCH(QStringList, relays);
    QFETCH(qint64, offset);
    QFETCH(bool, accepted);
    DropFactory f;
    std::vector<std::string> list;
    for (const auto &r : relays)
        list.push_back(r.toStdString());
    // Signed over the list as written, so the opening side's own checks decide.
    const std::string blob = f.seal(f.record(list, kNow + offset).dump());
    // Opening at kNow makes the offset the drop's distance into the future, or into the past when
    // negative.
    const auto drop = openDropBlob(blob, f.trust(), kNow);
    QCOMPARE(drop.has_value(), accepted);
    if (accepted) {
        QCOMPARE(drop->relays, list);
        QCOMPARE(drop->t, kNow + offset);
        QCOMPARE(drop->pk, f.pk);
    }
}

// Each row changes one field of an otherwise valid, correctly signed record. Rows cover version 2
// and a missing version, a time as text or with a fraction, a key or signature that is a number,
// relays that are not a list of texts, and a well-formed 128-character signature that does not
// verify.
void TestDrops::malformedRecordsAreSkipped_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value"); // JSON text, or "-" to remove the field
    QTest::newRow("version 2") << "v"
                               << "2";
    QTest::newRow("no version") << "v"
                                << "-";
    QTest::newRow("time as text") << "t"
                                  << "\"1750000000\"";
    QTest::newRow("time with a fraction") << "t"
                                          << "1750000000.5";
    QTest::newRow("no time") << "t"
                             << "-";
    QTest::newRow("key as number") << "pk"
                                   << "5";
    QTest::newRow("signature as number") << "sig"
                                         << "7";
    QTest::newRow("relays not a list") << "relays"
                                       << "\"wss://r0.example.org\"";
    QTest::newRow("relay not a text") << "relays"
                                      << "[\"wss://r0.example.org\", 5]";
    QTest::newRow("another signature") << "sig" << QString("\"%1\"").arg(QString(128, 'a'));
}

void TestDrops::malformedRecordsAreSkipped()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    DropFactory f;
    auto record = f.record(relayNames(2), kNow);
    // "-" removes the field; any other value is parsed as JSON and replaces it.
    if (value == "-")
        record.erase(field.toStdString());
    else
        record[field.toStdString()] = nlohmann::json::parse(value.toStdString());
    QVERIFY(!openDropBlob(f.seal(record.dump()), f.trust(), kNow));
    // The untouched record opens, so the change alone is what made it fail.
    QVERIFY(openDropBlob(f.seal(f.record(relayNames(2), kNow).dump()), f.trust(), kNow));
}

void TestDrops::signedTextWritesTimeAsPlainInteger()
{
    // The signed text is the prefix, the version, the time as a plain integer and the relays
    // joined by commas, all separated by bars.
    QCOMPARE(dropSignedText(1700000000, {"wss://a.org", "wss://b.org"}),
             std::string("durnovell-drop|1|1700000000|wss://a.org,wss://b.org"));
    // A time written as 1.75e9 in the record is the same whole number and verifies.
    DropFactory f;
    auto record = f.record(relayNames(1), kNow);
    // A double holding a whole number is accepted and reads back as the same integer. The .5 row
    // above shows a fraction is still refused.
    record["t"] = static_cast<double>(kNow);
    const auto drop = openDropBlob(f.seal(record.dump()), f.trust(), kNow);
    QVERIFY(drop);
    QCOMPARE(drop->t, kNow);
}

void TestDrops::blobsAnywhereInText()
{
    DropFactory f;
    const std::string a = f.make(relayNames(2), kNow);
    const std::string b = f.make(relayNames(2, 10), kNow - 5);
    const std::string text = "v=spf1 -all\n\"" + a + "\" and then (" + b + "), DURNOV1.short, " +
                             f.seal("not json at all") + " DURNOV1." + std::string(60, 'A');
    // Four candidates are found: a, b, the sealed non-JSON text and the 60-character run.
    QCOMPARE(findDropBlobs(text).size(), size_t(4)); // "DURNOV1.short" is too short to be one
    const auto drops = openDrops(text, f.trust(), kNow);
    // Only the two real drops open, and they come back in the order they appear in the text.
    QCOMPARE(drops.size(), size_t(2));
    QCOMPARE(drops[0].relays, relayNames(2));
    QCOMPARE(drops[1].relays, relayNames(2, 10));
    // Upper-case keys in the record and in the configuration are the same signer.
    auto record = f.record(relayNames(1), kNow);
    record["pk"] = QString::fromStdString(f.pk).toUpper().toStdString();
    QVERIFY(openDropBlob(f.seal(record.dump()), f.trust(), kNow));
}

void TestDrops::foreignSignerAndKeyAreRejected()
{
    DropFactory f;
    DropFactory other;
    // A blob from another factory fails under f's trust.
    QVERIFY(!openDropBlob(other.make(relayNames(2), kNow), f.trust(), kNow)); // other key
    // Right opening key, signer not trusted.
    DropFactory sameKey;
    // This factory shares f's key but keeps its own signer, which f's trust does not list.
    sameKey.key = f.key;
    QVERIFY(!openDropBlob(sameKey.make(relayNames(2), kNow), f.trust(), kNow));
    // A signature by the trusted key over another list.
    auto record = f.record(relayNames(2), kNow);
    record["relays"] = relayNames(2, 5);
    QVERIFY(!openDropBlob(f.seal(record.dump()), f.trust(), kNow));
    // A flipped byte breaks the tag.
    std::string blob = f.make(relayNames(2), kNow);
    // Swapping between A and B ensures the character always changes, whatever was there.
    blob[20] = blob[20] == 'A' ? 'B' : 'A';
    QVERIFY(!openDropBlob(blob, f.trust(), kNow));
}

// make throws std::invalid_argument for lists the opening side would reject: 33 addresses, an
// empty list, a plain ws address and a repeated address.
void TestDrops::makeRefusesListsThatWouldBeRejected()
{
    DropFactory f;
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, f.make(relayNames(33), kNow));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, f.make({}, kNow));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, f.make({"ws://plain.org"}, kNow));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, f.make({"wss://a.org", "wss://a.org"}, kNow));
}

void TestDrops::candidatesAreCleaned_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("json list") << R"(["wss://a.org","wss://b.org/x"])"
                               << QStringList{"wss://a.org", "wss://b.org/x"};
    QTest::newRow("sentence") << "try wss://a.org. Or wss://b.org; then wss://c.org,"
                              << QStringList{"wss://a.org", "wss://b.org", "wss://c.org"};
    QTest::newRow("comma list") << "wss://a.org,wss://b.org" << QStringList{"wss://a.org", "wss://b.org"};
    QTest::newRow("no host") << "wss://" << QStringList{};
    QTest::newRow("other schemes") << "ws://a.org https://b.org" << QStringList{};
}

void TestDrops::candidatesAreCleaned()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QStringList got;
    // findWssAddresses extracts candidates and cleanCandidate may turn one down, so only the
    // addresses that pass both are kept.
    for (const auto &c : findWssAddresses(text.toStdString()))
        if (auto ok = cleanCandidate(c))
            got << QString::fromStdString(*ok);
    QCOMPARE(got, expected);
}

void TestDrops::relayAddressShape_data()
{
    // Only wss with a host, an optional non-empty port and an optional path is valid. An
    // underscore in the host, quotes or angle brackets in the path, and user info before the host
    // are all invalid.
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("host") << "wss://relay.example.org" << true;
    QTest::newRow("port") << "wss://relay.example.org:7777" << true;
    QTest::newRow("path") << "wss://relay.example.org/inbox/1" << true;
    QTest::newRow("ws") << "ws://relay.example.org" << false;
    QTest::newRow("underscore host") << "wss://re_lay.org" << false;
    QTest::newRow("empty port") << "wss://relay.org:" << false;
    QTest::newRow("quote in path") << "wss://relay.org/a\"b" << false;
    QTest::newRow("angle in path") << "wss://relay.org/<x>" << false;
    QTest::newRow("user info") << "wss://u@relay.org" << false;
}

void TestDrops::relayAddressShape()
{
    QFETCH(QString, address);
    QFETCH(bool, valid);
    QCOMPARE(isDropRelayAddress(address.toStdString()), valid);
}

QTEST_GUILESS_MAIN(TestDrops)
#include "test_drops.moc"
