/*
 * Builds JSON Patch operations for ChatPatches. path turns a field and key into an escaped
 * pointer, and each helper appends one operation to m_ops through op. flush hands the gathered
 * batch to the sink and starts a new one.
 */
#include "client/chat/chat_patches.h"

namespace vestrel::chat {

// Escapes each character on its own, so the order of the two escapes does not matter. Example:
// field "threads" with key "a/b~c" gives "/threads/a~1b~0c".
std::string ChatPatches::path(std::string_view field, std::string_view key)
{
    std::string out = "/";
    out += field;
    out += '/';
    for (char c : key) {
        if (c == '~')
            out += "~0";
        else if (c == '/')
            out += "~1";
        else
            out += c;
    }
    return out;
}

void ChatPatches::op(const char *name, std::string where, const Json *value)
{
    Json entry = {{"op", name}, {"path", std::move(where)}};
    if (value)
        entry["value"] = *value;
    m_ops.push_back(std::move(entry));
}

void ChatPatches::addLine(const std::string &key, size_t index, size_t size, Json line)
{
    // The last position uses "-", meaning the end of the array. Example: index 4 of size 5 gives
    // ".../-", while index 2 gives ".../2".
    const std::string at = index + 1 == size ? "-" : std::to_string(index);
    op("add", path("threads", key) + "/" + at, &line);
}

void ChatPatches::replaceLine(const std::string &key, size_t index, Json line)
{
    op("replace", path("threads", key) + "/" + std::to_string(index), &line);
}

void ChatPatches::removeLine(const std::string &key, size_t index)
{
    op("remove", path("threads", key) + "/" + std::to_string(index), nullptr);
}

void ChatPatches::put(std::string_view field, const std::string &key, Json value, bool existed)
{
    op(existed ? "replace" : "add", path(field, key), &value);
}

void ChatPatches::erase(std::string_view field, const std::string &key)
{
    op("remove", path(field, key), nullptr);
}

void ChatPatches::replace(std::string_view field, Json value)
{
    op("replace", "/" + std::string(field), &value);
}

void ChatPatches::flush()
{
    if (m_ops.empty())
        return;
    // exchange empties the buffer before the sink runs, so operations queued inside the sink go
    // into the next flush. Without a sink the batch is dropped.
    Json patch = std::exchange(m_ops, Json::array());
    if (m_sink)
        m_sink(patch);
}

} // namespace vestrel::chat
