#include "src/main/headless_app.h"

#include "client/bridge/bridge_router.h"
#include "src/main/app_identity.h"
#include "src/main/headless_options.h"
#include "src/main/headless_server.h"

#include <QCoreApplication>

#include <iostream>

namespace vestrel::host {

namespace {
// The page's files as the program embeds them.
const QString kEmbeddedPage = QStringLiteral(":/app");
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

    // No host command is registered here: their absence is how the page knows it runs on the web.
    bridge::BridgeRouter router;
    HeadlessServer server(router, kEmbeddedPage);
    if (!server.listen(options->port)) {
        std::cerr << "port indisponible : " << options->port << std::endl;
        return 1;
    }
    std::cout << server.pageUrl().toString().toStdString() << std::endl;
    return app.exec();
}

} // namespace vestrel::host
