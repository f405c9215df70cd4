/*
 * Typed readers over the string preferences. Each reader fetches one raw value through Preferences
 * and, with small helpers for equality, membership in an allowed list and decimal parsing, turns
 * any value outside the accepted forms into the key's default.
 */
#include "client/store/preference_keys.h"

#include "client/common/hex.h"
#include "client/store/preferences.h"

#include <algorithm>
#include <cctype>

namespace vestrel::store::prefs {

using nlohmann::json;

namespace {

// True only when the key exists and equals the value exactly, so a missing key reads as off.
bool is(const Preferences &p, const char *key, std::string_view value)
{
    const auto v = p.get(key);
    return v && *v == value;
}

// A missing key counts as not equal, which makes these settings default to on.
bool isNot(const Preferences &p, const char *key, std::string_view value)
{
    const auto v = p.get(key);
    return !v || *v != value;
}

template <size_t N>
std::string oneOf(const Preferences &p, const char *key, const std::array<const char *, N> &allowed)
{
    const auto v = p.get(key);
    if (v && std::find(allowed.begin(), allowed.end(), *v) != allowed.end())
        return *v;
    // A missing or unlisted value yields the first entry, so the list's order sets the default:
    // "fast" for the media mode, "hide" for nsfw.
    return allowed.front();
}

std::optional<int64_t> decimal(const std::string &text)
{
    // At most 18 ASCII digits always fit in int64, so stoll cannot overflow; signs, spaces and
    // empty text are rejected.
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    return std::stoll(text);
}

} // namespace

bool ghost(const Preferences &p)
{
    return is(p, kGhost, "1");
}

json peerRelays(const Preferences &p)
{
    return p.getObject(kPeerRelays);
}

json relayShared(const Preferences &p)
{
    return p.getObject(kRelayShared);
}

json turn(const Preferences &p)
{
    return p.getObject(kTurn);
}

std::string mediaMode(const Preferences &p)
{
    return oneOf(p, kMediaMode, std::array<const char *, 2>{"fast", "private"});
}

json mediaServers(const Preferences &p)
{
    // One non-string entry makes the whole list fall back to empty rather than being filtered out.
    const json list = p.getArray(kMediaServers);
    for (const auto &v : list)
        if (!v.is_string())
            return json::array();
    return list;
}

bool sfx(const Preferences &p)
{
    return isNot(p, kSfx, "0");
}

int lockDelay(const Preferences &p)
{
    const auto v = p.get(kLockDelay);
    const auto n = v ? decimal(*v) : std::nullopt;
    // A parsed number counts only if it is one of kLockDelays, so "120" gives the default 300.
    if (n && std::find(kLockDelays.begin(), kLockDelays.end(), *n) != kLockDelays.end())
        return static_cast<int>(*n);
    return kDefaultLockDelay;
}

bool pinShort(const Preferences &p)
{
    return is(p, kPinShort, "1");
}

std::string nsfw(const Preferences &p)
{
    return oneOf(p, kNsfw, std::array<const char *, 3>{"hide", "blur", "show"});
}

bool scan(const Preferences &p)
{
    return isNot(p, kScan, "off");
}

bool blurStrangers(const Preferences &p)
{
    return isNot(p, kBlurStrangers, "off");
}

json moderators(const Preferences &p)
{
    const json list = p.getArray(kModerators);
    for (const auto &v : list)
        if (!v.is_string() || !isHex64(v.get<std::string>()))
            return json::array();
    return list;
}

json mediaVerdicts(const Preferences &p)
{
    return p.getObject(kMediaVerdicts);
}

int64_t feedSeen(const Preferences &p)
{
    const auto v = p.get(kFeedSeen);
    return v ? decimal(*v).value_or(0) : 0;
}

bool updateAutoCheck(const Preferences &p)
{
    return is(p, kUpdateAutoCheck, "1");
}

std::optional<std::string> lang(const Preferences &p)
{
    auto v = p.get(kLang);
    // An empty string counts as absent, meaning the automatic choice.
    if (v && v->empty())
        return std::nullopt;
    return v;
}

std::optional<std::string> theme(const Preferences &p)
{
    auto v = p.get(kTheme);
    if (v && (*v == "light" || *v == "dark"))
        return v;
    return std::nullopt;
}

std::string style(const Preferences &p)
{
    return oneOf(p, kStyle, kStyles);
}

std::optional<std::string> accent(const Preferences &p)
{
    auto v = p.get(kAccent);
    // Needs '#' and six hexadecimal digits; the result is lower-cased, so "#A1B2C3" becomes
    // "#a1b2c3".
    if (!v || v->size() != 7 || (*v)[0] != '#' ||
        !std::all_of(v->begin() + 1, v->end(), [](unsigned char c) { return std::isxdigit(c); }))
        return std::nullopt;
    std::transform(v->begin(), v->end(), v->begin(), [](unsigned char c) { return std::tolower(c); });
    return v;
}

std::optional<json> boot(const Preferences &p)
{
    // A value that is missing or not an object comes back as null json, which fails is_object; the
    // object also needs "style" and "vars" keys, whatever their values.
    const json value = p.getJson(kBoot, json::value_t::object, json());
    if (!value.is_object() || !value.contains("style") || !value.contains("vars"))
        return std::nullopt;
    return value;
}

bool railCompact(const Preferences &p)
{
    return is(p, kRailCompact, "1");
}

bool contextCollapsed(const Preferences &p)
{
    return is(p, kContextCollapsed, "1");
}

bool iosHint(const Preferences &p)
{
    return is(p, kIosHint, "1");
}

} // namespace vestrel::store::prefs
