#pragma once
#include <QByteArray>
#include <QString>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vestrel::social {

// Sizes an identicon may be drawn at, in pixels.
inline constexpr int kIdenticonMinSize = 8;
inline constexpr int kIdenticonMaxSize = 512;
// The size of the identicon that stands in for a missing profile picture.
inline constexpr int kProfileIdenticonSize = 128;

// The symmetric 5×5 picture of a key at `size` pixels, as PNG bytes; empty for a text that is
// not a 64-hex key or a size out of range.
QByteArray identiconPng(std::string_view pubkeyHex, int size);
// The same as a data URL ("data:image/png;base64,…").
std::string identiconDataUrl(std::string_view pubkeyHex, int size);

// Where the page loads a key's identicon from, beside its own files: "/identicon-<hex>-<size>.png".
std::string identiconAddress(std::string_view pubkeyHex, int size);
// The key and size named by a page file name ("identicon-<hex>-<size>.png"), if it is one.
std::optional<std::pair<std::string, int>> parseIdenticonFile(const QString &fileName);

// Drawn identicons kept per key and size; the oldest go once `capacity` are kept.
class IdenticonCache {
public:
    explicit IdenticonCache(size_t capacity = 2048) : m_capacity(capacity) {}
    // Empty for a text that is not a key or a size out of range.
    QByteArray png(const std::string &pubkeyHex, int size);
    // The PNG bytes for a page file name, if it names an identicon.
    std::optional<QByteArray> file(const QString &fileName);

private:
    using Key = std::pair<std::string, int>;
    size_t m_capacity;
    std::map<Key, QByteArray> m_drawn;
    std::deque<Key> m_order;
};

} // namespace vestrel::social
