/*
 * Starts the desktop program. runDesktop tunes the heap and registers the page's scheme before any
 * Qt application exists, then run builds everything in a fixed order. It claims the data folder or
 * hands over to the running process, decides ghost mode and the proxy, and writes the web engine's
 * environment. It then builds the core, the host commands on the core's router, the web profile
 * and window, the auto-lock watchers, the web channel and the tray. An exception thrown anywhere
 * in run ends the program with the start-up failure line and exit code 1.
 */
#include "src/main/window/desktop_app.h"

#include "client/app/app_store.h"
#include "client/app/profile_core.h"
#include "client/bridge/bridge_router.h"
#include "client/common/user_error.h"
#include "client/look/boot_script.h"
#include "client/store/data_folder.h"
#include "src/ghost/ghost_config.h"
#include "src/ghost/ghost_proxy.h"
#include "src/ghost/tor_task.h"
#include "src/main/app_identity.h"
#include "src/main/bridge_channel.h"
#include "src/main/heap_settings.h"
#include "src/main/host_commands.h"
#include "src/main/single_instance.h"
#include "src/main/web_engine_launch.h"
#include "src/main/window/app_icon.h"
#include "src/main/window/app_scheme.h"
#include "src/main/window/main_window.h"
#include "src/main/window/page_start_watch.h"
#include "src/main/window/picture_picker.h"
#include "src/main/window/screen_lock_watch.h"
#include "src/main/window/tray.h"
#include "src/main/window/tray_texts.h"
#include "src/relay_host/relay_config.h"
#include "src/relay_host/relay_runner.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <iostream>
#include <memory>
#include <optional>

