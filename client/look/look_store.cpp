/*
 * Keeps the look preferences and derives the look in force from them. Setters validate, write to
 * Preferences, and then either call apply, which recomputes the applied theme, style and accent
 * variables, caches them as the boot JSON and notifies, or, for language, sounds and layout, only
 * notify with state(). So each successful setter call reaches the change callback once, and an
 * unchanged system scheme reaches it not at all.
 */
#include "client/look/look_store.h"

#include "client/i18n/languages.h"
#include "client/look/accent.h"
#include "client/store/preference_keys.h"
#include "client/store/preferences.h"

#include <algorithm>
#include <cctype>

namespace vestrel::look {

LookStore::LookStore(store::Preferences &prefs) : m_prefs(prefs)
{
    // Until the page says what the system's scheme is now, the one it said last time holds: the
    // start-up paint of a light system stays light.
    const auto boot = store::prefs::boot(m_prefs);
    // This reads the "system" field that apply writes into the boot JSON. A missing or non-object
    // boot, or any value other than "light", leaves the system dark.
    m_systemLight = boot && boot->is_object() && boot->value("system", std::string()) == "light";
    // Applying at once fills the applied theme, style and vars that state() reports, and rewrites
    // the boot cache. No callback is set yet, so nothing is notified.
    apply();
}

Json LookStore::state() const
{
    namespace prefs = store::prefs;
    Json state = Json::object();
    // A missing theme preference is reported as "auto", which is what setTheme("auto") leaves by
    // removing the key.
    state["theme"] = prefs::theme(m_prefs).value_or("auto");
    state["style"] = m_prefs.get(prefs::kStyle, kDefaultStyle);
    const auto accent = prefs::accent(m_prefs);
    state["accent"] = accent ? Json(*accent) : Json(nullptr);
    const auto lang = prefs::lang(m_prefs);
    state["lang"] = lang ? Json(*lang) : Json(nullptr);
    state["sounds"] = prefs::sfx(m_prefs);
    state["railCompact"] = prefs::railCompact(m_prefs);
    state["contextCollapsed"] = prefs::contextCollapsed(m_prefs);
    state["applied"] = {{"theme", m_appliedTheme}, {"style", m_appliedStyle}};
    state["vars"] = m_vars;
    return state;
}

void LookStore::apply()
{
    namespace prefs = store::prefs;
    const auto theme = prefs::theme(m_prefs);
    // A stored theme wins, and only an absent one follows the system. For example, with nothing
    // stored and the page having said light, light is true and the applied theme is "light".
    const bool light = theme ? *theme == "light" : m_systemLight;
    m_appliedTheme = light ? "light" : "dark";
    // The stored text goes through styleInfo, and its id, not the raw preference, is what is
    // applied and cached.
    m_appliedStyle = std::string(styleInfo(m_prefs.get(prefs::kStyle, kDefaultStyle)).id);
    m_vars = lookVars(m_appliedStyle, light, prefs::accent(m_prefs));
    Json boot = Json::object();
    boot["style"] = m_appliedStyle;
    boot["theme"] = m_appliedTheme;
    boot["system"] = m_systemLight ? "light" : "dark";
    boot["vars"] = m_vars;
    // This is rewritten on every apply so that the next start-up paint sees the current look and
    // the last known system scheme.
    m_prefs.set(prefs::kBoot, boot.dump());
    if (m_onChange)
        m_onChange(state());
}

bool LookStore::setTheme(const std::string &theme)
{
    if (theme == "auto")
        m_prefs.remove(store::prefs::kTheme);
    else if (theme == "light" || theme == "dark")
        m_prefs.set(store::prefs::kTheme, theme);
    else
        return false;
    apply();
    return true;
}

bool LookStore::setStyle(const std::string &style)
{
    if (!isStyle(style))
        return false;
    m_prefs.set(store::prefs::kStyle, style);
    apply();
    return true;
}

bool LookStore::setAccent(const std::optional<std::string> &accent)
{
    if (!accent) {
        m_prefs.remove(store::prefs::kAccent);
    } else {
        // The value is lowercased before it is checked, so "#AABBCC" is accepted and stored as
        // "#aabbcc".
        std::string colour = *accent;
        std::transform(colour.begin(), colour.end(), colour.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!isAccent(colour))
            return false;
        m_prefs.set(store::prefs::kAccent, colour);
    }
    apply();
    return true;
}

bool LookStore::setLang(const std::string &lang)
{
    if (lang.empty() || lang == "auto")
        m_prefs.remove(store::prefs::kLang);
    else if (i18n::isSupported(lang))
        m_prefs.set(store::prefs::kLang, lang);
    else
        return false;
    // A language changes no colour, so apply is skipped and the boot cache is left as it was, but
    // listeners still get the new state.
    if (m_onChange)
        m_onChange(state());
    return true;
}

void LookStore::setSounds(bool on)
{
    m_prefs.set(store::prefs::kSfx, on ? "1" : "0");
    if (m_onChange)
        m_onChange(state());
}

void LookStore::setLayout(std::optional<bool> railCompact, std::optional<bool> contextCollapsed)
{
    if (railCompact)
        m_prefs.set(store::prefs::kRailCompact, *railCompact ? "1" : "0");
    if (contextCollapsed)
        m_prefs.set(store::prefs::kContextCollapsed, *contextCollapsed ? "1" : "0");
    if (m_onChange)
        m_onChange(state());
}

void LookStore::setSystemLight(bool light)
{
    // The page reports its scheme at every start. An unchanged value neither rewrites the cache
    // nor notifies.
    if (light == m_systemLight)
        return;
    m_systemLight = light;
    apply();
}

} // namespace vestrel::look
