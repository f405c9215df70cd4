#pragma once
#include "client/common/aes_gcm.h"
#include "client/common/bytes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace vestrel::store {

inline constexpr const char *kVaultLockedText = "coffre verrouillé";

// Keeps revealing local data unreadable without the user's code: values are sealed with the
// data key of the unlocked vault (AES-256-GCM over their JSON text, fresh 12-byte IV).
// The vault installs the key on every unlock and clears it on lock.
class Sealing {
public:
    Sealing() = default;
    ~Sealing();
    Sealing(const Sealing &) = delete;
    Sealing &operator=(const Sealing &) = delete;

    void setDataKey(const std::optional<Bytes32> &key);
    bool hasDataKey() const { return m_key.has_value(); }
    // Changes with every setDataKey: work started under one key can tell that it no longer holds.
    uint64_t keyGeneration() const { return m_generation; }
    // Takes the key of `other` (for a worker thread that must not read a key the loop may clear).
    void useKeyOf(const Sealing &other);

    // Throws UserError("coffre verrouillé") without a data key.
    SealedBox sealJson(const nlohmann::json &value) const;
    // Throws UserError("coffre verrouillé") without a data key, std::runtime_error when the key is
    // wrong or the data damaged.
    nlohmann::json openJson(const Bytes &data, const Bytes &iv) const;

private:
    const Bytes32 &requireKey() const;

    std::optional<Bytes32> m_key;
    uint64_t m_generation = 0;
};

} // namespace vestrel::store
