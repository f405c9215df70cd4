#pragma once
#include "src/common/locked_state.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::relayhost {

inline constexpr const char *kRelayConfigFile = "relay.json";
inline constexpr const char *kRelayConfigTmpFile = "relay.json.tmp";
inline constexpr uint16_t kDefaultRelayPort = 3478;

// "relay.json": the user's switch, the base UDP port and the credential secret.
struct RelayConfig {
    bool enabled = false;
    uint16_t port = kDefaultRelayPort;
    std::string secret; // 64 lower-case hex digits once generated
};

// Reads "relay.json". `enabled` must be there once, as a boolean; a missing `port` or `secret`
// takes its default, a stored port 0 reads as 3478, unknown keys are ignored. Anything else
// (missing or unreadable file, not JSON, wrong types, port outside 0–65535) gives the defaults.
RelayConfig readRelayConfig(const QString &dataFolder);
// The exact text written: compact, keys in the order enabled, port, secret.
std::string relayConfigText(const RelayConfig &config);
// Creates the data folder, writes "relay.json.tmp" and renames it over "relay.json".
// Throws UserError with the system's text.
void writeRelayConfig(const QString &dataFolder, const RelayConfig &config);

// 32 bytes from the system's secure random source as 64 lower-case hex digits.
std::string generateRelaySecret();

// What `relay_status` and `set_relay` answer.
struct RelayStatus {
    bool enabled = false;
    std::string state = "off"; // "off", "starting", "ready", "unreachable", "error"
    uint16_t port = 0;
    std::optional<std::string> publicIp;
    bool upnp = false;
    std::optional<std::string> error;
    int64_t active = 0;
    std::vector<std::string> urls;
    std::optional<std::string> username;
    std::optional<std::string> credential;
    std::optional<int64_t> until;
};

// The eleven keys in their fixed order; absent values are null.
nlohmann::ordered_json toJson(const RelayStatus &status);

// Shared by the commands and the relay task.
using RelayState = host::LockedState<RelayStatus>;

} // namespace vestrel::relayhost
