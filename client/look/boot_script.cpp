#include "client/look/boot_script.h"

#include "client/store/preference_keys.h"
#include "client/store/preferences.h"

#include <nlohmann/json.hpp>

namespace vestrel::look {

std::string bootScript(const store::Preferences &prefs)
{
    namespace keys = store::prefs;
    nlohmann::ordered_json given = nlohmann::ordered_json::object();
    auto optional = [](const std::optional<std::string> &value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    given["theme"] = optional(keys::theme(prefs));
    // The style as stored: the applied look shows an unknown one as the default later.
    given["style"] = optional(prefs.get(keys::kStyle));
    given["lang"] = optional(keys::lang(prefs));
    const auto boot = keys::boot(prefs);
    given["boot"] = boot ? nlohmann::ordered_json(*boot) : nlohmann::ordered_json(nullptr);
    // ASCII only, so that the script reads the same whatever charset the server announces.
    return "window.vestrelBoot=" + given.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) +
           ";\n";
}

} // namespace vestrel::look
