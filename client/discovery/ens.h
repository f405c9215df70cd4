#pragma once
// ENS text records read through Ethereum JSON-RPC: namehash, the two contract calls and the
// ABI forms they use. Answers come from outside, so every offset and length in them is checked
// against the size of the answer before it is used.
#include "client/common/bytes.h"
#include "client/common/http_fetch.h"

#include <QNetworkAccessManager>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::discovery {

Bytes32 keccak256(const uint8_t *data, size_t size);
inline Bytes32 keccak256(std::string_view s)
{
    return keccak256(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

// Keccak-256 over the labels from the last one, starting from 32 zero bytes. ASCII letters are
// lower-cased first.
Bytes32 ensNamehash(std::string_view name);

// Call data of resolver(bytes32) and text(bytes32,string), as "0x…" hex.
std::string encodeResolverCall(const Bytes32 &node);
std::string encodeTextCall(const Bytes32 &node, std::string_view key);

// "0x…" hex of a call's return data (either case) into bytes; nullopt when malformed.
std::optional<Bytes> decodeHexData(std::string_view hex);
// The address in the first 32-byte word, as "0x" and 40 lower-case hex digits; nullopt when the
// data is shorter than a word or the word's upper bytes are not zero.
std::optional<std::string> decodeAbiAddress(std::string_view hexResult);
bool isZeroAddress(const std::string &address);
// A single dynamic `string` return value; nullopt when its offset or length points outside the
// data.
std::optional<std::string> decodeAbiString(std::string_view hexResult);

struct EnsSettings {
    int timeoutMs = 4000; // per endpoint
    qint64 maxBytes = 64 * 1024;
};

// Lifetime: the owner outlives the tasks. A lookup reads the client's endpoints and network
// access after a resume, so whoever started it (discovery) keeps the client until it ends; every
// request is bounded.
class EnsClient {
public:
    EnsClient(std::vector<std::string> rpcEndpoints, std::string registry, EnsSettings settings = {});
    ~EnsClient();

    // eth_call on the endpoints in order; the first answer whose `result` is a string.
    QCoro::Task<std::optional<std::string>> ethCall(std::string to, std::string data);
    // The text record `key` of `name`; empty when there is none or nothing answered.
    QCoro::Task<std::string> textRecord(std::string name, std::string key);

private:
    std::vector<std::string> m_rpc;
    std::string m_registry;
    EnsSettings m_settings;
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

} // namespace vestrel::discovery
