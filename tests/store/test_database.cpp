// The database file: creation, meta values, versions, wipe, files that cannot be opened,
// the data folder and the db-stats command.
#include "client/store/data_folder.h"
#include "client/store/database.h"
#include "client/store/preferences.h"
#include "client/store/schema.h"
#include "client/store/store_error.h"
#include "support/cli_runner.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include "support/json_compare.h"

#include <sys/stat.h>

using namespace vestrel;
using namespace vestrel::store;
using nlohmann::json;

// Exercises the store's database layer through its public calls and through the bytes it leaves on
// disk: creating a fresh file, round-tripping meta values of every JSON kind, nested transactions,
// wiping local state, refusing files that cannot be opened, upgrading a version 1 file, owner-only
// permissions, resolving the data folder and the db-stats command run as a separate process. Each
// test works in its own temporary directory, so no test sees another's files. dataFolderResolution
// changes the process environment and puts back VESTREL_DATA_DIR if it was set. The metatype
// declaration lets json serve as a column type in the data-driven tests.
Q_DECLARE_METATYPE(json)

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty one look
// alike; the -wal check in unopenableFileIsLeftUntouched tests existence separately for that
// reason.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Masks with 0777 so only permission bits are compared, leaving out file-type bits; a failed stat
// yields 0, which can never equal an expected 0600 or 0700.
unsigned modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return unsigned(st.st_mode & 0777);
}

// Builds a json binary value rather than an array of numbers, so the round-trip tests can check
// that bytes come back as bytes.
json bytesJson(std::initializer_list<uint8_t> b)
{
    return json::binary(std::vector<uint8_t>(b));
}

} // namespace

class TestDatabase : public QObject {
    Q_OBJECT

private slots:
    // A fresh file must appear at <folder>/client/vestrel.sqlite at schema version 7, in WAL mode
    // with secure_delete on, with exactly 13 tables, all empty; comparing the name list also fixes
    // the order in which tableCounts reports them.
    void createsFileAtCurrentVersion()
    {
        QTemporaryDir dir;
        Database db(databasePath(dir.path()));
        QVERIFY(QFile::exists(dir.path() + "/client/vestrel.sqlite"));
        QCOMPARE(db.userVersion(), 7);
        QCOMPARE(QString::fromStdString(db.connection().execAndGet("PRAGMA journal_mode").getString()),
                 QStringLiteral("wal"));
        QCOMPARE(db.connection().execAndGet("PRAGMA secure_delete").getInt(), 1);
        const auto counts = db.tableCounts();
        QCOMPARE(counts.size(), size_t(13));
        QStringList names;
        for (const auto &[name, n] : counts) {
            names << QString::fromStdString(name);
            QCOMPARE(n, int64_t(0));
        }
        QCOMPARE(names, QStringList({"events", "profiles", "media_chunks", "outbox_queue", "relay_routes",
                                     "mute_rules", "meta", "vault", "keys", "direct_messages",
                                     "media_manifests", "groups", "invites"}));
    }

