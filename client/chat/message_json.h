#pragma once
#include "client/store/records.h"

#include <nlohmann/json.hpp>

namespace vestrel::chat {

// A line as the page sees it. Every field is always present; optional ones are null when unset:
// `fx` (effects only), `topic`, `status` (own lines only), `readAt`, `expiresAt`, `displayed`.
// `vanishing` is present (true) only while the line's vanishing animation runs.
//   {"id","peer","from","mine","created_at","type","text","fx","ttl","topic","status","reacts",
//    "viewed","readAt","expiresAt","displayed"[,"vanishing":true]}
nlohmann::ordered_json messageJson(const store::DirectMessageRecord &message, bool vanishing = false);

// The stored (plain) form of the fields that change after a line was written.
nlohmann::json reactsJson(const store::DirectMessageRecord &message);

} // namespace vestrel::chat
