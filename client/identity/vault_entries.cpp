/*
 * Maps vault entry ids to rows of the database's vault table and adds AES-GCM on top. seal
 * encrypts and then puts; open and read get the row and then decrypt. open gives no value both
 * when the row is missing and when the key fails, while read separates the two cases with
 * different UserError messages.
 */
#include "client/identity/vault_entries.h"

#include "client/common/user_error.h"
#include "client/identity/vault_crypto.h"
#include "client/store/database.h"

namespace vestrel::identity {

std::optional<VaultEntry> VaultEntries::get(const std::string &id)
{
    auto record = m_db.vault().get(id);
    if (!record)
        return std::nullopt;
    return VaultEntry{std::move(record->data), std::move(record->iv), record->created_at};
}

bool VaultEntries::has(const std::string &id)
{
    return m_db.vault().get(id).has_value();
}

void VaultEntries::put(const std::string &id, const VaultEntry &entry)
{
    m_db.vault().put(store::VaultRecord{id, entry.data, entry.iv, entry.createdAt});
}

void VaultEntries::remove(const std::string &id)
{
    m_db.vault().remove(id);
}

void VaultEntries::seal(const std::string &id, const Bytes32 &key, const Bytes &plain, int64_t nowMs)
{
    SealedBox box = aesGcmSeal(key, plain);
    // The IV that aesGcmSeal produced is stored next to the ciphertext, because open and read need
    // it to decrypt.
    put(id, {std::move(box.data), std::move(box.iv), nowMs});
}

std::optional<Bytes> VaultEntries::open(const std::string &id, const Bytes32 &key)
{
    const auto entry = get(id);
    if (!entry)
        return std::nullopt;
    // When aesGcmOpen cannot open the box, the result is no value, which the caller cannot tell
    // apart from a missing row.
    return aesGcmOpen(key, entry->data, entry->iv);
}

Bytes VaultEntries::read(const std::string &id, const Bytes32 &key, const std::string &undecryptable)
{
    const auto entry = get(id);
    if (!entry)
        throw UserError(id + " absent");
    auto plain = aesGcmOpen(key, entry->data, entry->iv);
    if (!plain)
        throw UserError(undecryptable);
    return std::move(*plain);
}

} // namespace vestrel::identity
