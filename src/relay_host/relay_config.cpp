/*
 * Reads, writes and serialises the relay settings and status as JSON. readRelayConfig checks each
 * key in turn and returns a default RelayConfig as soon as any check fails, so a partly valid file
 * never gives partly applied values. writeRelayConfig writes to a temporary file that then
 * replaces the real one. toJson builds the fixed-order object the commands answer, with empty
 * optionals as null.
 */
#include "src/relay_host/relay_config.h"

#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "src/common/config_file.h"

#include <QDir>

namespace vestrel::relayhost {

namespace {

template <typename T> nlohmann::ordered_json orNull(const std::optional<T> &value)
{
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

RelayConfig readRelayConfig(const QString &dataFolder)
{
    auto object = host::readConfigObject(QDir(dataFolder).filePath(kRelayConfigFile), "enabled");
    if (!object) {
        return {};
    }
    // Values are filled into a local copy and returned only if every key passes its check, so an
    // early return never exposes a half-filled config.
    RelayConfig config;
    auto enabled = object->find("enabled");
    if (enabled == object->end() || !enabled->is_boolean()) {
        return {};
    }
    config.enabled = enabled->get<bool>();
    if (auto port = object->find("port"); port != object->end()) {
        // is_number_unsigned rejects negative and fractional numbers; a value such as 70000 fails
        // the bound, and the whole config falls back to defaults.
        if (!port->is_number_unsigned() || port->get<uint64_t>() > 65535) {
            return {};
        }
        const auto value = port->get<uint64_t>();
        // A stored 0 maps to the default port, so {"enabled":true,"port":0} reads as port 3478.
        config.port = value == 0 ? kDefaultRelayPort : uint16_t(value);
    }
    if (auto secret = object->find("secret"); secret != object->end()) {
        if (!secret->is_string()) {
            return {};
        }
        config.secret = secret->get<std::string>();
    }
    return config;
}

std::string relayConfigText(const RelayConfig &config)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["enabled"] = config.enabled;
    object["port"] = config.port;
    object["secret"] = config.secret;
    return object.dump();
}

void writeRelayConfig(const QString &dataFolder, const RelayConfig &config)
{
    host::ensureFolder(dataFolder);
    const QDir folder(dataFolder);
    host::replaceFileText(folder.filePath(kRelayConfigFile), folder.filePath(kRelayConfigTmpFile),
                          relayConfigText(config));
}

std::string generateRelaySecret()
{
    Bytes32 bytes = randomBytes32();
    std::string secret = toHex(bytes);
    // The raw bytes are wiped once they are hex-encoded, so only the returned string holds the
    // secret.
    wipe(bytes);
    return secret;
}

nlohmann::ordered_json toJson(const RelayStatus &status)
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["enabled"] = status.enabled;
    object["state"] = status.state;
    object["port"] = status.port;
    object["publicIp"] = orNull(status.publicIp);
    object["upnp"] = status.upnp;
    object["error"] = orNull(status.error);
    object["active"] = status.active;
    object["urls"] = status.urls;
    object["username"] = orNull(status.username);
    object["credential"] = orNull(status.credential);
    object["until"] = orNull(status.until);
    return object;
}

} // namespace vestrel::relayhost
