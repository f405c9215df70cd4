#pragma once
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace vestrel::store {
class Preferences;
}

namespace vestrel::look {

using Json = nlohmann::ordered_json;

// The look (`look` on the bridge): the stored theme, style, accent, language and sound switch, and the look
// they give once applied: the theme and style in force and the accent variables. Every change is
// stored at once and applied again, and the applied variables are cached in `vestrel.boot` for
// the start-up paint of the next run.
class LookStore {
public:
    explicit LookStore(store::Preferences &prefs);

    // {"theme","style","accent","lang","sounds","railCompact","contextCollapsed",
    //  "applied":{"theme","style"},"vars":{…}}
    Json state() const;

    // "auto" (removes the preference), "light" or "dark"; false for any other.
    bool setTheme(const std::string &theme);
    // One of the four styles; false for any other.
    bool setStyle(const std::string &style);
    // "#rrggbb" (any case), or none for the style's own; false for anything else.
    bool setAccent(const std::optional<std::string> &accent);
    // One of the sixteen language ids, or "auto" / empty for the system's languages.
    bool setLang(const std::string &lang);
    // Message and effect sounds on or off (`vestrel.sfx`; on unless stored as "0").
    void setSounds(bool on);
    // The frame's layout: the rail showing icons only, the context panel folded.
    void setLayout(std::optional<bool> railCompact, std::optional<bool> contextCollapsed);
    // The system's colour scheme, followed while the theme is automatic.
    void setSystemLight(bool light);

    // Told after every change, with the new state.
    void setOnChange(std::function<void(const Json &)> onChange) { m_onChange = std::move(onChange); }

private:
    void apply();

    store::Preferences &m_prefs;
    bool m_systemLight = false;
    std::string m_appliedTheme;
    std::string m_appliedStyle;
    Json m_vars;
    std::function<void(const Json &)> m_onChange;
};

} // namespace vestrel::look
