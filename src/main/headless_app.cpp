#include "src/main/headless_app.h"

#include "client/app/profile_core.h"
#include "client/bridge/bridge_router.h"
#include "client/common/user_error.h"
#include "client/look/boot_script.h"
#include "client/store/data_folder.h"
#include "src/main/app_identity.h"
#include "src/main/headless_options.h"
#include "src/main/headless_server.h"

#include <QCoreApplication>

#include <iostream>

namespace vestrel::host {

namespace {
// The page's files as the program embeds them.
const QString kEmbeddedPage = QStringLiteral(":/app");

int run(QCoreApplication &app, const HeadlessOptions &options)
{
    const QString dataFolder = store::dataFolder();
    if (dataFolder.isEmpty())
        throw UserError("dossier de données introuvable");
    // The whole core of the profile; no host command is registered: their absence is how the
    // page knows it runs on the web. The page reports its own visibility (useApp.setHidden).
    app::AccountOptions account;
    account.dataFolder = dataFolder;
    app::ProfileCore core(std::move(account));
    HeadlessServer server(core.router(), kEmbeddedPage);
    server.setGeneratedFile(QStringLiteral("boot.js"), [&core] {
        return QByteArray::fromStdString(look::bootScript(core.preferences()));
    });
    server.setFileSource([&core](const QString &name) { return core.pageFile(name); });
    if (!server.listen(options.port)) {
        std::cerr << "port indisponible : " << options.port << std::endl;
        return 1;
    }
    std::cout << server.pageUrl().toString().toStdString() << std::endl;
    return app.exec();
}
} // namespace

int runHeadless(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kProgramName);
    QCoreApplication::setApplicationVersion(kVersion);

    QString error;
    const std::optional<HeadlessOptions> options = parseHeadlessOptions(app.arguments().mid(1), error);
    if (!options) {
        std::cerr << error.toStdString() << std::endl;
        return 2;
    }
    try {
        return run(app, *options);
    } catch (const std::exception &failure) {
        std::cerr << kStartFailure << ": " << failure.what() << std::endl;
        return 1;
    }
}

} // namespace vestrel::host
