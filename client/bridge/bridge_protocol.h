#pragma once
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// The messages that travel between the page and the core, whatever carries them:
//   call    {"id":7,"op":"chat.sendText","args":{…}}
//   answer  {"id":7,"result":…}  or  {"id":7,"error":"texte affiché tel quel"}, and for a known
//           user error also its code, its catalogue key and the values of its varying part:
//           {"id":7,"error":"trop d’essais, attends 30s","code":"too_many_attempts",
//            "key":"error.tooManyAttempts","values":{"seconds":"30"}}
//   push    {"event":"state","store":"chat","patch":{…}}  and named events ("toast", …)
namespace vestrel::bridge {

using Json = nlohmann::ordered_json;

// Calls larger than this are refused unread: nothing the page sends legitimately comes close.
inline constexpr size_t kMaxCallBytes = 8 * 1024 * 1024;

inline constexpr const char *kMalformedCall = "appel mal formé";

struct Call {
    Json id; // integer or string, echoed in the answer
    std::string op;
    Json args; // always an object
};

// Reads one call. On failure returns nothing and fills `id` with whatever id could be read
// (null otherwise), so the error can still be addressed to the caller.
std::optional<Call> parseCall(std::string_view text, Json &id);

std::string answerMessage(const Json &id, const Json &result);
std::string errorMessage(const Json &id, std::string_view error);
// A named event; `fields` (an object) are added after "event".
std::string eventMessage(std::string_view event, const Json &fields = Json::object());

} // namespace vestrel::bridge
