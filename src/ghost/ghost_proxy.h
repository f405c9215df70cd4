#pragma once
#include "src/ghost/ghost_config.h"

#include <QTcpServer>

#include <cstdint>
#include <memory>
#include <optional>

namespace vestrel::ghost {

// Where a listener that could not be bound points the process: nothing of ours listens there,
// so every request fails rather than going out directly.
inline constexpr uint16_t kDeadProxyPort = 9;
inline constexpr int kProxyBacklog = 128;

struct GhostProxy {
    uint16_t port = 0;
    std::unique_ptr<QTcpServer> listener; // absent when binding failed
};

// The start-up decision when the switch is on: binds the local SOCKS listener on 127.0.0.1 and
// records the outcome in `state` ("starting", or "error" with the system's text). Must run before
// any window or network object exists.
GhostProxy bindGhostProxy(ghost::GhostState &state);

// Sends every Qt network object of the process through the SOCKS5 proxy on 127.0.0.1:port,
// with host names resolved by the proxy.
void useApplicationProxy(uint16_t port);

// The flags the web view is started with: the program's own network hygiene, plus the proxy
// when ghost mode is on. Appended to whatever $QTWEBENGINE_CHROMIUM_FLAGS already holds.
QByteArray webEngineFlags(const QByteArray &existing, std::optional<uint16_t> proxyPort);

} // namespace vestrel::ghost
