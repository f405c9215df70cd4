#include "client/store/sealing.h"

#include "client/common/json_input.h"
#include "client/common/user_error.h"

#include <stdexcept>

namespace vestrel::store {

Sealing::~Sealing()
{
    setDataKey(std::nullopt);
}

void Sealing::setDataKey(const std::optional<Bytes32> &key)
{
    if (m_key)
        wipe(*m_key);
    m_key = key;
}

SealedBox Sealing::sealJson(const nlohmann::json &value) const
{
    if (!m_key)
        throw UserError(kVaultLockedText);
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    SealedBox box = aesGcmSeal(*m_key, reinterpret_cast<const uint8_t *>(text.data()), text.size());
    wipe(text);
    return box;
}

nlohmann::json Sealing::openJson(const Bytes &data, const Bytes &iv) const
{
    if (!m_key)
        throw UserError(kVaultLockedText);
    auto plain = aesGcmOpen(*m_key, data, iv);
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
