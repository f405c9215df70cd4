#include "src/main/window/desktop_app.h"

#include "client/bridge/bridge_router.h"
#include "client/common/user_error.h"
#include "client/i18n/language_operations.h"
#include "client/store/data_folder.h"
#include "src/ghost/ghost_config.h"
#include "src/ghost/ghost_proxy.h"
#include "src/ghost/tor_task.h"
#include "src/main/app_identity.h"
#include "src/main/bridge_channel.h"
#include "src/main/host_commands.h"
#include "src/main/single_instance.h"
#include "src/main/window/app_icon.h"
#include "src/main/window/app_scheme.h"
#include "src/main/window/main_window.h"
#include "src/main/window/tray.h"
#include "src/relay_host/relay_config.h"
#include "src/relay_host/relay_runner.h"

#include <QApplication>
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

// Everything that lives as long as the program runs, in the order it is built.
struct Desktop {
    ghost::GhostState ghostState;
    relayhost::RelayState relayState;
    bridge::BridgeRouter router;
    std::unique_ptr<relayhost::UnavailableRelayRunner> relayRunner;
    std::unique_ptr<HostCommands> commands;
    std::unique_ptr<AppSchemeHandler> schemeHandler;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<QWebChannel> channel;
    std::unique_ptr<BridgeChannelObject> channelObject;
    std::unique_ptr<Tray> tray;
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

    SingleInstance instance(dataFolder);
    if (!instance.claim()) {
        instance.askRunningToReveal();
        return 0;
    }

    Desktop desktop;
    desktop.relayRunner = std::make_unique<relayhost::UnavailableRelayRunner>(desktop.relayState);
    HostActions actions;
    actions.revealWindow = [&desktop] {
        if (desktop.window) {
            desktop.window->reveal();
        }
    };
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
    desktop.commands = std::make_unique<HostCommands>(dataFolder, desktop.ghostState, desktop.relayState,
                                                      *desktop.relayRunner, defaultUrlOpener(), actions);
    registerHostCommands(desktop.router, *desktop.commands);
    // The page takes the system languages from the host.
    i18n::registerLanguageOperations(desktop.router);

    // Ghost mode is decided before any window or network object exists.
    const bool ghostAtStart = ghost::readGhostConfig(dataFolder).enabled;
    desktop.ghostState.update([&](ghost::GhostStatus &status) { status.enabled = ghostAtStart; });
    std::optional<uint16_t> proxyPort;
    if (ghostAtStart) {
        ghost::GhostProxy proxy = ghost::bindGhostProxy(desktop.ghostState);
        proxyPort = proxy.port;
        ghost::useApplicationProxy(proxy.port);
        if (proxy.listener) {
            ghost::startTorTask(std::move(proxy.listener), desktop.ghostState, &desktop.background);
        }
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
            ghost::webEngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), proxyPort));

    const bool trayAvailable = Tray::available();
    QApplication::setQuitOnLastWindowClosed(!trayAvailable);

    desktop.schemeHandler = std::make_unique<AppSchemeHandler>();
    QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(kAppScheme, desktop.schemeHandler.get());
    desktop.window = std::make_unique<MainWindow>();
    desktop.window->setHideOnClose(trayAvailable);
    desktop.channel = std::make_unique<QWebChannel>();
    desktop.channelObject = std::make_unique<BridgeChannelObject>(desktop.router);
    desktop.channel->registerObject(QStringLiteral("vestrel"), desktop.channelObject.get());
    desktop.window->page()->setWebChannel(desktop.channel.get());
    desktop.window->page()->load(kAppEntryUrl);
    desktop.window->reveal();
    QObject::connect(&instance, &SingleInstance::revealRequested, desktop.window.get(), &MainWindow::reveal);

    const relayhost::RelayConfig relayConfig = relayhost::readRelayConfig(dataFolder);
    if (relayConfig.enabled && !ghostAtStart && !relayConfig.secret.empty()) {
        desktop.relayRunner->start(relayConfig);
    }

    if (trayAvailable) {
        desktop.tray = std::make_unique<Tray>(ghostAtStart);
        QObject::connect(desktop.tray.get(), &Tray::openRequested, desktop.window.get(), &MainWindow::reveal);
        QObject::connect(desktop.tray.get(), &Tray::quitRequested, qApp, [] { QCoreApplication::exit(0); });
        desktop.tray->show();
    }

    const int code = app.exec();
    // The page and its channel go before the objects they reach.
    desktop.tray.reset();
    desktop.window.reset();
    return code;
}

} // namespace

int runDesktop(int argc, char **argv)
{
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
