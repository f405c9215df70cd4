/*
 * Shared helpers for the relay tests: one signing key per test program, kind 1 notes signed with
 * it, a JSON array of events for loading a fixture relay, and the REQ frames picked back out of a
 * fixture relay's log.
 */
#pragma once
// Small helpers shared by the relay tests.
#include "client/common/bytes.h"
#include "client/common/clock.h"
#include "client/nostr/event.h"
#include "client/nostr/keys.h"
#include "support/await_task.h"

#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <string>

namespace vestrel::test {

inline const Bytes32 &testKey()
{
    // Generated on the first call and kept for the program's lifetime, so every note a test
    // program makes has the same author.
    static const Bytes32 key = nostr::generateSecretKey();
    return key;
}

inline nostr::Event note(const std::string &content, int64_t createdAt, nostr::Tags tags = {}, int kind = 1)
{
    nostr::EventTemplate t;
    t.kind = kind;
    t.content = content;
    t.tags = std::move(tags);
    t.created_at = createdAt;
    return nostr::finalizeEvent(t, testKey());
}

// A JSON array of events, for RelayFixture::load.
inline QByteArray jsonArray(const std::vector<nostr::Event> &events)
{
    nlohmann::ordered_json a = nlohmann::ordered_json::array();
    for (const auto &e : events)
        a.push_back(nostr::eventToJson(e));
    return QByteArray::fromStdString(a.dump());
}

// The REQ messages the fixture relay received, parsed.
inline std::vector<nlohmann::json> reqsIn(const QByteArray &log)
{
    std::vector<nlohmann::json> out;
    const auto all = nlohmann::json::parse(log.toStdString(), nullptr, false);
    if (!all.is_array())
        return out;
    for (const auto &text : all) {
        std::string s = text.get<std::string>();
        // A log entry that starts with "http " has those five characters cut off, so its body
        // parses like any other frame.
        if (s.rfind("http ", 0) == 0)
            s = s.substr(5);
        auto m = nlohmann::json::parse(s, nullptr, false);
        if (m.is_array() && !m.empty() && m[0] == "REQ")
            out.push_back(m);
    }
    return out;
}

} // namespace vestrel::test
