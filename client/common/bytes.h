#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

using Bytes = std::vector<uint8_t>;
using Bytes32 = std::array<uint8_t, 32>;

// Overwrites memory that held a secret, in a way the compiler cannot drop.
void wipe(void *data, size_t size);
inline void wipe(Bytes &b) { wipe(b.data(), b.size()); b.clear(); }
inline void wipe(Bytes32 &b) { wipe(b.data(), b.size()); }
inline void wipe(std::string &s) { wipe(s.data(), s.size()); s.clear(); }

// A secret that is wiped when it goes out of scope.
template <typename T>
class Wiped {
public:
    Wiped() = default;
    explicit Wiped(T value) : m_value(std::move(value)) {}
    Wiped(const Wiped &) = delete;
    Wiped &operator=(const Wiped &) = delete;
    ~Wiped() { wipe(m_value); }
    T &operator*() { return m_value; }
    const T &operator*() const { return m_value; }
    T *operator->() { return &m_value; }
    const T *operator->() const { return &m_value; }

private:
    T m_value{};
};

inline Bytes toBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string toString(const Bytes &b) { return std::string(b.begin(), b.end()); }

// Constant-time comparison for MACs and code hashes.
bool equalConstantTime(const uint8_t *a, const uint8_t *b, size_t size);

} // namespace vestrel
