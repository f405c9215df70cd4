#pragma once
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vestrel::store {

class Preferences;

// The preference keys and their readers. Each reader returns the key's default when the
// value is missing, does not parse or is not one of the accepted forms.
namespace prefs {

inline constexpr std::string_view kPrefix = "vestrel.";

inline constexpr const char *kGhost = "vestrel.ghost";                       // "1"/"0", off
inline constexpr const char *kPeerRelays = "vestrel.peerRelays";             // JSON object, {}
inline constexpr const char *kRelayShared = "vestrel.relayShared";           // JSON object, {}
inline constexpr const char *kTurn = "vestrel.turn";                         // JSON object, {}
inline constexpr const char *kMediaMode = "vestrel.mediaMode";               // "fast"/"private"
inline constexpr const char *kMediaServers = "vestrel.mediaServers";         // JSON array, []
inline constexpr const char *kSfx = "vestrel.sfx";                           // on unless "0"
inline constexpr const char *kLockDelay = "vestrel.lockDelay";               // seconds, 300
inline constexpr const char *kPinShort = "vestrel.pin.short";                // "1" or absent
inline constexpr const char *kNsfw = "vestrel.nsfw";                         // hide/blur/show
inline constexpr const char *kScan = "vestrel.scan";                         // on/off, on
inline constexpr const char *kBlurStrangers = "vestrel.blurStrangers";       // on/off, on
inline constexpr const char *kModerators = "vestrel.moderators";             // JSON array, []
inline constexpr const char *kMediaVerdicts = "vestrel.mediaVerdicts.v1";    // JSON object, {}
inline constexpr const char *kFeedSeen = "vestrel.feed.seen";                // seconds, 0
inline constexpr const char *kUpdateAutoCheck = "vestrel.update.autoCheck";  // "1"/"0", off
inline constexpr const char *kLang = "vestrel.lang";                         // absent = automatic
inline constexpr const char *kTheme = "vestrel.theme";                       // absent = automatic
inline constexpr const char *kStyle = "vestrel.style";                       // "lueur"
inline constexpr const char *kAccent = "vestrel.accent";                     // "#rrggbb" or absent
inline constexpr const char *kBoot = "vestrel.boot";                         // JSON object or absent
inline constexpr const char *kRailCompact = "vestrel.railCompact";           // "1"/"0", "0"
inline constexpr const char *kContextCollapsed = "vestrel.contextCollapsed"; // "1"/"0", "0"
inline constexpr const char *kIosHint = "vestrel.iosHint";                   // "1" or absent

// Former discreet-mode settings, removed at every start.
inline constexpr std::array<const char *, 3> kFormerKeys = {"vestrel.discret.keys", "vestrel.discret.muted",
                                                            "vestrel.discret.style"};

inline constexpr std::array<int, 5> kLockDelays = {0, 60, 300, 900, 3600};
inline constexpr int kDefaultLockDelay = 300;
inline constexpr std::array<const char *, 4> kStyles = {"lueur", "aero", "sobre", "durnove"};

bool ghost(const Preferences &p);
nlohmann::json peerRelays(const Preferences &p);
nlohmann::json relayShared(const Preferences &p);
nlohmann::json turn(const Preferences &p);
std::string mediaMode(const Preferences &p);
nlohmann::json mediaServers(const Preferences &p); // array of strings
bool sfx(const Preferences &p);
int lockDelay(const Preferences &p);
bool pinShort(const Preferences &p);
std::string nsfw(const Preferences &p);
bool scan(const Preferences &p);
bool blurStrangers(const Preferences &p);
nlohmann::json moderators(const Preferences &p); // array of 64-hex strings
nlohmann::json mediaVerdicts(const Preferences &p);
int64_t feedSeen(const Preferences &p);
bool updateAutoCheck(const Preferences &p);
std::optional<std::string> lang(const Preferences &p);
std::optional<std::string> theme(const Preferences &p); // "light" or "dark"
std::string style(const Preferences &p);
std::optional<std::string> accent(const Preferences &p);  // lower-case "#rrggbb"
std::optional<nlohmann::json> boot(const Preferences &p); // object with style and vars
bool railCompact(const Preferences &p);
bool contextCollapsed(const Preferences &p);
bool iosHint(const Preferences &p);

} // namespace prefs
} // namespace vestrel::store
