#pragma once
#include "client/nostr/event.h"
#include "client/store/records.h"

#include <string>

namespace vestrel::social {

// The profile row of a kind 0 event: its content's fields (strings only; anything else reads
// as ""), `bot` when the content says exactly true, `updated_at` the event's time. Content that
// is not a JSON object gives a row of empty strings.
store::ProfileRecord profileFromEvent(const nostr::Event &event, int trustDistance);

// What a kind 0 of ours carries: `name` and `display_name` alike, `about`, `picture`.
std::string profileContent(const std::string &name, const std::string &about, const std::string &picture);

// A picture the page may show: an http(s) address or a data URL.
bool isShowablePicture(const std::string &picture);

} // namespace vestrel::social
