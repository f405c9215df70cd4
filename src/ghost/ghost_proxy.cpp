/*
 * Binds the loopback listener that ghost mode routes traffic to, points Qt's application-wide
 * proxy at a port, and builds the web engine's flags. bindGhostProxy writes its outcome into the
 * shared status. On failure it returns kDeadProxyPort with no listener.
 */
#include "src/ghost/ghost_proxy.h"

#include <QNetworkProxy>

namespace vestrel::ghost {

GhostProxy bindGhostProxy(ghost::GhostState &state)
{
    auto listener = std::make_unique<QTcpServer>();
    // The listener itself must never go through the proxy it serves.
    listener->setProxy(QNetworkProxy::NoProxy);
    listener->setListenBacklogSize(kProxyBacklog);
    // Port 0 lets the system choose, and serverPort then gives the port actually bound.
    if (listener->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        const auto port = uint16_t(listener->serverPort());
        state.update([](ghost::GhostStatus &status) {
            status.active = true;
            status.state = "starting";
            status.progress = 0;
            status.error.reset();
        });
        return {port, std::move(listener)};
    }
    const std::string error = listener->errorString().toStdString();
    state.update([&](ghost::GhostStatus &status) {
        status.active = true;
        status.state = "error";
        status.error = error;
    });
    return {kDeadProxyPort, nullptr};
}

void useApplicationProxy(uint16_t port)
{
    QNetworkProxy proxy(QNetworkProxy::Socks5Proxy, QStringLiteral("127.0.0.1"), port);
    proxy.setCapabilities(QNetworkProxy::TunnelingCapability | QNetworkProxy::HostNameLookupCapability);
    QNetworkProxy::setApplicationProxy(proxy);
}

QByteArray webEngineFlags(const QByteArray &existing, std::optional<uint16_t> proxyPort)
{
    QByteArray flags = existing.trimmed();
    // The web view only shows our own page: it has no business calling home on its own.
    for (const char *flag : {"--disable-background-networking", "--disable-component-update",
                             "--disable-sync", "--no-first-run", "--disable-quic"}) {
        // contains is a plain substring test, so a flag already in the existing text is not added
        // twice.
        if (!flags.contains(flag)) {
            // A space goes before a flag only when text precedes it, so an empty input gives no
            // leading space.
            flags += QByteArray(flags.isEmpty() ? "" : " ") + flag;
        }
    }
    if (proxyPort) {
        flags += " --proxy-server=socks5://127.0.0.1:" + QByteArray::number(*proxyPort);
    }
    return flags;
}

} // namespace vestrel::ghost
