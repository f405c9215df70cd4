/*
 * Turns a call text into a Call and builds the answer, error and event texts. parseCall refuses in
 * order: oversized text, unparsable or non-object JSON, a missing id or op, then non-object args.
 * It reads the id before checking op, so a malformed call can still be answered to its sender.
 * Every outgoing message is dumped compactly, with invalid UTF-8 replaced rather than thrown on.
 */
#include "client/bridge/bridge_protocol.h"

#include "client/common/json_input.h"
#include "client/common/user_error.h"

namespace vestrel::bridge {

std::optional<Call> parseCall(std::string_view text, Json &id)
{
    // Reset first so no id left over from the caller's variable survives a failure.
    id = nullptr;
    // Size is checked before parsing, so an oversized text is never parsed.
    if (text.size() > kMaxCallBytes) {
        return std::nullopt;
    }
    Json message = parseOutsideOrderedJson(text);
    if (message.is_discarded() || !message.is_object()) {
        return std::nullopt;
    }
    auto idIt = message.find("id");
    // An id of any other type (float, bool, object) is ignored, leaving id null and the call
    // malformed.
    if (idIt != message.end() && (idIt->is_number_integer() || idIt->is_string())) {
        id = *idIt;
    }
    auto opIt = message.find("op");
    if (id.is_null() || opIt == message.end() || !opIt->is_string()) {
        return std::nullopt;
    }
    Json args = Json::object();
    auto argsIt = message.find("args");
    // Absent or null args become an empty object: {"id":1,"op":"x"} gives args {}.
    if (argsIt != message.end() && !argsIt->is_null()) {
        if (!argsIt->is_object()) {
            return std::nullopt;
        }
        args = *argsIt;
    }
    return Call{id, opIt->get<std::string>(), std::move(args)};
}

std::string answerMessage(const Json &id, const Json &result)
{
    Json message = Json::object();
    message["id"] = id;
    message["result"] = result;
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string errorMessage(const Json &id, std::string_view error)
{
    Json message = Json::object();
    message["id"] = id;
    message["error"] = std::string(error);
    // The code, key and values fields appear only when describeUserError recognises the text.
    if (const auto described = describeUserError(error)) {
        message["code"] = std::string(described->code);
        message["key"] = std::string(described->key);
        if (!described->values.empty())
            message["values"] = described->values;
    }
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string eventMessage(std::string_view event, const Json &fields)
{
    Json message = Json::object();
    message["event"] = std::string(event);
    if (fields.is_object()) {
        for (const auto &[key, value] : fields.items()) {
            // A field named "event" is skipped so fields cannot overwrite the event name.
            if (key != "event") {
                message[key] = value;
            }
        }
    }
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace vestrel::bridge
