/*
 * Turns a direct message record into the JSON the page gets, and into the plain reaction map that
 * is stored. Optional fields become null rather than being left out.
 */
#include "client/chat/message_json.h"

namespace vestrel::chat {

namespace {

template <typename T> nlohmann::ordered_json orNull(const std::optional<T> &value)
{
    // An empty optional becomes null; otherwise the value itself.
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

} // namespace

nlohmann::json reactsJson(const store::DirectMessageRecord &message)
{
    nlohmann::json out = nlohmann::json::object();
    for (const auto &[who, emoji] : message.reacts)
        out[who] = emoji;
    return out;
}

nlohmann::ordered_json messageJson(const store::DirectMessageRecord &m, bool vanishing)
{
    nlohmann::ordered_json reacts = nlohmann::ordered_json::object();
    for (const auto &[who, emoji] : m.reacts)
        reacts[who] = emoji;
    nlohmann::ordered_json out = {
        {"id", m.id},
        {"peer", m.peer},
        {"from", m.from},
        {"mine", m.mine},
        {"created_at", m.created_at},
        {"type", m.type},
        {"text", m.text},
        {"fx", m.fx.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(m.fx)},
        {"ttl", m.ttl},
        {"topic", orNull(m.topic)},
        {"status", m.status == store::MessageStatus::None
                       ? nlohmann::ordered_json(nullptr)
                       : nlohmann::ordered_json(store::messageStatusText(m.status))},
        {"reacts", reacts},
        {"viewed", m.viewed},
        {"readAt", orNull(m.readAt)},
        {"expiresAt", orNull(m.expiresAt)},
        {"displayed", orNull(m.displayed)},
    };
    // Added only when true, so the key's absence means that no animation runs.
    if (vanishing)
        out["vanishing"] = true;
    return out;
}

} // namespace vestrel::chat
