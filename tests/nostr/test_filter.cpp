// Filter matching and the HTTP answer parsing: pure functions.
#include "client/nostr/filter.h"
#include "client/relays/http_transport.h"
#include "relays/relay_test_util.h"

#include <QtTest>

using namespace vestrel;
using namespace vestrel::nostr;
using namespace vestrel::relays;
using nlohmann::json;

class FilterTest : public QObject {
    Q_OBJECT
private slots:
    // AUTHOR and ID in a row are replaced in matches() by the event's real pubkey and id before
    // parsing.
    void matches_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("expected");
        // The event: kind 1, created_at 1000, tags t=nostr, p=<hex of 'b'>.
        QTest::newRow("empty filter") << "{}" << true;
        QTest::newRow("kind in list") << "{\"kinds\":[0,1]}" << true;
        QTest::newRow("kind not in list") << "{\"kinds\":[7]}" << false;
        QTest::newRow("author") << "{\"authors\":[\"AUTHOR\"]}" << true;
        QTest::newRow("other author") << "{\"authors\":[\"00\"]}" << false;
        QTest::newRow("id") << "{\"ids\":[\"ID\"]}" << true;
        QTest::newRow("other id") << "{\"ids\":[\"ff\"]}" << false;
        QTest::newRow("tag value") << "{\"#t\":[\"x\",\"nostr\"]}" << true;
        QTest::newRow("tag value missing") << "{\"#t\":[\"other\"]}" << false;
        // Tag conditions combine with AND: t matches but p does not, so the filter fails.
        QTest::newRow("every tag list must hold") << "{\"#t\":[\"nostr\"],\"#p\":[\"zz\"]}" << false;
        // The value nostr exists only under tag t, so a condition on tag e fails.
        QTest::newRow("tag name absent") << "{\"#e\":[\"nostr\"]}" << false;
        // since and until are inclusive: created_at 1000 passes since 1000 and until 1000 but
        // fails since 1001 and until 999.
        QTest::newRow("since equal") << "{\"since\":1000}" << true;
        QTest::newRow("since after") << "{\"since\":1001}" << false;
        QTest::newRow("until equal") << "{\"until\":1000}" << true;
        QTest::newRow("until before") << "{\"until\":999}" << false;
        // limit and search leave matching of a single event unchanged, even with limit 0.
        QTest::newRow("limit and search ignored") << "{\"limit\":0,\"search\":\"zzz\"}" << true;
    }

    void matches()
    {
        QFETCH(QString, filter);
        QFETCH(bool, expected);
        const Event e = test::note("hello", 1000, {{"t", "nostr"}, {"p", std::string(64, 'b')}});
        std::string text = filter.toStdString();
        // Only the first occurrence of each token is replaced, which is enough since each row uses
        // a token at most once.
        for (auto [from, to] : {std::pair<std::string, std::string>{"AUTHOR", e.pubkey}, {"ID", e.id}})
            if (auto at = text.find(from); at != std::string::npos)
                text.replace(at, from.size(), to);
        const auto f = filterFromJson(json::parse(text));
        QVERIFY(f.has_value());
        QCOMPARE(matchFilter(*f, e), expected);
    }

    void anyFilterOfAList()
    {
        const Event e = test::note("x", 5);
        Filter no, yes;
        no.kinds = std::vector<int>{7};
        yes.since = 1;
        // matchFilters is an OR over the list: no fails on kind 7, while yes, with only since 1,
        // matches the event at created_at 5.
        QVERIFY(!matchFilters({no}, e));
        QVERIFY(matchFilters({no, yes}, e));
    }

    void jsonRoundTrip()
    {
        const auto j = json::parse("{\"ids\":[\"a\"],\"authors\":[\"b\"],\"kinds\":[1,7],\"#t\":[\"x\"],"
                                   "\"since\":3,\"until\":9,\"limit\":20,\"search\":\"hi\"}");
        const auto f = filterFromJson(j);
        QVERIFY(f.has_value());
        // Parsing the dump again compares JSON values, so key order in filterToJson output does
        // not matter.
        QCOMPARE(json::parse(filterToJson(*f).dump()), j);
    }

    void malformedFilters_data()
    {
        QTest::addColumn<QString>("text");
        // Each row is valid JSON with the wrong shape or types, so filterFromJson must return
        // nullopt.
        QTest::newRow("not an object") << "[1]";
        QTest::newRow("kinds of strings") << "{\"kinds\":[\"1\"]}";
        QTest::newRow("authors not a list") << "{\"authors\":\"abc\"}";
        QTest::newRow("tag list of numbers") << "{\"#t\":[1]}";
        QTest::newRow("since as text") << "{\"since\":\"5\"}";
    }

    void malformedFilters()
    {
        QFETCH(QString, text);
        QVERIFY(!filterFromJson(json::parse(text.toStdString())).has_value());
    }

    void httpAddress_data()
    {
        QTest::addColumn<QString>("relay");
        QTest::addColumn<QString>("http");
        // httpAddress maps wss to https and ws to http, keeping host, port and path as they are.
        QTest::newRow("wss") << "wss://relay.example/path"
                             << "https://relay.example/path";
        QTest::newRow("ws") << "ws://127.0.0.1:7000"
                            << "http://127.0.0.1:7000";
    }

    void httpAddress()
    {
        QFETCH(QString, relay);
        QFETCH(QString, http);
        QCOMPARE(QString::fromStdString(HttpTransport::httpAddress(relay.toStdString())), http);
    }

    void httpQueryBody()
    {
        const Event a = test::note("a", 10);
        const Event b = test::note("b", 11);
        // forged has its content changed after signing and its verified flag cleared, so it has to
        // be checked afresh.
        Event forged = test::note("c", 12);
        forged.content = "changed";
        forged.verified.reset();
        const std::string ja = eventToJsonText(a), jb = eventToJsonText(b), jf = eventToJsonText(forged);
        // NDJSON with relay messages, a bare event, a repeat, a forgery and noise.
        const std::string ndjson = "[\"EVENT\",\"vestrel-http\"," + ja + "]\n\n" + jb + "\n" +
                                   "[\"EVENT\",\"x\"," + ja + "]\n" + jf +
                                   "\nnot json\n[\"EOSE\",\"vestrel-http\"]\n";
        const auto events = HttpTransport::parseQueryBody(QByteArray::fromStdString(ndjson));
        // Only a and b are kept, in first-seen order: the repeat of a under another subscription,
        // the altered event, the blank line, the non-JSON line and EOSE are all dropped.
        QCOMPARE(events.size(), size_t(2));
        QCOMPARE(events[0].id, a.id);
        QCOMPARE(events[1].id, b.id);
        // One value on one line (or spread over several) is parsed whole.
        QCOMPARE(HttpTransport::parseQueryBody(QByteArray::fromStdString(ja)).size(), size_t(1));
        // An event without sig is not kept.
        QVERIFY(HttpTransport::parseQueryBody("{\"id\":\"ab\",\"kind\":1,\"pubkey\":\"cd\"}").empty());
    }

    void httpAcceptance_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        // Per the rows: 2xx with an empty body or an OK status body is accepted, 202 with other
        // text is not, 500 never is, and an OK array's boolean decides even under status 200.
        QTest::newRow("200 empty") << 200 << QByteArray() << true;
        QTest::newRow("202 with ok") << 202 << QByteArray("{\"status\":\"OK\"}") << true;
        QTest::newRow("202 without") << 202 << QByteArray("queued") << false;
        QTest::newRow("500 ok") << 500 << QByteArray("ok") << false;
        QTest::newRow("OK true") << 200 << QByteArray("[\"OK\",\"ab\",true,\"\"]") << true;
        // A refusal sent with status 200 stays a refusal.
        QTest::newRow("OK false with 200")
            << 200 << QByteArray("[\"OK\",\"ab\",false,\"blocked: spam\"]") << false;
    }

    void httpAcceptance()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        QCOMPARE(HttpTransport::isAcceptance(status, body), accepted);
    }
};

QTEST_GUILESS_MAIN(FilterTest)
#include "test_filter.moc"
