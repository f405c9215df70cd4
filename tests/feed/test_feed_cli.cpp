// The feed from the command line, between two profiles through the fixture relay on 127.0.0.1:
// a note published by one is read in the other's feed and as a thread.
#include "client/nostr/nip19.h"
#include "support/cli_runner.h"
#include "support/relay_fixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

using vestrel::test::runCli;

// Two profiles share one fixture relay for the whole run: the writer publishes, the reader reads,
// and each has its own data folder, initialised once in initTestCase.
class TestFeedCli : public QObject {
    Q_OBJECT

    vestrel::test::RelayFixture m_relay;
    QTemporaryDir m_writer, m_reader;
    std::string m_writerNpub;

    // Every command starts with the profile's data folder and the fixture's relay URL, so each CLI
    // run works on that profile and talks only to the fixture.
    QStringList args(const QTemporaryDir &dir, QStringList rest) const
    {
        return QStringList{"--data", dir.path(), "--relay", m_relay.url()} + rest;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_relay.start());
        for (const QTemporaryDir *dir : {&m_writer, &m_reader}) {
            const auto made = runCli({"--data", dir->path(), "init"});
            QCOMPARE(made.exitCode, 0);
            // Only the writer's npub is kept, taken from the JSON that init prints, to check the
            // shortened author column of the reader's feed.
            if (dir == &m_writer)
                m_writerNpub = nlohmann::json::parse(made.out.toStdString())["npub"].get<std::string>();
        }
    }

    void postReadAndThread()
    {
        // The tab and newline in the note check that the feed prints them as single spaces, as the
        // third column compared below shows.
        const auto posted =
            runCli(args(m_writer, {"feed", "post", "Bonjour\tle fil\nde Vestrel"}), {}, 60000);
        QVERIFY2(posted.exitCode == 0, posted.err.constData());
        const QString id = QString::fromUtf8(posted.out).trimmed();
        QCOMPARE(id.size(), 64);
        // A stranger's note with its proof of work passes the reader's gate.
        const auto read = runCli(args(m_reader, {"feed", "--seconds", "3"}), {}, 60000);
        QVERIFY2(read.exitCode == 0, read.err.constData());
        const QStringList lines = QString::fromUtf8(read.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        // A feed line has three tab-separated columns: a UTC time ending in Z, the author's npub
        // shortened around an ellipsis, and the content.
        const QStringList cells = lines.first().split('\t');
        QCOMPARE(cells.size(), 3);
        QVERIFY(cells[0].endsWith('Z'));
        // The short form keeps the start and the end of the npub, so the part before the ellipsis
        // must begin the full npub and the part after it must end it.
        QVERIFY(QString::fromStdString(m_writerNpub).startsWith(cells[1].section(QStringLiteral("…"), 0, 0)));
        QVERIFY(QString::fromStdString(m_writerNpub).endsWith(cells[1].section(QStringLiteral("…"), 1)));
        QCOMPARE(cells[2], QStringLiteral("Bonjour le fil de Vestrel"));

        const auto thread = runCli(args(m_reader, {"feed", "thread", id}), {}, 60000);
        QVERIFY2(thread.exitCode == 0, thread.err.constData());
        // A thread whose root has no replies prints only the root, in the same line format as the
        // feed.
        QCOMPARE(QString::fromUtf8(thread.out).trimmed(), lines.first());
    }

    void badArgumentsAreRefused_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("short id") << QStringList{"feed", "thread", "abc"};
        QTest::newRow("64 characters that are not hex") << QStringList{"feed", "thread", QString(64, 'z')};
        QTest::newRow("blank note") << QStringList{"feed", "post", "  "};
        QTest::newRow("seconds") << QStringList{"feed", "--seconds", "soon"};
    }
    void badArgumentsAreRefused()
    {
        QFETCH(QStringList, command);
        // Each bad row must end with exit code 2, not with 0 or any other failure code.
        QCOMPARE(runCli(args(m_reader, command)).exitCode, 2);
    }
};

QTEST_GUILESS_MAIN(TestFeedCli)
#include "test_feed_cli.moc"
