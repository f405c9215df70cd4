#pragma once
#include "client/common/bytes.h"
#include "client/nostr/event.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <string>

namespace vestrel::test {

// Fixed people for the messaging tests: Alice sends, Bob and Carol receive.
Bytes32 aliceSec();
Bytes32 bobSec();
Bytes32 carolSec();
std::string alicePub();
std::string bobPub();
std::string carolPub();

// Stand-in values that read well in tables: "@A", "@B", "@C" are the three public keys,
// "@E1", "@E2" message ids, "@F" a media id, "@K" a call id, "@G" a group id. Every "@X" token in
// `text` is replaced by its 64-hex (or 32-hex for the group) value.
std::string expand(const std::string &text);
inline std::string expand(const QString &text)
{
    return expand(text.toStdString());
}
std::string fixtureValue(const std::string &token);

// A rumor by `author` from table columns: its tags as JSON text (tokens expanded).
nostr::Event rumorFrom(const std::string &author, int kind, const std::string &tagsJson,
                       const std::string &content);

} // namespace vestrel::test