    // One row per value kind the meta store must preserve; the last two rows put binary values
    // inside an object and an array to check that nesting does not turn bytes into something else.
    void metaValuesRoundTrip_data()
    {
        QTest::addColumn<json>("value");
        QTest::newRow("null") << json(nullptr);
        QTest::newRow("true") << json(true);
        QTest::newRow("false") << json(false);
        // 1700000000123 is beyond the 32-bit range, so this row catches an integer being cut down
        // on the way through.
        QTest::newRow("integer") << json(1700000000123LL);
        QTest::newRow("negative") << json(-5);
        QTest::newRow("float") << json(0.25);
        QTest::newRow("string") << json("démarrage ✓");
        QTest::newRow("empty string") << json("");
        QTest::newRow("array") << json::parse(R"(["a", 1, null, [true]])");
        QTest::newRow("object") << json::parse(R"({"hash":"ab","at":3,"nested":{"x":[]}})");
        QTest::newRow("bytes") << bytesJson({0, 1, 2, 255, 0});
        QTest::newRow("empty bytes") << json::binary({});
        json sealed = json::object();
        sealed["s"] = 1;
        sealed["data"] = bytesJson({9, 8, 7});
        sealed["iv"] = bytesJson({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        QTest::newRow("object with bytes") << sealed;
        QTest::newRow("array of bytes") << json::array({bytesJson({1}), "1", json::array({1})});
    }

    // Checks the value once on the open connection and again after reopening, so the encoding
    // written to the file is tested and not just the first read; a lost key would return
    // "fallback" and fail the comparison.
    void metaValuesRoundTrip()
    {
        QFETCH(json, value);
        QTemporaryDir dir;
        {
            Database db(databasePath(dir.path()));
            db.setMeta("some.key", value);
            QCOMPARE_JSON(db.getMeta("some.key", "fallback"), value);
        }
        // And after reopening the file.
        Database db(databasePath(dir.path()));
        const json back = db.getMeta("some.key", "fallback");
        QCOMPARE_JSON(back, value);
        // Same kind of value: bytes stay bytes, strings stay strings, numbers keep their form.
        QCOMPARE(back.is_binary(), value.is_binary());
        QCOMPARE(back.is_string(), value.is_string());
        QCOMPARE(back.is_number_float(), value.is_number_float());
    }

    // A missing key yields the caller's fallback, but a key stored as null yields null, not the
    // fallback: storing null differs from storing nothing. A second setMeta overwrites the first,
    // and removeMeta brings the fallback back.
    void metaMissingYieldsFallback()
    {
        QTemporaryDir dir;
        Database db(databasePath(dir.path()));
        QCOMPARE_JSON(db.getMeta("pin.fails", 0), json(0));
        QCOMPARE_JSON(db.getMeta("follows", json::array()), json::array());
        db.setMeta("pin.duress-hash", nullptr);
        QCOMPARE_JSON(db.getMeta("pin.duress-hash", "fallback"), json(nullptr));
        db.setMeta("pin.fails", 2);
        db.setMeta("pin.fails", 3);
        QCOMPARE_JSON(db.getMeta("pin.fails", 0), json(3));
        db.removeMeta("pin.fails");
        QCOMPARE_JSON(db.getMeta("pin.fails", 0), json(0));
    }

    // An exception leaving the outer block undoes both the outer write and the inner block's
    // write, even though the inner block finished without error.
    void transactionRollsBackOnError()
    {
        QTemporaryDir dir;
        Database db(databasePath(dir.path()));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, db.transaction([&] {
            db.setMeta("a", 1);
            db.transaction([&] { db.setMeta("b", 2); });
            throw std::runtime_error("stop");
        }));
        QCOMPARE_JSON(db.getMeta("a", "none"), json("none"));
        QCOMPARE_JSON(db.getMeta("b", "none"), json("none"));
        // An inner failure caught inside keeps the outer writes.
        db.transaction([&] {
            db.setMeta("a", 1);
            // The inner block's exception is caught inside the outer one, so only the inner write
            // "b" is rolled back and the outer commit keeps "a" = 1.
            try {
                db.transaction([&] {
                    db.setMeta("b", 2);
                    throw std::runtime_error("inner");
                });
            } catch (const std::runtime_error &) {
            }
        });
        QCOMPARE_JSON(db.getMeta("a", "none"), json(1));
        QCOMPARE_JSON(db.getMeta("b", "none"), json("none"));
    }

    // Seeds every table with rows carrying a marker string, wipes, then checks row counts, indexed
    // lookups, preferences and the raw file bytes.
    void wipeEmptiesTablesKeepsPreferencesLeavesNoTrace()
    {
        QTemporaryDir dir;
        const QString path = databasePath(dir.path());
        const std::string marker = "QUETZALMARKER";
        const std::string hex64 = std::string(64, 'a');
        Database db(path);
        Preferences prefs(&db);
        QVERIFY(prefs.set("vestrel.theme", "dark"));
        // Writes 300 rows each to events, direct messages and groups, so the wipe has many rows to
        // clear rather than a handful.
        for (int i = 0; i < 300; ++i) {
            const std::string n = std::to_string(i);
            // The id is 60 'a' characters plus a number from 1000 to 1299, giving 300 distinct
            // 64-character ids.
            EventRecord e{hex64.substr(0, 60) + std::to_string(1000 + i),
                          hex64,
                          1700000000 + i,
                          1,
                          {{"t", marker}},
                          marker + n,
                          "sig",
                          1.5,
                          1};
            db.events().put(e);
            db.directMessages().put({.id = "dm" + n, .peer = hex64, .type = "text", .text = marker + n});
            db.groups().put({.id = "g:" + n, .gid = n, .name = marker, .members = {marker}});
        }
        db.setMeta("follows", json::array({marker}));
        db.profiles().put({.pubkey = hex64, .name = marker});
        db.mediaChunks().put({.id = "h:0", .hash = "h", .bytes = toBytes(marker)});
        db.outboxQueue().put({.id = hex64, .created_at = 1});
        db.relayRoutes().put({.pubkey = hex64, .read_relays = {"wss://" + marker}});
        db.muteRules().put({.target_id = hex64, .type = "pubkey", .reason = marker, .source_list = "local"});
        db.vault().put({.id = "nsec", .data = toBytes(marker), .iv = Bytes(12, 1)});
        db.keys().put({.id = "master", .key = json::binary(toBytes(marker))});
        db.mediaManifests().put({.hash = marker, .total = 1});
        db.invites().put({.secret = marker, .gid = "1", .name = marker});

        db.wipeLocalState();

        for (const auto &[name, n] : db.tableCounts())
            QVERIFY2(n == 0, name.c_str());
        // Lookups through where() on tags and members must find nothing, so the indexes behind
        // them cannot keep entries for wiped rows.
        QCOMPARE(db.events().where("tags", json::array({"t", marker})).size(), size_t(0));
        QCOMPARE(db.groups().where("members", marker).size(), size_t(0));
        // Preferences are not among the wiped tables: the theme set before the wipe is still
        // there.
        QCOMPARE(prefs.get("vestrel.theme").value_or(""), std::string("dark"));
        // Neither the file nor its journal still holds the rows.
        const QByteArray raw = fileBytes(path) + fileBytes(path + "-wal");
        QVERIFY(!raw.isEmpty());
        QVERIFY(!raw.contains(QByteArray::fromStdString(marker)));
        // And the database stays usable; a wipe of an empty database succeeds.
        db.wipeLocalState();
        db.setMeta("pubkey", hex64);
        QCOMPARE_JSON(db.getMeta("pubkey"), json(hex64));
    }

    // Five ways a file can fail to open; each must raise DatabaseOpenError and leave the file as
    // it was.
    void unopenableFileIsLeftUntouched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("not a database") << "garbage";
        QTest::newRow("cut to nothing") << "empty";
        QTest::newRow("damaged catalogue") << "damaged";
        QTest::newRow("newer version") << "newer";
        QTest::newRow("locked by another connection") << "locked";
    }

