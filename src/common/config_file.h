#pragma once
#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <string>

// Reading and writing the host's small settings files in the data folder.
namespace vestrel::host {

// Settings files are a few dozen bytes; anything past this is not one of ours.
inline constexpr qint64 kMaxConfigFileBytes = 64 * 1024;

// The file's top-level JSON object, or nothing when the file is missing, unreadable, too large,
// not JSON, not an object, or names `uniqueKey` more than once.
std::optional<nlohmann::json> readConfigObject(const QString &path, const std::string &uniqueKey);

// Creates the folder with its parents. Throws UserError with the system's text on failure.
void ensureFolder(const QString &folder);

// Writes `text` to `path` directly. Throws UserError with the system's text on failure.
void writeFileText(const QString &path, const std::string &text);

// Writes `text` to `tmpPath`, then renames it over `path`, so a crash leaves either the old
// file or the new one, never half of one. The file is readable by its owner only.
void replaceFileText(const QString &path, const QString &tmpPath, const std::string &text);

} // namespace vestrel::host
