// The preferences store: defaults, guarded reads and writes, defensive JSON.
#include "client/store/data_folder.h"
#include "client/store/database.h"
#include "client/store/preference_keys.h"
#include "client/store/preferences.h"

#include <SQLiteCpp/Database.h>

#include <QTemporaryDir>
#include <QTest>

#include "support/json_compare.h"

#include <functional>
#include <map>

using namespace vestrel::store;
using nlohmann::json;

namespace {

// Every reader of the key table, rendered as text for comparison.
const std::map<std::string, std::function<std::string(const Preferences &)>> &keyReaders()
{
    using namespace prefs;
    // Renders a boolean reader's result as the text kDefaults uses.
    auto b = [](bool v) { return std::string(v ? "true" : "false"); };
    // Renders an optional reader's result, with "<absent>" for no value.
    auto o = [](const std::optional<std::string> &v) { return v.value_or("<absent>"); };
    // Built once on first use; the lambdas capture the b and o helpers by copy, so they stay valid
    // after this call returns.
    static const std::map<std::string, std::function<std::string(const Preferences &)>> table = {
        {kGhost, [=](const Preferences &p) { return b(ghost(p)); }},
        {kPeerRelays, [](const Preferences &p) { return peerRelays(p).dump(); }},
        {kRelayShared, [](const Preferences &p) { return relayShared(p).dump(); }},
        {kTurn, [](const Preferences &p) { return turn(p).dump(); }},
        {kMediaMode, [](const Preferences &p) { return mediaMode(p); }},
        {kMediaServers, [](const Preferences &p) { return mediaServers(p).dump(); }},
        {kSfx, [=](const Preferences &p) { return b(sfx(p)); }},
        {kLockDelay, [](const Preferences &p) { return std::to_string(lockDelay(p)); }},
        {kPinShort, [=](const Preferences &p) { return b(pinShort(p)); }},
        {kNsfw, [](const Preferences &p) { return nsfw(p); }},
        {kScan, [=](const Preferences &p) { return b(scan(p)); }},
        {kBlurStrangers, [=](const Preferences &p) { return b(blurStrangers(p)); }},
        {kModerators, [](const Preferences &p) { return moderators(p).dump(); }},
        {kMediaVerdicts, [](const Preferences &p) { return mediaVerdicts(p).dump(); }},
        {kFeedSeen, [](const Preferences &p) { return std::to_string(feedSeen(p)); }},
        {kUpdateAutoCheck, [=](const Preferences &p) { return b(updateAutoCheck(p)); }},
        {kLang, [=](const Preferences &p) { return o(lang(p)); }},
        {kTheme, [=](const Preferences &p) { return o(theme(p)); }},
        {kStyle, [](const Preferences &p) { return style(p); }},
        {kAccent, [=](const Preferences &p) { return o(accent(p)); }},
        {kBoot, [](const Preferences &p) { return boot(p) ? boot(p)->dump() : std::string("<absent>"); }},
        {kRailCompact, [=](const Preferences &p) { return b(railCompact(p)); }},
        {kContextCollapsed, [=](const Preferences &p) { return b(contextCollapsed(p)); }},
        {kIosHint, [=](const Preferences &p) { return b(iosHint(p)); }},
    };
    return table;
}

// The text each reader must give when nothing usable is stored; everyKeyHasItsDefault checks that
// its keys are exactly those of keyReaders.
const std::map<std::string, std::string> kDefaults = {
    {"vestrel.ghost", "false"},
    {"vestrel.peerRelays", "{}"},
    {"vestrel.relayShared", "{}"},
    {"vestrel.turn", "{}"},
    {"vestrel.mediaMode", "fast"},
    {"vestrel.mediaServers", "[]"},
    {"vestrel.sfx", "true"},
    {"vestrel.lockDelay", "300"},
    {"vestrel.pin.short", "false"},
    {"vestrel.nsfw", "hide"},
    {"vestrel.scan", "true"},
    {"vestrel.blurStrangers", "true"},
    {"vestrel.moderators", "[]"},
    {"vestrel.mediaVerdicts.v1", "{}"},
    {"vestrel.feed.seen", "0"},
    {"vestrel.update.autoCheck", "false"},
    {"vestrel.lang", "<absent>"},
    {"vestrel.theme", "<absent>"},
    {"vestrel.style", "lueur"},
    {"vestrel.accent", "<absent>"},
    {"vestrel.boot", "<absent>"},
    {"vestrel.railCompact", "false"},
    {"vestrel.contextCollapsed", "false"},
    {"vestrel.iosHint", "false"},
};

} // namespace

