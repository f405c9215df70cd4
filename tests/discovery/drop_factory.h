#pragma once
// Drops made on the spot for tests: a signer of our own, the opening key, and blobs of any
// plain text (so that malformed drops can be made too).
#include "client/common/bytes.h"
#include "client/common/hex.h"
#include "client/discovery/drop.h"
#include "client/discovery/drop_cipher.h"
#include "client/nostr/keys.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace vestrel::test {

struct DropFactory {
    Bytes32 signer = nostr::generateSecretKey();
    Bytes32 key = nostr::generateSecretKey();
    std::string pk = nostr::getPublicKey(signer);

    discovery::DropTrust trust() const { return *discovery::dropTrustFrom(toHex(key), {pk}); }
    std::string keyHex() const { return toHex(key); }

    std::string make(const std::vector<std::string> &relays, int64_t t) const
    {
        return discovery::makeDrop(signer, key, relays, t);
    }

    // A blob of any plain text under this factory's key.
    std::string seal(const std::string &plain) const
    {
        const Bytes box = discovery::sealDropBox(key, toBytes(plain));
        return std::string(discovery::kDropPrefix) +
               QByteArray(reinterpret_cast<const char *>(box.data()), static_cast<qsizetype>(box.size()))
                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
                   .toStdString();
    }

    // A correctly signed record whose fields the caller may then spoil.
    nlohmann::json record(const std::vector<std::string> &relays, int64_t t) const
    {
        return {{"v", 1},
                {"t", t},
                {"pk", pk},
                {"sig",
                 nostr::signSchnorr(discovery::dropMessage(t, relays), signer, nostr::generateSecretKey())},
                {"relays", relays}};
    }
};

// "wss://r<i>.example.org" for i in [from, from + n).
inline std::vector<std::string> relayNames(int n, int from = 0)
{
    std::vector<std::string> out;
    for (int i = from; i < from + n; ++i)
        out.push_back("wss://r" + std::to_string(i) + ".example.org");
    return out;
}

} // namespace vestrel::test
