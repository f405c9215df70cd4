/*
 * Holds the vault's optional data key and seals or opens JSON values with it through aesGcmSeal
 * and aesGcmOpen. Each key change wipes the old key bytes first and increments a generation
 * counter. useKeyOf copies both the key and the generation, so a worker's copy reports the same
 * generation as the Sealing it was taken from.
 */
#include "client/store/sealing.h"

#include "client/common/json_input.h"
#include "client/common/user_error.h"

#include <stdexcept>

namespace vestrel::store {

Sealing::~Sealing()
{
    if (m_key)
        wipe(*m_key);
}

void Sealing::setDataKey(const std::optional<Bytes32> &key)
{
    if (m_key)
        wipe(*m_key);
    m_key = key;
    ++m_generation;
}

void Sealing::useKeyOf(const Sealing &other)
{
    setDataKey(other.m_key);
    m_generation = other.m_generation;
}

const Bytes32 &Sealing::requireKey() const
{
    if (!m_key)
        throw UserError(kVaultLockedText);
    return *m_key;
}

SealedBox Sealing::sealJson(const nlohmann::json &value) const
{
    const Bytes32 &key = requireKey();
    // The replace handler turns invalid UTF-8 into replacement characters instead of throwing; the
    // plaintext copy is wiped once it is sealed.
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    SealedBox box = aesGcmSeal(key, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    wipe(text);
    return box;
}

nlohmann::json Sealing::openJson(const Bytes &data, const Bytes &iv) const
{
    auto plain = aesGcmOpen(requireKey(), data, iv);
    if (!plain)
        throw std::runtime_error("OperationError: the sealed data cannot be opened");
    auto value =
        parseOutsideJson(std::string_view(reinterpret_cast<const char *>(plain->data()), plain->size()));
    wipe(*plain);
    if (value.is_discarded())
        throw std::runtime_error("OperationError: the sealed data is not JSON");
    return value;
}

} // namespace vestrel::store
