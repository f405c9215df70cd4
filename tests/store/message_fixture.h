#pragma once
// A plain text line of a private conversation, as the chat store writes one.
#include "client/store/records.h"

#include <string>

namespace vestrel::test {

inline store::DirectMessageRecord textLine(const std::string &id, const std::string &text,
                                           const std::string &peer)
{
    store::DirectMessageRecord m;
    m.id = id;
    m.peer = peer;
    m.from = peer;
    m.created_at = 1700000000;
    m.type = "text";
    m.text = text;
    m.status = store::MessageStatus::Sent;
    return m;
}

} // namespace vestrel::test
