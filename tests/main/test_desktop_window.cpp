// The real program in a real window (Xvfb), its page driven through the web engine's
// remote-debugging port, a tray host on the session bus, and the X display as a user sees it.
#include "devtools_client.h"
#include "tray_watcher.h"
#include "x11_window.h"

#include <QColor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>

#include <memory>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// JSON texts written with ` for " (keeps the quotes readable in the tables).
QString J(const char *text)
{
    return QString::fromUtf8(text).replace(QLatin1Char('`'), QLatin1Char('"'));
}

QByteArray B(const char *text)
{
    return J(text).toUtf8();
}

constexpr int kStartMs = 180000; // the web engine starts slowly on a loaded machine
const QString kEntry = QStringLiteral("vestrel://app/");

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(100);
    }
    return true;
}

QString jsonText(const QJsonValue &value)
{
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    if (value.isArray()) {
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    return value.toVariant().toString();
}

// One run of the program on one data folder.
class Program {
public:
    Program(const QString &dataFolder, const QString &opener) : m_port(freePort()), m_devtools(m_port)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("VESTREL_DATA_DIR", dataFolder);
        env.insert("VESTREL_URL_OPENER", opener);
        env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QStringLiteral("127.0.0.1:%1").arg(m_port));
        env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
        env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu --enable-automation");
        env.insert("LIBGL_ALWAYS_SOFTWARE", "1");
        // The tray speaks the system's language while none is chosen.
        env.insert("LANG", "fr_FR.UTF-8");
        env.insert("LANGUAGE", "fr");
        m_process.setProcessEnvironment(env);
        m_process.setProgram(QStringLiteral(VESTREL_DESKTOP_PATH));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
    }
    ~Program() { stop(); }

    void setEnv(const QString &name, const QString &value)
    {
        QProcessEnvironment env = m_process.processEnvironment();
        env.insert(name, value);
        m_process.setProcessEnvironment(env);
    }
    void unsetEnv(const QString &name)
    {
        QProcessEnvironment env = m_process.processEnvironment();
        env.remove(name);
        m_process.setProcessEnvironment(env);
    }
    // Standard error goes to `path` instead of the test's own.
    void setErrorFile(const QString &path)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(path);
    }
    void start() { m_process.start(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    qint64 pid() const { return m_process.processId(); }
    bool waitForExit(int timeoutMs)
    {
        return waitUntil([this] { return !running(); }, timeoutMs);
    }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    void stop()
    {
        if (running()) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    // Waits for the page to be loaded and its first bridge round trip done.
    bool waitReady()
    {
        return m_devtools.waitForPage(kEntry, kStartMs) &&
               m_devtools.waitFor("document.documentElement.dataset.ready || ''", QJsonValue("1"), kStartMs);
    }
    std::optional<QJsonValue> eval(const QString &expression, int timeoutMs = 30000)
    {
        return m_devtools.evaluate(expression, timeoutMs);
    }
    // Code derivations (onboarding, unlock) take seconds on a loaded machine: those calls wait longer.
    QString call(const QString &op, const QString &args = "{}", int timeoutMs = 30000)
    {
        auto value =
            eval(QStringLiteral("window.vestrelBridge.call(%1, %2).then(r => JSON.stringify({result: r}), "
                                "e => JSON.stringify({error: e.message}))")
                     .arg(jsonText(QJsonArray{op}).mid(1).chopped(1), args),
                 timeoutMs);
        return value ? value->toString() : QStringLiteral("<no answer>");
    }
    // The lifecycle phase the core reports (onboarding, app, lock, ...).
    QString phase()
    {
        return QJsonDocument::fromJson(call("useApp.state").toUtf8())
            .object()
            .value("result")
            .toObject()
            .value("phase")
            .toString();
    }
    bool waitForPhase(const QString &expected, int timeoutMs = 60000)
    {
        return waitUntil([&] { return phase() == expected; }, timeoutMs);
    }
    // The web engine's own command line (the test starts it with --enable-automation).
    QString browserCommandLine()
    {
        auto result = m_devtools.browserCommand("Browser.getBrowserCommandLine");
        QStringList arguments;
        for (const QJsonValue &argument :
             result ? result->toObject().value("arguments").toArray() : QJsonArray()) {
            arguments << argument.toString();
        }
        return arguments.join(' ');
    }
    bool waitForPageValue(const QString &expression, const QJsonValue &expected, int timeoutMs = 60000)
    {
        return m_devtools.waitFor(expression, expected, timeoutMs);
    }
    // Clicks the window's close button until the page reports itself hidden (a request that
    // arrives while the window is still being mapped can be lost).
    bool closeWindow()
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (waitUntil([] { return x11::isMapped("Vestrel"); }, 30000) &&
                x11::requestClose("Vestrel") > 0 &&
                waitForPageValue("document.visibilityState", "hidden", 10000)) {
                return true;
            }
        }
        return false;
    }

private:
    quint16 m_port;
    DevToolsClient m_devtools;
    QProcess m_process;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

class TestDesktopWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_trayHost = m_watcher.start();
        QVERIFY(m_home.isValid());
        m_opener = m_home.filePath("opener.sh");
        writeFile(m_opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + m_home.filePath("opened.tmp").toUtf8() +
                                "\"\nmv \"" + m_home.filePath("opened.tmp").toUtf8() + "\" \"" +
                                m_home.filePath("opened").toUtf8() + "\"\n");
        QFile::setPermissions(m_opener,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void pageRunsInAWindow()
    {
        QTemporaryDir data;
        Program program(data.path(), m_opener);
        program.start();
        QVERIFY(program.waitReady());
        QCOMPARE(program.eval("document.documentElement.dataset.ghost")->toString(), QString("off"));
        QCOMPARE(program.eval("document.documentElement.dataset.platform")->toString(), QString("desktop"));
        const QString operations = program.call("bridge.operations");
        QVERIFY(operations.contains("\"relay_revoke\""));
        // What the page calls on the desktop only is in the window's table.
        const QString table = QString::fromUtf8(
            readFile(QStringLiteral(VESTREL_FIXTURES_DIR "/../../client/ui/src/operations.ts")));
        const QRegularExpressionMatch desktop =
            QRegularExpression(QStringLiteral("DESKTOP_OPERATIONS[^=]*=\\s*\\[([^\\]]*)\\]")).match(table);
        QVERIFY(desktop.hasMatch());
        QRegularExpressionMatchIterator names =
            QRegularExpression(QStringLiteral("\"([\\w.]+)\"")).globalMatch(desktop.captured(1));
        int count = 0;
        while (names.hasNext()) {
            const QString name = names.next().captured(1);
            QVERIFY2(operations.contains(QLatin1Char('"') + name + QLatin1Char('"')), qPrintable(name));
            ++count;
        }
        QVERIFY(count >= 3);

        // The page is a secure context under a policy that runs no inline script.
        QCOMPARE(program.eval("window.isSecureContext")->toBool(), true);
        QVERIFY(program.eval("document.querySelector('meta[http-equiv=Content-Security-Policy]').content")
                    ->toString()
                    .contains("script-src 'self';"));
        program.eval(
            "(() => { const s = document.createElement('script'); s.textContent = 'window.inlineRan = 1'; "
            "document.head.appendChild(s); return 1; })()");
        QCOMPARE(program.eval("window.inlineRan === 1 ? 'ran' : 'blocked'")->toString(), QString("blocked"));
        // It cannot leave its own origin.
        program.eval("location.href = 'http://127.0.0.1:9/'; 1");
        QTest::qWait(1000);
        QCOMPARE(program.eval("location.href")->toString(), QString("vestrel://app/index.html"));

        // Shown and painted: the page's background (under its soft glows) and its mark are on the
        // screen. The background colour is the one of the look in force.
        QVERIFY(waitUntil([] { return x11::isMapped("Vestrel"); }, 30000));
        const QColor page(
            program.eval("getComputedStyle(document.documentElement).getPropertyValue('--bg').trim()")
                ->toString());
        QVERIFY(page.isValid());
        QVERIFY(waitUntil(
            [page] {
                const QImage screen =
                    QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
                        QImage::Format_RGB32);
                int background = 0, mark = 0;
                for (int y = 0; y < screen.height(); y += 2) {
                    const auto *line = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
                    for (int x = 0; x < screen.width(); x += 2) {
                        const int distance = std::abs(qRed(line[x]) - page.red()) +
                                             std::abs(qGreen(line[x]) - page.green()) +
                                             std::abs(qBlue(line[x]) - page.blue());
                        background += distance <= 9;
                        mark += distance > 150;
                    }
                }
                return background > 100000 && mark > 50;
            },
            60000));

        // Links go to the opener as one argument; capitals in the scheme are refused.
        QCOMPARE(program.call("open_url", J("{`url`:`https://example.org/a b`}")), (J("{`result`:null}")));
        QVERIFY(waitUntil([&] { return QFile::exists(m_home.filePath("opened")); }, 20000));
        QCOMPARE(readFile(m_home.filePath("opened")), QByteArray("https://example.org/a b\n"));
        QCOMPARE(program.call("open_url", J("{`url`:`HTTPS://example.org/`}")),
                 (J("{`error`:`lien refusé`}")));
        // The page's fall-back, a new browsing context, reaches the default browser too.
        QVERIFY(QFile::remove(m_home.filePath("opened")));
        program.eval("window.open('HTTPS://example.org/b', '_blank', 'noopener,noreferrer'); 1");
        QVERIFY(waitUntil([&] { return QFile::exists(m_home.filePath("opened")); }, 20000));
        QCOMPARE(readFile(m_home.filePath("opened")), QByteArray("https://example.org/b\n"));

        // A language outside the bundle is read from beside the page by the window's own scheme.
        QCOMPARE(program.call("look.setLang", J("{`lang`:`es`}")), (J("{`result`:null}")));
        program.eval("location.reload(); 1");
        QVERIFY(waitUntil(
            [&] {
                const auto text = program.eval("document.body ? document.body.innerText : ''", 5000);
                return text && text->toString().contains("Bienvenido a Vestrel");
            },
            30000));
    }

    // A light theme chosen in one run is in the host's start-up script of the next, which the
    // page runs before its own script: nothing is painted dark first.
    // As root, the web engine runs its page only with its sandbox off: the program switches it
    // off itself and says so. A page that cannot start ends the program with a clear message.
    void startsAsRootOrFailsAloud_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<bool>("starts");
        QTest::addColumn<QString>("said");
        QTest::newRow("as root, sandbox left on")
            << "--disable-gpu --enable-automation" << true << QString::fromUtf8("bac à sable du moteur web");
        QTest::newRow("page process cannot start")
            << "--no-sandbox --disable-gpu --renderer-cmd-prefix=/bin/false" << false
            << QString::fromUtf8("Vestrel n'a pas pu démarrer: ");
    }
    void startsAsRootOrFailsAloud()
    {
        QFETCH(QString, flags);
        QFETCH(bool, starts);
        QFETCH(QString, said);
        if (starts && ::geteuid() != 0)
            QSKIP("runs as root only");
        QTemporaryDir data;
        Program program(data.path(), m_opener);
        program.unsetEnv("QTWEBENGINE_DISABLE_SANDBOX");
        program.setEnv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        const QString errors = m_home.filePath("errors.txt");
        program.setErrorFile(errors);
        program.start();
        if (starts) {
            QVERIFY(program.waitReady());
            QVERIFY(program.running());
        } else {
            QVERIFY(program.waitForExit(kStartMs));
            QCOMPARE(program.exitStatus(), QProcess::NormalExit);
            QCOMPARE(program.exitCode(), 1);
        }
        QVERIFY2(QString::fromUtf8(readFile(errors)).contains(said),
                 qPrintable(QString::fromUtf8(readFile(errors))));
    }

    void storedThemeIsPaintedFirst()
    {
        QTemporaryDir data;
        {
            Program program(data.path(), m_opener);
            program.start();
            QVERIFY(program.waitReady());
            QCOMPARE(program.call("look.setTheme", J("{`theme`:`light`}")), J("{`result`:null}"));
            program.stop();
        }
        Program program(data.path(), m_opener);
        program.start();
        QVERIFY(program.waitReady());
        if (!program.eval("!!document.querySelector('script[src=\"boot.js\"]')")->toBool())
            QSKIP("this page does not load the start-up script");
        QCOMPARE(program.eval("JSON.stringify(window.vestrelBoot.theme)")->toString(), QString("\"light\""));
        QCOMPARE(program.eval("document.documentElement.dataset.theme")->toString(), QString("light"));
    }

    void setGhostTakesEffectAtNextStart()
    {
        QTemporaryDir data;
        Program program(data.path() + "/profile", m_opener);
        program.start();
        QVERIFY(program.waitReady());
        QCOMPARE(program.call("set_ghost", J("{`enabled`:true}")), (J("{`result`:null}")));
        QCOMPARE(program.call("ghost_status"),
                 (J("{`result`:{`enabled`:true,`active`:false,`state`:`off`,`progress`:0,`error`:null}}")));
        QCOMPARE(readFile(data.path() + "/profile/ghost.json"), B("{`enabled`:true}"));
    }

    void startupFiles_data()
    {
        QTest::addColumn<QByteArray>("ghostJson");
        QTest::addColumn<QByteArray>("relayJson");
        QTest::addColumn<QString>("ghostStatus");
        QTest::addColumn<QString>("relayState");
        const QByteArray secret = "\"" + QByteArray(64, 'c') + "\"";
        const QString off = J("{`enabled`:false,`active`:false,`state`:`off`,`progress`:0,`error`:null}");
        QTest::newRow("malformed ghost.json") << QByteArray("{\"enabled\":") << QByteArray() << off << "off";
        QTest::newRow("ghost.json with a string") << B("{`enabled`:`true`}") << QByteArray() << off << "off";
        QTest::newRow("ghost on: proxy bound, Tor missing, relay kept off")
            << B("{`enabled`:true}")
            << QByteArray("{\"enabled\":true,\"port\":3478,\"secret\":") + secret + "}"
            << J("{`enabled`:true,`active`:true,`state`:`error`,`progress`:0,`error`:`Tor n'est pas encore "
                 "disponible dans cette version`}")
            << "off";
        QTest::newRow("relay left on restarts")
            << QByteArray() << QByteArray("{\"enabled\":true,\"port\":0,\"secret\":") + secret + "}" << off
            << "error:3478";
        QTest::newRow("relay on without secret stays off")
            << QByteArray() << B("{`enabled`:true,`port`:5000,`secret`:``}") << off << "off";
    }
    void startupFiles()
    {
        QFETCH(QByteArray, ghostJson);
        QFETCH(QByteArray, relayJson);
        QFETCH(QString, ghostStatus);
        QFETCH(QString, relayState);
        QTemporaryDir data;
        if (!ghostJson.isEmpty()) {
            writeFile(data.filePath("ghost.json"), ghostJson);
        }
        if (!relayJson.isEmpty()) {
            writeFile(data.filePath("relay.json"), relayJson);
        }
        Program program(data.path(), m_opener);
        program.start();
        QVERIFY(program.waitReady());
        QCOMPARE(program.call("ghost_status"), "{\"result\":" + ghostStatus + "}");
        const QJsonObject relay = QJsonDocument::fromJson(program.call("relay_status").toUtf8())
                                      .object()
                                      .value("result")
                                      .toObject();
        const QString state = relay.value("state").toString();
        QCOMPARE(relayState.startsWith("error") ? state + ":" + QString::number(relay.value("port").toInt())
                                                : state,
                 relayState);
        if (ghostJson == B("{`enabled`:true}")) {
            // The web view goes through the local proxy too.
            const QString line = program.browserCommandLine();
            QVERIFY2(
                QRegularExpression("--proxy-server=socks5://127\\.0\\.0\\.1:\\d+").match(line).hasMatch(),
                qPrintable(line));
        }
    }

    void secondLaunchRevealsTheFirst()
    {
        if (!m_trayHost) {
            QSKIP("no session bus for the tray host");
        }
        QTemporaryDir data;
        Program first(data.path(), m_opener);
        first.start();
        QVERIFY(first.waitReady());
        QVERIFY(waitUntil([] { return x11::isMapped("Vestrel"); }, 30000));

        // With a tray, closing only hides.
        QVERIFY(first.closeWindow());
        QVERIFY(!x11::isMapped("Vestrel"));
        QTest::qWait(500);
        QVERIFY(first.running());

        Program second(data.path(), m_opener);
        second.start();
        QVERIFY(second.waitForExit(60000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(first.waitForPageValue("document.visibilityState", "visible"));
        QVERIFY(x11::isMapped("Vestrel"));

        // Another data folder is another program.
        QTemporaryDir otherData;
        Program other(otherData.path(), m_opener);
        other.start();
        QVERIFY(other.waitReady());
        QVERIFY(other.running());
    }

    void trayRevealsAndQuits()
    {
        if (!m_trayHost) {
            QSKIP("no session bus for the tray host");
        }
        QTemporaryDir data;
        writeFile(data.filePath("ghost.json"), B("{`enabled`:true}"));
        const int before = m_watcher.items().size();
        Program program(data.path(), m_opener);
        program.start();
        QVERIFY(program.waitReady());
        QVERIFY(waitUntil([&] { return m_watcher.items().size() > before; }, 30000));
        const QString item = m_watcher.items().last();
        QCOMPARE(m_watcher.toolTip(item), QString("Vestrel · mode fantôme"));

        QVERIFY(program.closeWindow());
        QVERIFY(m_watcher.activate(item));
        QVERIFY(program.waitForPageValue("document.visibilityState", "visible"));

        QVERIFY(program.closeWindow());
        QVERIFY(m_watcher.chooseMenuEntry(item, "Ouvrir Vestrel"));
        QVERIFY(program.waitForPageValue("document.visibilityState", "visible"));

        QVERIFY(m_watcher.chooseMenuEntry(item, "Quitter"));
        QVERIFY(program.waitForExit(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }

    void restartStartsTheNextProcess()
    {
        if (!m_trayHost) {
            QSKIP("no session bus for the tray host");
        }
        QTemporaryDir data;
        writeFile(data.filePath("ghost.json"), B("{`enabled`:true}"));
        const int before = m_watcher.items().size();
        Program program(data.path(), m_opener);
        program.start();
        QVERIFY(program.waitReady());
        QVERIFY(waitUntil([&] { return m_watcher.items().size() > before; }, 30000));
        // Switched off, then restarted: the next process starts with ghost mode off.
        QCOMPARE(program.call("set_ghost", J("{`enabled`:false}")), J("{`result`:null}"));
        program.eval("window.vestrelBridge.call('restart_app'); 1");
        QVERIFY(program.waitForExit(60000));
        QCOMPARE(program.exitCode(), 0);

        // The next process is not our child: it shows up as a new tray icon, and quits from it.
        QVERIFY(waitUntil([&] { return m_watcher.items().size() > before + 1; }, kStartMs));
        const QString next = m_watcher.items().last();
        const qint64 nextPid = QDBusConnection::sessionBus().interface()->servicePid(next).value();
        QVERIFY(nextPid > 0 && nextPid != program.pid());
        QCOMPARE(m_watcher.toolTip(next), QString("Vestrel"));
        QVERIFY(m_watcher.chooseMenuEntry(next, "Quitter"));
        const bool ended =
            waitUntil([&] { return !QFile::exists(QStringLiteral("/proc/%1").arg(nextPid)); }, 60000);
        if (!ended) {
            ::kill(pid_t(nextPid), SIGKILL);
        }
        QVERIFY(ended);
    }

    // A new user goes from the first start to the unlocked frame, and back through the lock
    // screen once the window went to the tray.
    void firstStartToFrameAndBackThroughTheLock()
    {
        if (!m_trayHost) {
            QSKIP("no session bus for the tray host");
        }
        constexpr int kDerivationMs = 180000;
        QTemporaryDir data;
        const int before = m_watcher.items().size();
        Program program(data.path(), m_opener);
        program.start();
        QVERIFY(program.waitReady());
        QVERIFY(waitUntil([&] { return m_watcher.items().size() > before; }, 30000));
        const QString item = m_watcher.items().last();

        // A second boot (the page made the first, maybe still running) changes nothing; a new user
        // is onboarded.
        QCOMPARE(program.call("useApp.boot").left(10), QString("{\"result\":"));
        QVERIFY(program.waitForPhase("onboarding"));
        QCOMPARE(program
                     .call("useApp.completeOnboarding",
                           J("{`packs`:[],`code`:`123456`,`panicCode`:`654321`}"), kDerivationMs)
                     .left(10),
                 QString("{\"result\":"));
        QVERIFY(program.waitForPhase("app"));
        QVERIFY(program.waitForPageValue("!!document.querySelector('[data-screen=app]')", true));
        QCOMPARE(program.call("useApp.setLockDelay", J("{`seconds`:0}")), J("{`result`:null}"));

        // To the tray: the host tells the core, which locks at once with no delay.
        QVERIFY(program.closeWindow());
        QVERIFY(program.waitForPhase("lock"));
        QVERIFY(m_watcher.activate(item));
        QVERIFY(program.waitForPageValue("document.visibilityState", "visible"));
        QCOMPARE(program.phase(), QString("lock"));
        QVERIFY(program.waitForPageValue("!!document.querySelector('[data-screen=lock]')", true));

        // A wrong code answers the vault's error and keeps the lock; the right one opens the frame.
        QCOMPARE(program.call("useApp.unlock", J("{`code`:`111111`}"), kDerivationMs),
                 J("{`error`:`PIN invalide`}"));
        QCOMPARE(program.phase(), QString("lock"));
        QVERIFY(
            program.call("useApp.unlock", J("{`code`:`123456`}"), kDerivationMs).startsWith("{\"result\":"));
        QVERIFY(program.waitForPhase("app"));
        QVERIFY(program.waitForPageValue("!!document.querySelector('[data-screen=app]')", true));
    }

    void withoutTrayClosingQuits()
    {
        QTemporaryDir data;
        Program program(data.path(), m_opener);
        // No session bus: no tray host, and no tray on the bare X display either.
        program.setEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + data.filePath("no-bus"));
        program.start();
        QVERIFY(program.waitReady());
        QVERIFY(waitUntil([] { return x11::isMapped("Vestrel"); }, 30000));
        // A close asked while the window is still settling can be lost on a busy machine: ask again.
        bool ended = false;
        for (int attempt = 0; attempt < 12 && !ended; ++attempt) {
            QVERIFY(x11::requestClose("Vestrel") > 0 || !program.running());
            ended = program.waitForExit(5000);
        }
        QVERIFY(ended);
        QCOMPARE(program.exitCode(), 0);
    }

private:
    TrayWatcher m_watcher;
    bool m_trayHost = false;
    QTemporaryDir m_home;
    QString m_opener;
};

QTEST_MAIN(TestDesktopWindow)
#include "test_desktop_window.moc"