namespace vestrel::host {

namespace {

// The web view's own storage (local storage, caches) lives in the profile's data folder.
constexpr const char *kWebProfileName = "vestrel";
// The web profile keeps its storage in <data folder>/web and its cache in <data folder>/web/cache.
constexpr const char *kWebFolder = "web";

// Everything that lives as long as the program runs, in the order it is built.
struct Desktop {
    // The two states are shared by reference with the commands, the proxy and the runner, and are
    // destroyed after every member declared below them.
    ghost::GhostState ghostState;
    relayhost::RelayState relayState;
    std::unique_ptr<app::ProfileCore> core;
    std::unique_ptr<relayhost::UnavailableRelayRunner> relayRunner;
    std::unique_ptr<HostCommands> commands;
    std::unique_ptr<AppSchemeHandler> schemeHandler;
    std::unique_ptr<QWebEngineProfile> webProfile;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<ScreenLockWatch> screenLock;
    std::unique_ptr<QWebChannel> channel;
    std::unique_ptr<BridgeChannelObject> channelObject;
    std::unique_ptr<Tray> tray;
    // Declared last, it is destroyed first among the members, together with the children it owns.
    QObject background; // owns the ghost listener and other long-lived helpers
};

int run(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(kProgramName);
    QApplication::setApplicationDisplayName(kProductName);
    QApplication::setApplicationVersion(kVersion);
    QApplication::setWindowIcon(appIcon());

    const QString dataFolder = store::dataFolder();
    if (dataFolder.isEmpty()) {
        throw UserError("dossier de données introuvable");
    }

    // A second start on the same folder only asks the first process to reveal its window, then
    // exits with 0 whether or not the request got through.
    SingleInstance instance(dataFolder);
    if (!instance.claim()) {
        instance.askRunningToReveal();
        return 0;
    }

    Desktop desktop;
    desktop.relayRunner = std::make_unique<relayhost::UnavailableRelayRunner>(desktop.relayState);
    HostActions actions;
    // The window is checked because the commands, and so this action, exist before the window is
    // built.
    actions.revealWindow = [&desktop] {
        if (desktop.window) {
            desktop.window->reveal();
        }
    };
    // The flags are kept as they were at launch, or as a null array when the variable was unset,
    // before this process overwrites the variable below; isNull later tells the two cases apart.
    const QByteArray launchFlags = qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS")
                                       ? qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")
                                       : QByteArray();
    actions.restartApp = [&instance, launchFlags] {
        // The next process must find the folder free, or it would hand over to this one.
        QTimer::singleShot(0, qApp, [&instance, launchFlags] {
            instance.release();
            // The next process decides its own proxy: it must not inherit the flags set here.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            if (launchFlags.isNull()) {
                env.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
            } else {
                env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QString::fromLocal8Bit(launchFlags));
            }
            QProcess next;
            next.setProgram(QCoreApplication::applicationFilePath());
            next.setArguments(QCoreApplication::arguments().mid(1));
            next.setProcessEnvironment(env);
            next.startDetached();
            QCoreApplication::exit(0);
        });
    };
    // Ghost mode is decided before any window or network object exists.
    const bool ghostAtStart = ghost::readGhostConfig(dataFolder).enabled;
    desktop.ghostState.update([&](ghost::GhostStatus &status) { status.enabled = ghostAtStart; });
    std::optional<uint16_t> proxyPort;
    if (ghostAtStart) {
        // The proxy is bound and installed as the application proxy before the core or the web
        // view exist; the Tor task starts only when binding produced a listener.
        ghost::GhostProxy proxy = ghost::bindGhostProxy(desktop.ghostState);
        proxyPort = proxy.port;
        ghost::useApplicationProxy(proxy.port);
        if (proxy.listener) {
            ghost::startTorTask(std::move(proxy.listener), desktop.ghostState, &desktop.background);
        }
    }
    // The flags start from the variable as set at launch, gain the proxy flags from
    // webEngineFlags, and then go through the root rule.
    const WebEngineLaunch launch =
        webEngineLaunchHere(ghost::webEngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), proxyPort));
    if (!launch.warning.isEmpty())
        std::cerr << launch.warning.toStdString() << std::endl;
    if (launch.disableSandbox)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // This is always written, even when empty, so the web engine reads exactly the flags decided
    // here.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", launch.flags);

    // The core is built once the proxy is decided, before the window: its network objects
    // follow the application proxy like everything else.
    app::AccountOptions account;
    account.dataFolder = dataFolder;
    desktop.core = std::make_unique<app::ProfileCore>(std::move(account));
    bridge::BridgeRouter &router = desktop.core->router();
    desktop.commands = std::make_unique<HostCommands>(dataFolder, desktop.ghostState, desktop.relayState,
                                                      *desktop.relayRunner, defaultUrlOpener(), actions);
    registerHostCommands(router, *desktop.commands);

    const bool trayAvailable = Tray::available();
    // Without a tray, closing the last window quits the program; with one, the window hides on
    // close and the program keeps running.
    QApplication::setQuitOnLastWindowClosed(!trayAvailable);

    desktop.schemeHandler = std::make_unique<AppSchemeHandler>();
    app::ProfileCore &core = *desktop.core;
    // The boot script is rebuilt from the current preferences each time /boot.js is requested.
    desktop.schemeHandler->setGeneratedFile(QStringLiteral("/boot.js"), [&core] {
        return QByteArray::fromStdString(look::bootScript(core.preferences()));
    });
    desktop.schemeHandler->setFileSource([&core](const QString &name) { return core.pageFile(name); });
    desktop.webProfile = std::make_unique<QWebEngineProfile>(QString::fromLatin1(kWebProfileName));
    const QString webFolder = QDir(dataFolder).filePath(QString::fromLatin1(kWebFolder));
    desktop.webProfile->setPersistentStoragePath(webFolder);
    desktop.webProfile->setCachePath(QDir(webFolder).filePath(QStringLiteral("cache")));
    desktop.webProfile->installUrlSchemeHandler(kAppScheme, desktop.schemeHandler.get());
    desktop.window = std::make_unique<MainWindow>(desktop.webProfile.get());
    desktop.window->setHideOnClose(trayAvailable);
    // The auto-lock: hidden to the tray, minimised or behind the locked screen counts as hidden.
    auto concealed = std::make_shared<std::pair<bool, bool>>(false, false); // window, screen
    // The core is told the program is hidden when either flag is true, for example when the window
    // is shown but the screen is locked.
    auto report = [&core, concealed] { core.app().setHidden(concealed->first || concealed->second); };
    QObject::connect(desktop.window.get(), &MainWindow::concealedChanged, [concealed, report](bool hidden) {
        concealed->first = hidden;
        report();
    });
    desktop.screenLock = std::make_unique<ScreenLockWatch>();
    QObject::connect(desktop.screenLock.get(), &ScreenLockWatch::lockedChanged,
                     [concealed, report](bool locked) {
                         concealed->second = locked;
                         report();
                     });
    desktop.channel = std::make_unique<QWebChannel>();
    desktop.channelObject = std::make_unique<BridgeChannelObject>(router);
    // The page finds the bridge under the name "vestrel" on its web channel.
    desktop.channel->registerObject(QStringLiteral("vestrel"), desktop.channelObject.get());
    registerPicturePicker(router, core, desktop.window.get());
    // The channel is attached before the load, so it is in place when the page's scripts start.
    desktop.window->page()->setWebChannel(desktop.channel.get());
    watchPageStart(desktop.window->page());
    desktop.window->page()->load(kAppEntryUrl);
    desktop.window->reveal();
    QObject::connect(&instance, &SingleInstance::revealRequested, desktop.window.get(), &MainWindow::reveal);

    const relayhost::RelayConfig relayConfig = relayhost::readRelayConfig(dataFolder);
    // The relay starts at launch only when it is enabled, ghost mode is off and a secret is
    // stored; otherwise it stays off even if the file says enabled.
    if (relayConfig.enabled && !ghostAtStart && !relayConfig.secret.empty()) {
        desktop.relayRunner->start(relayConfig);
    }

    if (trayAvailable) {
        // The tray texts are fixed at start, from the preferences and the ghost mode of this run.
        desktop.tray = std::make_unique<Tray>(trayTexts(core.preferences(), ghostAtStart));
        QObject::connect(desktop.tray.get(), &Tray::openRequested, desktop.window.get(), &MainWindow::reveal);
        // Quitting from the tray ends the event loop, since closing the window only hides it when
        // a tray exists.
        QObject::connect(desktop.tray.get(), &Tray::quitRequested, qApp, [] { QCoreApplication::exit(0); });
        desktop.tray->show();
    }

    const int code = app.exec();
    // The page and its channel go before the objects they reach.
    desktop.tray.reset();
    desktop.channelObject.reset();
    desktop.window.reset();
    desktop.webProfile.reset();
    return code;
}

} // namespace

int runDesktop(int argc, char **argv)
{
    tuneHeap();
    // The scheme must be registered before the QApplication in run is constructed.
    registerAppScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    try {
        return run(argc, argv);
    } catch (const std::exception &error) {
        std::cerr << kStartFailure << ": " << error.what() << std::endl;
        return 1;
    }
}

} // namespace vestrel::host
