/*
 * Builds Key values from a phrase or from raw key bytes, and turns them into the encryption and
 * authentication keys. A phrase goes through scrypt and raw bytes through HKDF, both with the
 * format salt. Each produces 64 bytes that split splits in half. KeyCache keeps the results by
 * cacheId behind a mutex.
 */
#include "client/discreet/keys.h"

#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/discreet/format.h"
#include "client/discreet/primitives.h"

#include <QString>

#include <algorithm>

namespace vestrel::discreet {

namespace {
DerivedKeys split(Bytes &&okm)
{
    DerivedKeys keys;
    // The first 32 bytes become the encryption key and the next 32 the authentication key. okm
    // must hold 64 bytes, which both derive calls request.
    std::copy_n(okm.begin(), 32, keys.encryption.begin());
    std::copy_n(okm.begin() + 32, 32, keys.authentication.begin());
    wipe(okm);
    return keys;
}
} // namespace

Key::Key(bool phrase, std::string material, std::string cacheId)
    : m_phrase(phrase), m_material(std::move(material)), m_cacheId(std::move(cacheId))
{}

Key::~Key()
{
    wipe(m_material);
}

std::optional<Key> Key::fromPhrase(std::string_view phrase)
{
    // NFC normalisation and trimming make phrases that differ only in composition or surrounding
    // whitespace give the same material and cache id.
    QString text = QString::fromUtf8(phrase.data(), qsizetype(phrase.size()))
                       .normalized(QString::NormalizationForm_C)
                       .trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    std::string material(utf8.constData(), size_t(utf8.size()));
    // The p: and k: prefixes keep phrase ids and binary ids apart.
    std::string id = "p:" + toHex(sha256(material));
    return Key(true, std::move(material), std::move(id));
}

std::optional<Key> Key::fromBinary(const Bytes &key)
{
    if (key.size() < kMinBinaryKey)
        return std::nullopt;
    return Key(false, std::string(key.begin(), key.end()), "k:" + toHex(sha256(key)));
}

DerivedKeys Key::derive() const
{
    if (m_phrase)
        return split(scrypt(m_material, kFormatSalt, kScryptN, kScryptR, kScryptP, 64));
    return split(hkdfSha256(Bytes(m_material.begin(), m_material.end()), kFormatSalt, kConversationInfo, 64));
}

DerivedKeys KeyCache::get(const Key &key)
{
    // The lock is not held during derive, so a slow scrypt does not block other lookups. If two
    // threads derive the same key, try_emplace keeps the first entry, and both return equal keys.
    if (auto found = find(key))
        return *found;
    DerivedKeys derived = key.derive();
    std::lock_guard lock(m_mutex);
    m_keys.try_emplace(key.cacheId(), derived);
    return derived;
}

std::optional<DerivedKeys> KeyCache::find(const Key &key) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_keys.find(key.cacheId());
    if (it == m_keys.end())
        return std::nullopt;
    return it->second;
}

void KeyCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_keys.clear();
}

} // namespace vestrel::discreet
