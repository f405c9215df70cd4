#pragma once
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace vestrel::chat {

// The changes of the chat state as JSON Patch (RFC 6902) operations, built where they happen
// instead of by comparing whole states: with tens of thousands of lines a comparison per change
// would cost more than the change. Operations gather until flush(), which hands them to the sink
// as one patch, in order.
class ChatPatches {
public:
    using Json = nlohmann::ordered_json;
    using Sink = std::function<void(const Json &patch)>;

    void setSink(Sink sink) { m_sink = std::move(sink); }

    // A line added at `index` of a conversation that holds `size` lines after the addition.
    void addLine(const std::string &key, size_t index, size_t size, Json line);
    void replaceLine(const std::string &key, size_t index, Json line);
    void removeLine(const std::string &key, size_t index);
    // A whole member under a top-level field: /<field>/<key>.
    void put(std::string_view field, const std::string &key, Json value, bool existed);
    void erase(std::string_view field, const std::string &key);
    // A whole top-level field: /<field>.
    void replace(std::string_view field, Json value);

    void flush();
    bool empty() const { return m_ops.empty(); }

    // "/threads/<key>" with the key escaped as a JSON Pointer token.
    static std::string path(std::string_view field, std::string_view key);

private:
    void op(const char *name, std::string path, const Json *value);

    Json m_ops = Json::array();
    Sink m_sink;
};

} // namespace vestrel::chat
