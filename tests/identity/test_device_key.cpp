// The device key: the owner-only key file, the secret service, and the fallback between them.
#include "client/common/hex.h"
#include "client/common/user_error.h"
#include "client/identity/device_key.h"
#include "client/identity/device_key_keychain.h"
#include "support/await_task.h"
#include "support/cli_runner.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace vestrel;
using namespace vestrel::identity;

namespace {
using test::await;

// A stand-in secret service: answering, absent from this machine, refusing, or answering too late.
class FakeSecretService final : public DeviceKeyStore {
public:
    enum class Mode { Working, Absent, Refusing, Slow };
    // The slot is not owned: it points to a test's local optional, which must outlive the fake.
    // Two fakes built on one slot share one stored key, as two runs of the program would.
    explicit FakeSecretService(Mode mode, std::optional<Bytes32> *slot) : m_mode(mode), m_slot(slot) {}
    QCoro::Task<std::optional<Bytes32>> load() override
    {
        // check() runs before every operation, so in a failing mode nothing is read, written or
        // erased.
        co_await check();
        co_return *m_slot;
    }
    QCoro::Task<> save(Bytes32 key) override
    {
        co_await check();
        *m_slot = key;
    }
    QCoro::Task<> destroy() override
    {
        co_await check();
        m_slot->reset();
    }
    // The tests compare the fall-back store's kind() with this string and with "file" to learn
    // where the key ended up.
    QString kind() const override { return QStringLiteral("keychain"); }

private:
    QCoro::Task<> check()
    {
        // The timer lives on the coroutine's frame. co_await suspends until it fires, and then the
        // late answer is turned into an error.
        if (m_mode == Mode::Slow) {
            QTimer timer;
            timer.start(50);
            co_await timer;
            throw DeviceKeyUnavailable("secret service did not answer in time");
        }
        if (m_mode == Mode::Absent)
            throw NoSecretService("no secret service");
        if (m_mode == Mode::Refusing)
            throw DeviceKeyUnavailable("secret service refused");
    }
    Mode m_mode;
    std::optional<Bytes32> *m_slot;
};

// The key file's path inside the temporary folder, named by kDeviceKeyFileName.
QString keyPath(const QTemporaryDir &dir)
{
    return QDir(dir.path()).filePath(QLatin1String(kDeviceKeyFileName));
}
} // namespace

// Registers Mode so that it can be used as a QTest data column.
Q_DECLARE_METATYPE(FakeSecretService::Mode)

class TestDeviceKey : public QObject {
    Q_OBJECT

