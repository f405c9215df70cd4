/*
 * Stores and reads the ghost-mode switch as a one-key JSON file in the data folder, and turns the
 * shared status into ordered JSON for the status answer.
 */
#include "src/ghost/ghost_config.h"

#include "src/common/config_file.h"

#include <QDir>

namespace vestrel::ghost {

GhostConfig readGhostConfig(const QString &dataFolder)
{
    // Passing "enabled" as the unique key makes a file that names it twice read as switched off.
    auto object = host::readConfigObject(QDir(dataFolder).filePath(kGhostConfigFile), "enabled");
    if (!object) {
        return {};
    }
    auto it = object->find("enabled");
    if (it == object->end() || !it->is_boolean()) {
        return {};
    }
    return GhostConfig{it->get<bool>()};
}

std::string ghostConfigText(const GhostConfig &config)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["enabled"] = config.enabled;
    return object.dump();
}

void writeGhostConfig(const QString &dataFolder, const GhostConfig &config)
{
    host::ensureFolder(dataFolder);
    host::writeFileText(QDir(dataFolder).filePath(kGhostConfigFile), ghostConfigText(config));
}

nlohmann::ordered_json toJson(const GhostStatus &status)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["enabled"] = status.enabled;
    object["active"] = status.active;
    object["state"] = status.state;
    object["progress"] = status.progress;
    // An absent error becomes JSON null, so the key is always present.
    object["error"] = status.error ? nlohmann::ordered_json(*status.error) : nlohmann::ordered_json(nullptr);
    return object;
}

} // namespace vestrel::ghost