class TestPreferences : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // A fresh store and a store with no database must give the same defaults for every key.
    void everyKeyHasItsDefault()
    {
        Database db(databasePath(m_dir.path() + "/defaults"));
        Preferences stored(&db);
        // With no database behind it, reads fall back to defaults, set returns false and get
        // returns nothing.
        Preferences unavailable(nullptr);
        // Equal sizes plus an at() lookup for each reader key, which would throw on a missing key,
        // prove the two tables hold the same keys.
        QCOMPARE(keyReaders().size(), kDefaults.size());
        for (const auto &[key, read] : keyReaders()) {
            QCOMPARE(read(stored), kDefaults.at(key));
            QCOMPARE(read(unavailable), kDefaults.at(key));
        }
        QVERIFY(!unavailable.set("vestrel.theme", "dark"));
        QVERIFY(!unavailable.get("vestrel.theme"));
    }

    // Each row stores raw text under a key and gives how that key's reader must render it.
    void readers_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // Only "1" turns ghost on; "yes" reads as false.
        QTest::newRow("ghost on") << "vestrel.ghost"
                                  << "1"
                                  << "true";
        QTest::newRow("ghost other") << "vestrel.ghost"
                                     << "yes"
                                     << "false";
        // 60 and 0 are kept, but 61 falls back to 300 although it parses as a number, and so do
        // text and negative values.
        QTest::newRow("lock delay allowed") << "vestrel.lockDelay"
                                            << "60"
                                            << "60";
        QTest::newRow("lock delay zero") << "vestrel.lockDelay"
                                         << "0"
                                         << "0";
        QTest::newRow("lock delay not allowed") << "vestrel.lockDelay"
                                                << "61"
                                                << "300";
        QTest::newRow("lock delay not a number") << "vestrel.lockDelay"
                                                 << "soon"
                                                 << "300";
        QTest::newRow("lock delay negative") << "vestrel.lockDelay"
                                             << "-60"
                                             << "300";
        QTest::newRow("style known") << "vestrel.style"
                                     << "durnove"
                                     << "durnove";
        // An unknown style falls back to "lueur".
        QTest::newRow("style unknown") << "vestrel.style"
                                       << "neon"
                                       << "lueur";
        // Accents are lower-cased on read, and need a '#' followed by exactly six hex digits: five
        // digits, a 'g' or a missing '#' each give "<absent>".
        QTest::newRow("accent") << "vestrel.accent"
                                << "#A1b2C3"
                                << "#a1b2c3";
        QTest::newRow("accent too short") << "vestrel.accent"
                                          << "#abcde"
                                          << "<absent>";
        QTest::newRow("accent not hex") << "vestrel.accent"
                                        << "#abcdeg"
                                        << "<absent>";
        QTest::newRow("accent without hash") << "vestrel.accent"
                                             << "abcdef1"
                                             << "<absent>";
        QTest::newRow("theme") << "vestrel.theme"
                               << "dark"
                               << "dark";
        // An unknown theme reads as absent, not as a default theme.
        QTest::newRow("theme unknown") << "vestrel.theme"
                                       << "blue"
                                       << "<absent>";
        // Only "0" turns sfx off, so the text "false" still reads as true; for scan, "off" reads
        // as false.
        QTest::newRow("sfx off") << "vestrel.sfx"
                                 << "0"
                                 << "false";
        QTest::newRow("sfx anything else") << "vestrel.sfx"
                                           << "false"
                                           << "true";
        QTest::newRow("scan off") << "vestrel.scan"
                                  << "off"
                                  << "false";
        QTest::newRow("nsfw blur") << "vestrel.nsfw"
                                   << "blur"
                                   << "blur";
        QTest::newRow("nsfw unknown") << "vestrel.nsfw"
                                      << "maybe"
                                      << "hide";
        QTest::newRow("media mode private") << "vestrel.mediaMode"
                                            << "private"
                                            << "private";
        QTest::newRow("feed seen") << "vestrel.feed.seen"
                                   << "1700000000"
                                   << "1700000000";
        // "12abc" reads as 0, so a leading number followed by other text is not accepted.
        QTest::newRow("feed seen garbage") << "vestrel.feed.seen"
                                           << "12abc"
                                           << "0";
        QTest::newRow("object") << "vestrel.turn"
                                << R"({"forceRelay":true})"
                                << R"({"forceRelay":true})";
        // JSON that fails to parse, or that parses to the wrong kind of value, gives the default;
        // an array must also hold only strings, so [1] gives [].
        QTest::newRow("object does not parse") << "vestrel.peerRelays"
                                               << "{bad"
                                               << "{}";
        QTest::newRow("object of wrong shape") << "vestrel.peerRelays"
                                               << "[1,2]"
                                               << "{}";
        QTest::newRow("array") << "vestrel.mediaServers"
                               << R"(["https://m.example"])"
                               << R"(["https://m.example"])";
        QTest::newRow("array of wrong shape") << "vestrel.mediaServers"
                                              << R"({"a":1})"
                                              << "[]";
        QTest::newRow("array of wrong elements") << "vestrel.mediaServers"
                                                 << "[1]"
                                                 << "[]";
        // Sixty-four hex characters are kept, while "zz" empties the list.
        QTest::newRow("moderators") << "vestrel.moderators" << QString("[\"%1\"]").arg(QString(64, 'a'))
                                    << QString("[\"%1\"]").arg(QString(64, 'a'));
        QTest::newRow("moderators not hex") << "vestrel.moderators"
                                            << R"(["zz"])"
                                            << "[]";
        QTest::newRow("boot") << "vestrel.boot"
                              << R"({"style":"aero","vars":{}})"
                              << R"({"style":"aero","vars":{}})";
        // A boot value without "vars" reads as absent, as does text that fails to parse.
        QTest::newRow("boot without vars") << "vestrel.boot"
                                           << R"({"style":"aero"})"
                                           << "<absent>";
        QTest::newRow("boot does not parse") << "vestrel.boot"
                                             << "{"
                                             << "<absent>";
        QTest::newRow("rail compact") << "vestrel.railCompact"
                                      << "1"
                                      << "true";
    }

    // Stores the raw text, checks the reader, then removes the key and checks that the reader is
    // back to its default.
    void readers()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        Database db(databasePath(m_dir.path() + "/readers"));
        Preferences p(&db);
        QVERIFY(p.set(key.toStdString(), stored.toStdString()));
        QCOMPARE(QString::fromStdString(keyReaders().at(key.toStdString())(p)), expected);
        QVERIFY(p.remove(key.toStdString()));
        QCOMPARE(QString::fromStdString(keyReaders().at(key.toStdString())(p)),
                 QString::fromStdString(kDefaults.at(key.toStdString())));
    }

    // Keys must start with "vestrel." and go on after it: "theme" and the bare prefix are refused
    // on write and read.
    void keysOutsideThePrefixAreDropped()
    {
        Database db(databasePath(m_dir.path() + "/prefix"));
        Preferences p(&db);
        QVERIFY(!p.set("theme", "dark"));
        QVERIFY(!p.set("vestrel.", "x"));
        QVERIFY(!p.get("theme"));
        QVERIFY(p.setJson("vestrel.mediaVerdicts.v1", {{"k", "ok"}}));
        QCOMPARE_JSON(prefs::mediaVerdicts(p), json({{"k", "ok"}}));
    }

    // The first scope writes each former key plus a current one and closes the file when db goes
    // out of scope; once the file is reopened and the new Preferences is built, the former keys
    // are gone and "vestrel.lang" keeps "fr".
    void formerKeysAreRemovedAtStart()
    {
        const QString folder = m_dir.path() + "/former";
        {
            Database db(databasePath(folder));
            Preferences p(&db);
            for (const char *key : prefs::kFormerKeys)
                QVERIFY(p.set(key, "1"));
            QVERIFY(p.set("vestrel.lang", "fr"));
        }
        Database db(databasePath(folder));
        Preferences p(&db);
        for (const char *key : prefs::kFormerKeys)
            QVERIFY(!p.get(key));
        QCOMPARE(p.get("vestrel.lang", ""), std::string("fr"));
    }

    // Dropping the table makes every later statement fail: the reader returns the default 300
    // instead of the stored 60, and set and remove return false.
    void failingStoreYieldsDefaultsAndDropsWrites()
    {
        Database db(databasePath(m_dir.path() + "/failing"));
        Preferences p(&db);
        QVERIFY(p.set("vestrel.lockDelay", "60"));
        db.connection().exec("DROP TABLE preferences");
        QCOMPARE(prefs::lockDelay(p), 300);
        QVERIFY(!p.set("vestrel.lockDelay", "900"));
        QVERIFY(!p.remove("vestrel.lockDelay"));
    }
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "test_preferences.moc"
