// vestrel-cli publish, query and subscribe against the test relay on 127.0.0.1.
#include "support/cli_runner.h"
#include "support/relay_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using vestrel::test::RelayFixture;
using vestrel::test::runCli;

// Runs the command-line client as a child process against two local test relays and checks its
// exit codes, its JSON on standard output and its messages on standard error. initTestCase must
// run first: it starts both relays and keeps the secret key printed by keygen in sec, which the
// publishing cases reuse. publishThenQuery writes through both relays and then reads them back
// together. subscribeStreamsEvents keeps one subscriber process open while events are published to
// relayB. refusals takes its rows from refusals_data and expects exit code 2 with a given text on
// standard error.
class RelayCliTest : public QObject {
    Q_OBJECT

    RelayFixture relayA;
    RelayFixture relayB;
    QString sec;

    // Both relay URLs joined by a comma and passed as one --relay argument, so a single publish or
    // query reaches both relays.
    QString relays() const { return relayA.url() + "," + relayB.url(); }

private slots:
    void initTestCase()
    {
        QVERIFY(relayA.start());
        QVERIFY(relayB.start());
        const auto keys = runCli({"keygen"});
        QCOMPARE(keys.exitCode, 0);
        sec = QJsonDocument::fromJson(keys.out).object()["sec"].toString();
    }

    void publishThenQuery()
    {
        const auto first =
            runCli({"publish", "--relay", relays(), "--sec", sec},
                   "{\"kind\":1,\"tags\":[[\"t\",\"cli\"]],\"content\":\"first\",\"created_at\":1700000000}");
        QCOMPARE(first.exitCode, 0);
        const auto out = QJsonDocument::fromJson(first.out).object();
        // accepted counts the relays that took the event: 2 here, because both were named.
        QCOMPARE(out["accepted"].toInt(), 2);
        // A 32-byte event id written as 64 hex characters.
        QCOMPARE(out["id"].toString().size(), 64);

        // An event signed elsewhere, published as it is.
        const auto signedEvent = runCli(
            {"sign", "--sec", sec},
            "{\"kind\":1,\"tags\":[[\"t\",\"cli\"]],\"content\":\"second\",\"created_at\":1700000100}");
        QCOMPARE(signedEvent.exitCode, 0);
        // With --signed the event on standard input is sent as it is, so no --sec is needed; only
        // relayA is named, so accepted is 1.
        const auto second = runCli({"publish", "--relay", relayA.url(), "--signed"}, signedEvent.out);
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(second.out).object()["accepted"].toInt(), 1);

        const auto query =
            runCli({"query", "--relay", relays(), "--wait", "2000"}, "{\"kinds\":[1],\"#t\":[\"cli\"]}");
        QCOMPARE(query.exitCode, 0);
        const auto events = QJsonDocument::fromJson(query.out).array();
        // The results of both relays are merged: "first" is stored on both and "second" only on
        // relayA, giving two events.
        QCOMPARE(events.size(), 2); // the first one is on both relays: once
        // Ordered by created_at descending: 1700000100 comes before 1700000000.
        QCOMPARE(events[0].toObject()["content"].toString(), QString("second")); // newest first
        QCOMPARE(events[1].toObject()["content"].toString(), QString("first"));
    }

    void subscribeStreamsEvents()
    {
        QProcess sub;
        // The subscriber reads its filter array from standard input and exits after the given
        // number of seconds.
        sub.start(VESTREL_CLI_PATH, {"subscribe", "--relay", relays(), "--seconds", "6"});
        QVERIFY(sub.waitForStarted());
        sub.write("[{\"kinds\":[1],\"#t\":[\"stream\"]}]");
        sub.closeWriteChannel();
        // Publish only once the subscription has reached the relay that receives the events.
        const auto subscribed = [this] {
            const QByteArray log = relayB.log();
            return log.contains("REQ") && log.contains("stream");
        };
        // Polls relayB's log for a REQ that mentions the tag, for up to 10 s; an event published
        // before that point may not reach the subscription.
        QTRY_VERIFY_WITH_TIMEOUT(subscribed(), 10000);
        for (const char *content : {"one", "two"}) {
            const auto r = runCli({"publish", "--relay", relayB.url(), "--sec", sec},
                                  QByteArray("{\"kind\":1,\"tags\":[[\"t\",\"stream\"]],\"content\":\"") +
                                      content + "\"}");
            QCOMPARE(r.exitCode, 0);
        }
        // Waits well past the six seconds of --seconds so that the process can finish on its own
        // and report its exit code.
        QVERIFY(sub.waitForFinished(15000));
        QCOMPARE(sub.exitCode(), 0);
        // One JSON event per output line, in the order the events were published.
        const auto lines = sub.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(QJsonDocument::fromJson(lines[0]).object()["content"].toString(), QString("one"));
        QCOMPARE(QJsonDocument::fromJson(lines[1]).object()["content"].toString(), QString("two"));
    }

    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("error");
        QTest::newRow("public ws") << QStringList{"query", "--relay", "ws://relay.example"}
                                   << QByteArray("{}")
                                   << "Adresse refusée : un relais sur Internet doit commencer par wss://";
        QTest::newRow("no relay") << QStringList{"query"} << QByteArray("{}") << "--relay";
        QTest::newRow("bad filter") << QStringList{"query", "--relay", "ws://127.0.0.1:1"}
                                    << QByteArray("{\"kinds\":\"x\"}") << "malformed filter";
        // Shaped like a signed event, but its id, pubkey and sig are "00", so it cannot be a valid
        // signed event.
        QTest::newRow("forged event") << QStringList{"publish", "--relay", "ws://127.0.0.1:1", "--signed"}
                                      << QByteArray("{\"id\":\"00\",\"pubkey\":\"00\",\"created_at\":1,"
                                                    "\"kind\":1,\"tags\":[],\"content\":\"\",\"sig\":\"00\"}")
                                      << "invalid signed event";
        // Nested a hundred thousand levels: refused before anything walks it.
        const QByteArray deep =
            QByteArray("{\"kinds\":[1],\"x\":") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
        // Subscribe and query must both refuse the same deeply nested input with the same message.
        QTest::newRow("deep filter, subscribe")
            << QStringList{"subscribe", "--relay", "ws://127.0.0.1:1", "--seconds", "1"} << deep
            << "malformed JSON on standard input";
        QTest::newRow("deep filter, query") << QStringList{"query", "--relay", "ws://127.0.0.1:1"} << deep
                                            << "malformed JSON on standard input";
    }

    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QString, error);
        const auto r = runCli(args, input);
        // Every refusal exits with code 2; on failure, QVERIFY2 prints the captured standard
        // error.
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(QString::fromUtf8(r.err).contains(error), r.err.constData());
    }
};

QTEST_GUILESS_MAIN(RelayCliTest)
#include "test_relay_cli.moc"
