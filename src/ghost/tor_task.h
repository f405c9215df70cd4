#pragma once
#include "src/ghost/ghost_config.h"

#include <QTcpServer>

#include <memory>

namespace vestrel::ghost {

inline constexpr const char *kTorUnavailable = "Tor n'est pas encore disponible dans cette version";

// Starts the Tor client behind the bound listener. This build carries no Tor client yet: the
// listener stays bound (so the port is ours) but drops every connection, and the state says
// why, so ghost mode fails closed instead of going out directly.
void startTorTask(std::unique_ptr<QTcpServer> listener, ghost::GhostState &state, QObject *owner);

} // namespace vestrel::ghost
