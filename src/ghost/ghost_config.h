#pragma once
#include "src/common/locked_state.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace vestrel::ghost {

inline constexpr const char *kGhostConfigFile = "ghost.json";

// The stored switch, "ghost.json": {"enabled":true}.
struct GhostConfig {
    bool enabled = false;
};

// Reads "ghost.json" in the data folder. Missing, unreadable, not JSON, not an object, a missing,
// duplicated or non-boolean `enabled`: all read as switched off, silently.
GhostConfig readGhostConfig(const QString &dataFolder);
// The exact text written: compact, no line break.
std::string ghostConfigText(const GhostConfig &config);
// Creates the data folder and writes the file. Throws UserError with the system's text.
void writeGhostConfig(const QString &dataFolder, const GhostConfig &config);

// What `ghost_status` answers.
struct GhostStatus {
    bool enabled = false;      // the stored switch
    bool active = false;       // ghost mode decided at start-up for this process
    std::string state = "off"; // "off", "starting", "ready", "error"
    uint8_t progress = 0;      // Tor bootstrap, per cent
    std::optional<std::string> error;
};

// {"enabled","active","state","progress","error"} in this order; `error` null when absent.
nlohmann::ordered_json toJson(const GhostStatus &status);

// Shared by the commands and the Tor task.
using GhostState = host::LockedState<GhostStatus>;

} // namespace vestrel::ghost
