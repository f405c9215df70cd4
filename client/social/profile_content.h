#pragma once
#include "client/nostr/event.h"
#include "client/store/records.h"

#include <string>

namespace vestrel::social {

// What is kept of a kind 0's fields, in characters as the reader counts them; content longer
// than `kMaxProfileContentChars` bytes is not read at all.
inline constexpr size_t kMaxProfileNameChars = 64;
inline constexpr size_t kMaxProfileAboutChars = 1000;
inline constexpr size_t kMaxProfileAddressChars = 256;
inline constexpr size_t kMaxProfilePictureChars = 16384;
inline constexpr size_t kMaxProfileContentChars = 64 * 1024;

// The profile row of a kind 0 event: its content's fields (strings only; anything else reads
// as ""), `bot` when the content says exactly true, `updated_at` the event's time. Content that
// is not a JSON object, or is too long, gives a row of empty strings. Every text is cleaned (see
// below) and cut; a picture longer than its bound is dropped (the page is only ever given one
// that `isShowablePicture` accepts).
store::ProfileRecord profileFromEvent(const nostr::Event &event, int trustDistance);

// A name or address on one line: the invisible characters that can make one name look like
// another (direction overrides and isolates, zero-width spaces and joiners, other format
// characters) are removed, except a joiner inside an emoji sequence; control characters and
// whitespace runs become one space; trimmed and cut to `maxChars`.
std::string cleanProfileLine(const std::string &text, size_t maxChars);
// The same for a text of several lines: line breaks are kept (at most two in a row).
std::string cleanProfileText(const std::string &text, size_t maxChars);

// What a kind 0 of ours carries: `name` and `display_name` alike, `about`, `picture`.
std::string profileContent(const std::string &name, const std::string &about, const std::string &picture);

// A picture the page may show: an image data URL, or an http:// or https:// address of a host
// on the internet (never this machine, a private or link-local range, or a bare local name).
bool isShowablePicture(const std::string &picture);

} // namespace vestrel::social
