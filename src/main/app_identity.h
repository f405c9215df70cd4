/*
 * Compile-time string constants for the program's names, version, identifier, description and
 * start-failure message.
 */
#pragma once

namespace vestrel::host {

inline constexpr const char *kProductName = "Vestrel";
inline constexpr const char *kProgramName = "vestrel";
inline constexpr const char *kVersion = "0.1.26";
inline constexpr const char *kIdentifier = "app.vestrel";
inline constexpr const char *kDescription = "Vestrel — messagerie et réseau social libres";
inline constexpr const char *kStartFailure = "Vestrel n'a pas pu démarrer";

} // namespace vestrel::host