    void unopenableFileIsLeftUntouched()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = databasePath(dir.path());
        QVERIFY(QDir().mkpath(dir.path() + "/client"));
        std::unique_ptr<SQLite::Database> holder;
        // "garbage" is 8192 bytes of 'x' and "empty" is a zero-length file; the other kinds start
        // from a real database holding a table and a row the store knows nothing about.
        if (kind == "garbage" || kind == "empty") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(kind == "empty" ? 0 : 8192, 'x'));
        } else {
            {
                SQLite::Database other(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                other.exec("CREATE TABLE precious (v TEXT)");
                other.exec("INSERT INTO precious VALUES ('keep me')");
                if (kind == "newer")
                    other.exec("PRAGMA user_version = 99");
            }
            if (kind == "damaged") {
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadWrite));
                // Overwrites 400 bytes starting just past SQLite's 100-byte file header, inside
                // the first page, which holds the schema table.
                f.seek(100);
                f.write(QByteArray(400, '\xA5'));
            }
            if (kind == "locked") {
                // holder stays alive through the open attempt; in exclusive locking mode the lock
                // taken by the INSERT is held until this connection closes, so Database cannot get
                // it.
                holder = std::make_unique<SQLite::Database>(path.toStdString(), SQLite::OPEN_READWRITE);
                holder->exec("PRAGMA locking_mode = EXCLUSIVE");
                holder->exec("INSERT INTO precious VALUES ('held')");
            }
        }
        const QByteArray before = fileBytes(path);
        QVERIFY_THROWS_EXCEPTION(DatabaseOpenError, Database db(path));
        // A byte-for-byte match proves that a failed open neither migrates nor rewrites the file,
        // and a -wal journal, if one appears, must be empty.
        QCOMPARE(fileBytes(path), before);
        QVERIFY(!QFile::exists(path + "-wal") || fileBytes(path + "-wal").isEmpty());
    }

    // Builds a version 1 file whose tags, mute reason and not_before exist only in the JSON doc
    // column; opening it with Database must bring it to version 7 and fill in what later versions
    // index, so where() finds the old rows.
    void olderFileIsBroughtToCurrentVersion()
    {
        QTemporaryDir dir;
        const QString path = databasePath(dir.path());
        QVERIFY(QDir().mkpath(dir.path() + "/client"));
        {
            // A version 1 file with rows whose later-indexed fields sit in their documents.
            SQLite::Database v1(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            applySchema(v1, 0, 1);
            v1.exec(R"(INSERT INTO events (id, pubkey, created_at, kind, score, seen_at, doc) VALUES
                ('e1', 'p', 10, 1, 0, 0, '{"tags":[["t","vestrel"],["p","x"]],"content":"hi","sig":"s"}'))");
            v1.exec(R"(INSERT INTO mute_rules (target_id, type, source_list, doc) VALUES
                ('m1', 'pubkey', 'local', '{"reason":"silencieux"}'))");
            v1.exec(R"(INSERT INTO outbox_queue (id, created_at, retry_count, doc) VALUES
                ('o1', 5, 0, '{"event":{"id":"o1"},"not_before":99}'))");
            QCOMPARE(v1.execAndGet("PRAGMA user_version").getInt(), 1);
        }
        Database db(path);
        QCOMPARE(db.userVersion(), 7);
        const auto byTag = db.events().where("tags", json::array({"t", "vestrel"}));
        QCOMPARE(byTag.size(), size_t(1));
        QCOMPARE(QString::fromStdString(byTag[0].content), QStringLiteral("hi"));
        // The compound kind+created_at index must also cover the migrated event.
        QCOMPARE(db.events().range("kind+created_at", 1, Order::Descending, 5).size(), size_t(1));
        QCOMPARE(db.muteRules().where("reason", "silencieux").size(), size_t(1));
        const auto later = db.outboxQueue().where("not_before", 99);
        QCOMPARE(later.size(), size_t(1));
        QCOMPARE(later[0].not_before.value_or(0), int64_t(99));
        // A group written after the upgrade must be found by its admins through where(), so the
        // newer index also serves new rows.
        db.groups().put({.id = "g:1", .gid = "1", .admins = {"a"}});
        QCOMPARE(db.groups().where("admins", "a").size(), size_t(1));
    }

    // openInFolder must create the profile folder and its client subfolder as 0700, and the
    // database with its -wal and -shm files as 0600; the setMeta write makes sure the journal
    // files exist to be checked.
    void profileFilesAreOwnerOnly()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/profile";
        {
            auto db = Database::openInFolder(folder);
            db->setMeta("pubkey", "x");
            QCOMPARE(modeOf(folder), 0700u);
            QCOMPARE(modeOf(folder + "/client"), 0700u);
            for (const char *suffix : {"", "-wal", "-shm"})
                QCOMPARE(modeOf(db->path() + suffix), 0600u);
        }
        // A file left readable by an older version is narrowed when it is opened.
        const QString path = databasePath(folder);
        // Widens the file to owner read-write plus group and other read, so the reopen below has
        // something to narrow back to 0600.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
        Database again(path);
        QCOMPARE(modeOf(path), 0600u);
    }

    // The environment variable sets the folder unless an explicit argument is given, and a
    // trailing slash is dropped; without the variable the default ends in /app.vestrel.
    // dataFolderUnder returns an empty string for an empty or relative base, meaning no usable
    // folder.
    void dataFolderResolution()
    {
        const QByteArray saved = qgetenv("VESTREL_DATA_DIR");
        qputenv("VESTREL_DATA_DIR", "/tmp/profile-a");
        QCOMPARE(dataFolder(), QStringLiteral("/tmp/profile-a"));
        QCOMPARE(dataFolder(QStringLiteral("/tmp/profile-b/")), QStringLiteral("/tmp/profile-b"));
        qunsetenv("VESTREL_DATA_DIR");
        QVERIFY(dataFolder().endsWith(QStringLiteral("/app.vestrel")));
        QCOMPARE(databasePath(QStringLiteral("/d")), QStringLiteral("/d/client/vestrel.sqlite"));
        QCOMPARE(dataFolderUnder(QStringLiteral("/home/u/.local/share")),
                 QStringLiteral("/home/u/.local/share/app.vestrel"));
        QVERIFY(dataFolderUnder(QString()).isEmpty());
        QVERIFY(dataFolderUnder(QStringLiteral("relative/share")).isEmpty());
        if (!saved.isNull())
            qputenv("VESTREL_DATA_DIR", saved);
    }

    void dbStatsCommand_data()
    {
        QTest::addColumn<bool>("viaEnvironment");
        QTest::newRow("--data") << false;
        QTest::newRow("VESTREL_DATA_DIR") << true;
    }

    // Runs the CLI as a separate process, giving the folder by --data or by the environment
    // variable; it must create the database in a folder that did not exist and print JSON with
    // version 7 and 13 table counts, all zero for events.
    void dbStatsCommand()
    {
        QFETCH(bool, viaEnvironment);
        QTemporaryDir dir;
        const QString folder = dir.path() + "/fresh";
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QStringList args;
        if (viaEnvironment)
            env.insert("VESTREL_DATA_DIR", folder);
        else
            args << "--data" << folder;
        args << "db-stats";
        auto r = test::runCli(args, {}, 30000, env);
        QCOMPARE(r.exitCode, 0);
        QVERIFY(QFile::exists(folder + "/client/vestrel.sqlite"));
        const json out = json::parse(r.out.toStdString());
        QCOMPARE_JSON(out["user_version"], json(7));
        QCOMPARE(out["tables"].size(), size_t(13));
        QCOMPARE_JSON(out["tables"]["events"], json(0));
        {
            // The connection closes at the end of this block, before the second run, which must
            // then report the one event and one meta row written here.
            Database db(databasePath(folder));
            db.setMeta("pubkey", "x");
            db.events().put({.id = "e1", .kind = 1});
        }
        r = test::runCli(args, {}, 30000, env);
        QCOMPARE(r.exitCode, 0);
        const json again = json::parse(r.out.toStdString());
        QCOMPARE_JSON(again["tables"]["events"], json(1));
        QCOMPARE_JSON(again["tables"]["meta"], json(1));
    }

    // Without a home folder there is no user folder to put the profile in: say so, create nothing.
    void noDataFolderWithoutAHome()
    {
        // Removing these three variables leaves the CLI no way to find a folder, so it must exit
        // with code 2 and the exact message below.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOME", "XDG_DATA_HOME", "VESTREL_DATA_DIR"})
            env.remove(name);
        const auto r = test::runCli({"db-stats"}, {}, 30000, env);
        QCOMPARE(r.exitCode, 2);
        QCOMPARE(r.err.trimmed(), QByteArray("dossier de données introuvable"));
        // Checks that nothing was created at the root-based paths an empty home would lead to.
        QVERIFY(!QFileInfo::exists("/app.vestrel") && !QFileInfo::exists("/.local/share/app.vestrel"));
    }

    // 4096 bytes of 'z' are not a database; db-stats must exit with code 2, print an error and
    // leave the bytes as they were instead of replacing them with a fresh database.
    void dbStatsRefusesDamagedFile()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.path() + "/client"));
        QFile f(databasePath(dir.path()));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'z'));
        f.close();
        const auto r = test::runCli({"--data", dir.path(), "db-stats"});
        QCOMPARE(r.exitCode, 2);
        QVERIFY(!r.err.isEmpty());
        QCOMPARE(fileBytes(databasePath(dir.path())), QByteArray(4096, 'z'));
    }
};

// The GUI-less main runs the tests without a GUI application object; the moc include is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
