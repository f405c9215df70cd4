#pragma once
#include "src/ghost/ghost_config.h"
#include "src/main/url_opener.h"
#include "src/relay_host/relay_config.h"
#include "src/relay_host/relay_runner.h"

#include <QString>

#include <functional>
#include <string>

namespace vestrel::bridge {
class BridgeRouter;
}

namespace vestrel::host {

inline constexpr const char *kUnavailableInGhostMode = "indisponible en mode fantôme";

// What the commands need from the window shell.
struct HostActions {
    std::function<void()> revealWindow;
    std::function<void()> restartApp;
};

// The eight commands the page reaches on the desktop. Each runs to completion on the main
// thread; failures are UserError with the text shown to the user.
class HostCommands {
public:
    HostCommands(QString dataFolder, ghost::GhostState &ghost, relayhost::RelayState &relay,
                 relayhost::RelayRunner &relayRunner, UrlOpener opener, HostActions actions);

    ghost::GhostStatus ghostStatus() const;
    void setGhost(bool enabled);
    void restartApp();
    void showWindow();
    void openUrl(const std::string &url);
    relayhost::RelayStatus relayStatus() const;
    relayhost::RelayStatus setRelay(bool enabled);
    void relayRevoke();

private:
    QString m_dataFolder;
    ghost::GhostState &m_ghost;
    relayhost::RelayState &m_relay;
    relayhost::RelayRunner &m_relayRunner;
    UrlOpener m_opener;
    HostActions m_actions;
};

// Adds the eight commands to the bridge under their own names (`ghost_status`, …).
void registerHostCommands(bridge::BridgeRouter &router, HostCommands &commands);

} // namespace vestrel::host
