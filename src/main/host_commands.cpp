/*
 * Carries out the desktop's host commands and publishes them on the bridge router.
 * registerHostCommands binds each command name to a lambda that reads its arguments with boolArg
 * or stringArg, calls one HostCommands method, and turns the result into JSON, or null when the
 * method returns nothing. HostCommands holds references to the shared ghost and relay state and to
 * the relay runner, so those objects must outlive it. Ghost and relay choices are written to files
 * in the data folder before the live state changes, and refusals are thrown as UserError.
 */
#include "src/main/host_commands.h"

#include "client/bridge/bridge_args.h"
#include "client/bridge/bridge_router.h"
#include "client/common/user_error.h"
#include "src/main/link_rule.h"

namespace vestrel::host {

HostCommands::HostCommands(QString dataFolder, ghost::GhostState &ghost, relayhost::RelayState &relay,
                           relayhost::RelayRunner &relayRunner, UrlOpener opener, HostActions actions)
    : m_dataFolder(std::move(dataFolder)), m_ghost(ghost), m_relay(relay), m_relayRunner(relayRunner),
      m_opener(std::move(opener)), m_actions(std::move(actions))
{}

ghost::GhostStatus HostCommands::ghostStatus() const
{
    return m_ghost.snapshot();
}

void HostCommands::setGhost(bool enabled)
{
    // The choice is written to the data folder first, so the process that restartApp starts reads
    // it when it decides ghost mode at start-up.
    ghost::writeGhostConfig(m_dataFolder, ghost::GhostConfig{enabled});
    // The proxy, the window and the tray keep what they were given at start-up.
    m_ghost.update([&](ghost::GhostStatus &status) { status.enabled = enabled; });
}

void HostCommands::restartApp()
{
    // Both actions are optional std::function values; an empty one makes the command do nothing
    // rather than fail.
    if (m_actions.restartApp) {
        m_actions.restartApp();
    }
}

void HostCommands::showWindow()
{
    if (m_actions.revealWindow) {
        m_actions.revealWindow();
    }
}

void HostCommands::openUrl(const std::string &url)
{
    // The link rule is checked before any process is started. A refused link and an opener that
    // cannot start both surface as UserError, the second carrying the system's error text.
    if (!isAcceptableLink(url)) {
        throw UserError(kLinkRefused);
    }
    if (auto error = openWithOpener(m_opener, url)) {
        throw UserError(*error);
    }
}

relayhost::RelayStatus HostCommands::relayStatus() const
{
    return m_relay.snapshot();
}

relayhost::RelayStatus HostCommands::setRelay(bool enabled)
{
    // The stored config is read first, so fields other than enabled, an existing secret included,
    // are kept when it is written back.
    relayhost::RelayConfig config = relayhost::readRelayConfig(m_dataFolder);
    // The refusal comes before anything is written, so asking for the relay in ghost mode leaves
    // the file and the runner untouched; turning it off is always allowed.
    if (enabled && m_ghost.snapshot().enabled) {
        throw UserError(kUnavailableInGhostMode);
    }
    config.enabled = enabled;
    // A secret is made only when none is stored, and is then reused on every later toggle.
    if (config.secret.empty()) {
        config.secret = relayhost::generateRelaySecret();
    }
    relayhost::writeRelayConfig(m_dataFolder, config);
    if (enabled) {
        m_relayRunner.start(config);
    } else {
        // On disable, the status is reset here to off with no addresses or credentials, so the
        // snapshot returned below already shows it.
        m_relayRunner.stop();
        m_relay.update([](relayhost::RelayStatus &status) {
            status.enabled = false;
            status.state = "off";
            status.urls.clear();
            status.username.reset();
            status.credential.reset();
        });
    }
    return m_relay.snapshot();
}

void HostCommands::relayRevoke()
{
    relayhost::RelayConfig config = relayhost::readRelayConfig(m_dataFolder);
    // Revoking always replaces the secret; the runner is started again with the new config only
    // when the relay is on.
    config.secret = relayhost::generateRelaySecret();
    relayhost::writeRelayConfig(m_dataFolder, config);
    if (config.enabled) {
        m_relayRunner.start(config);
    }
}

void registerHostCommands(bridge::BridgeRouter &router, HostCommands &commands)
{
    using bridge::Json;
    // Every handler captures commands by reference, so it must stay alive as long as the router
    // can dispatch these names.
    router.add("ghost_status", [&](const Json &) { return Json(ghost::toJson(commands.ghostStatus())); });
    router.add("set_ghost", [&](const Json &args) {
        commands.setGhost(bridge::boolArg(args, "enabled"));
        return Json(nullptr);
    });
    router.add("restart_app", [&](const Json &) {
        commands.restartApp();
        return Json(nullptr);
    });
    router.add("show_window", [&](const Json &) {
        commands.showWindow();
        return Json(nullptr);
    });
    router.add("open_url", [&](const Json &args) {
        commands.openUrl(bridge::stringArg(args, "url"));
        return Json(nullptr);
    });
    router.add("relay_status", [&](const Json &) { return Json(relayhost::toJson(commands.relayStatus())); });
    router.add("set_relay", [&](const Json &args) {
        return Json(relayhost::toJson(commands.setRelay(bridge::boolArg(args, "enabled"))));
    });
    router.add("relay_revoke", [&](const Json &) {
        commands.relayRevoke();
        return Json(nullptr);
    });
}

} // namespace vestrel::host
