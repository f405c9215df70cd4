#include "client/social/profile_content.h"

#include "client/common/json_input.h"

#include <nlohmann/json.hpp>

namespace vestrel::social {

namespace {

std::string text(const nlohmann::json &content, const char *field)
{
    const auto it = content.find(field);
    return it != content.end() && it->is_string() ? it->get<std::string>() : std::string();
}

} // namespace

store::ProfileRecord profileFromEvent(const nostr::Event &event, int trustDistance)
{
    store::ProfileRecord row;
    row.pubkey = event.pubkey;
    row.trust_distance = trustDistance;
    row.updated_at = event.created_at;
    const nlohmann::json content = parseOutsideJson(event.content);
    if (content.is_discarded() || !content.is_object())
        return row;
    row.name = text(content, "name");
    row.display_name = text(content, "display_name");
    if (row.display_name.empty())
        row.display_name = text(content, "displayName");
    row.about = text(content, "about");
    row.picture = text(content, "picture");
    row.nip05 = text(content, "nip05");
    row.lud16 = text(content, "lud16");
    const auto bot = content.find("bot");
    row.bot = bot != content.end() && bot->is_boolean() && bot->get<bool>();
    return row;
}

std::string profileContent(const std::string &name, const std::string &about, const std::string &picture)
{
    nlohmann::ordered_json content = {
        {"name", name}, {"display_name", name}, {"about", about}, {"picture", picture}};
    return content.dump();
}

bool isShowablePicture(const std::string &picture)
{
    return picture.rfind("http", 0) == 0 || picture.rfind("data:", 0) == 0;
}

} // namespace vestrel::social