    QProcess m_bus; // a private session bus, for the test that needs one

private slots:
    void keyFileIsOwnerOnlyAndNeverReplaced()
    {
        QTemporaryDir dir;
        FileDeviceKeyStore store(keyPath(dir));
        const Bytes32 key = await(getOrCreateDeviceKey(store));
        struct stat st {};
        // Only the permission bits are kept: 0600 means read and write for the owner alone. The
        // size must be exactly 32 bytes.
        QCOMPARE(::stat(QFile::encodeName(keyPath(dir)).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(st.st_size, off_t(32));
        // A second call, and then a new store on the same path, must both return the first key
        // instead of making another.
        QCOMPARE(toHex(await(getOrCreateDeviceKey(store))), toHex(key));
        FileDeviceKeyStore again(keyPath(dir));
        QCOMPARE(toHex(await(getOrCreateDeviceKey(again))), toHex(key));
        // Saving over an existing key throws, and load still returns the original key, so the file
        // is never replaced.
        QVERIFY_THROWS_EXCEPTION(std::exception, await(again.save(Bytes32{})));
        QCOMPARE(toHex(*await(again.load())), toHex(key));
    }

    void damagedKeyFileIsRefusedNotReplaced()
    {
        QTemporaryDir dir;
        QFile file(keyPath(dir));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Five bytes instead of 32.
        file.write("short");
        file.close();
        FileDeviceKeyStore store(keyPath(dir));
        // The short file is refused with a UserError and is left as it was, still 5 bytes long.
        QVERIFY_THROWS_EXCEPTION(UserError, await(getOrCreateDeviceKey(store)));
        QCOMPARE(QFileInfo(keyPath(dir)).size(), qint64(5));
    }

    void destroyRemovesTheKey()
    {
        QTemporaryDir dir;
        FileDeviceKeyStore store(keyPath(dir));
        const Bytes32 key = await(getOrCreateDeviceKey(store));
        await(store.destroy());
        QVERIFY(!QFile::exists(keyPath(dir)));
        QVERIFY(!await(store.load()).has_value());
        // After destroy, the next call makes a new key that differs from the old one.
        QVERIFY(toHex(await(getOrCreateDeviceKey(store))) != toHex(key));
    }

    void fallbackChoosesWhereTheKeyLives_data()
    {
        QTest::addColumn<FakeSecretService::Mode>("mode");
        QTest::addColumn<QString>("expectedKind");
        // With an answering service, the key goes to the fake and no file is written. With no
        // service, the key goes to the file and the slot stays empty.
        QTest::newRow("secret service answers") << FakeSecretService::Mode::Working << "keychain";
        QTest::newRow("no secret service") << FakeSecretService::Mode::Absent << "file";
    }
    void fallbackChoosesWhereTheKeyLives()
    {
        QFETCH(FakeSecretService::Mode, mode);
        QFETCH(QString, expectedKind);
        QTemporaryDir dir;
        std::optional<Bytes32> slot;
        FallbackDeviceKeyStore store(std::make_unique<FakeSecretService>(mode, &slot),
                                     std::make_unique<FileDeviceKeyStore>(keyPath(dir)));
        const Bytes32 key = await(getOrCreateDeviceKey(store));
        QCOMPARE(store.kind(), expectedKind);
        // Exactly one place holds the key.
        QCOMPARE(QFile::exists(keyPath(dir)), expectedKind == QLatin1String("file"));
        QCOMPARE(slot.has_value(), expectedKind == QLatin1String("keychain"));

        // A later run with the same folder finds the same key.
        FallbackDeviceKeyStore later(std::make_unique<FakeSecretService>(mode, &slot),
                                     std::make_unique<FileDeviceKeyStore>(keyPath(dir)));
        // loadDeviceKey, which makes no key, must find the one kept by the first store through the
        // same slot and folder.
        QCOMPARE(toHex(await(loadDeviceKey(later))), toHex(key));

        // destroy removes the file, and in Working mode it also empties the slot.
        await(later.destroy());
        QVERIFY(!QFile::exists(keyPath(dir)));
        if (mode == FakeSecretService::Mode::Working)
            QVERIFY(!slot.has_value());
    }

    // A secret service that refuses or answers too late may still hold the key: that is an error
    // for the user, and no key is made anywhere else in its place.
    void unansweringSecretServiceIsAnError_data()
    {
        QTest::addColumn<FakeSecretService::Mode>("mode");
        QTest::newRow("refuses") << FakeSecretService::Mode::Refusing;
        QTest::newRow("too slow") << FakeSecretService::Mode::Slow;
    }
    void unansweringSecretServiceIsAnError()
    {
        QFETCH(FakeSecretService::Mode, mode);
        QTemporaryDir dir;
        std::optional<Bytes32> slot;
        FallbackDeviceKeyStore store(std::make_unique<FakeSecretService>(mode, &slot),
                                     std::make_unique<FileDeviceKeyStore>(keyPath(dir)));
        // The first attempt uses getOrCreateDeviceKey and the second uses loadDeviceKey. Both must
        // throw a UserError with that message, and QFAIL ends the test if either returns a key.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                // The void casts let either call sit in one expression, because only the throw
                // matters.
                attempt == 0 ? (void)await(getOrCreateDeviceKey(store)) : (void)await(loadDeviceKey(store));
                QFAIL("a key was handed out");
            } catch (const UserError &e) {
                QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("trousseau indisponible"));
            }
        }
        // No key was written in either place.
        QVERIFY(!QFile::exists(keyPath(dir)));
        QVERIFY(!slot.has_value());
    }

    // A key file left by a run without a secret service keeps being used when the service comes back.
    void existingKeyFileWins()
    {
        QTemporaryDir dir;
        FileDeviceKeyStore file(keyPath(dir));
        const Bytes32 key = await(getOrCreateDeviceKey(file));
        std::optional<Bytes32> slot;
        FallbackDeviceKeyStore store(
            std::make_unique<FakeSecretService>(FakeSecretService::Mode::Working, &slot),
            std::make_unique<FileDeviceKeyStore>(keyPath(dir)));
        // Although the fake service would accept a save, the key from the existing file comes
        // back, and nothing is written to the slot.
        QCOMPARE(toHex(await(getOrCreateDeviceKey(store))), toHex(key));
        QCOMPARE(store.kind(), QStringLiteral("file"));
        QVERIFY(!slot.has_value());
    }

    // The real secret service of this machine (none on a build server): the answer comes within the
    // bound, from the service or from the key file, and stays the same for the folder.
    void realSecretServiceAnswersOrFallsBack()
    {
        QTemporaryDir dir;
        // Each call builds a fresh fall-back store over this machine's secret service, with an
        // entry for this folder and a 1500 ms bound, plus the folder's key file. Two stores stand
        // for two runs.
        auto makeStore = [&] {
            return FallbackDeviceKeyStore(
                std::make_unique<KeychainDeviceKeyStore>(QStringLiteral("Vestrel tests"),
                                                         KeychainDeviceKeyStore::entryFor(dir.path()),
                                                         std::chrono::milliseconds(1500)),
                std::make_unique<FileDeviceKeyStore>(keyPath(dir)));
        };
        auto store = makeStore();
        const Bytes32 key = await(getOrCreateDeviceKey(store));
        // The kind is only logged, because either place is accepted here.
        qInfo("device key kept in: %s", qPrintable(store.kind()));
        auto again = makeStore();
        QCOMPARE(toHex(await(getOrCreateDeviceKey(again))), toHex(key));
        await(again.destroy());
        QVERIFY(!QFile::exists(keyPath(dir)));
    }

    // A desktop whose session bus has no secret service, running or startable, keeps the key in
    // the file: creating an identity there must work.
    void busWithoutSecretServiceKeepsTheKeyInTheFile()
    {
        // Runs only when this process has no session bus of its own.
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("this process already has a session bus");
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            QSKIP("dbus-daemon absent");
        QTemporaryDir dir;
        // The bus's service folder is left empty, so no service, the secret service included, can
        // be started on demand.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("services")));
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // A session bus that listens on a socket in the temporary folder, uses EXTERNAL
        // authentication and allows any send and any name.
        config.write(
            QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                           "<servicedir>%1/services</servicedir><policy context=\"default\">"
                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                           "<allow own=\"*\"/></policy></busconfig>")
                .arg(dir.path())
                .toUtf8());
        config.close();
        // --nofork keeps the daemon as a child that m_bus can kill, and --print-address=1 writes
        // the bus address to standard output, where it is read below.
        m_bus.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                             QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted());
        // Waits up to 10 seconds for the address line.
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The address is given only to the environment of the CLI runs, not to this process.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_bus.readLine().trimmed()));

        const QString profile = dir.filePath(QStringLiteral("profile"));
        // "init" on a new profile must succeed and leave the key file there, and "whoami" must
        // then open the same profile, each with a 30-second limit.
        const auto created =
            test::runCli({QStringLiteral("--data"), profile, QStringLiteral("init")}, {}, 30000, env);
        QVERIFY2(created.exitCode == 0, created.err.constData());
        QVERIFY(QFile::exists(QDir(profile).filePath(QLatin1String(kDeviceKeyFileName))));
        const auto opened =
            test::runCli({QStringLiteral("--data"), profile, QStringLiteral("whoami")}, {}, 30000, env);
        QVERIFY2(opened.exitCode == 0, opened.err.constData());
    }

    void cleanupTestCase()
    {
        // Runs once after all the tests and stops the private bus if it was started.
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.kill();
            m_bus.waitForFinished();
        }
    }

    void keychainEntryIsPerFolder()
    {
        // Each data folder gets its own entry, and one folder always maps to the same entry, so a
        // later run finds its key.
        QVERIFY(KeychainDeviceKeyStore::entryFor(QStringLiteral("/tmp/a")) !=
                KeychainDeviceKeyStore::entryFor(QStringLiteral("/tmp/b")));
        QCOMPARE(KeychainDeviceKeyStore::entryFor(QStringLiteral("/tmp/a")),
                 KeychainDeviceKeyStore::entryFor(QStringLiteral("/tmp/a")));
    }
};

QTEST_GUILESS_MAIN(TestDeviceKey)
#include "test_device_key.moc"
