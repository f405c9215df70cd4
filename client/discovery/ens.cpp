/*
 * Reads an ENS text record in two eth_call round trips. The first asks the registry for the
 * resolver of the name's namehash; the second asks that resolver for the text record under the
 * key. The encoders build ABI call data as hex strings. The decoders turn hex results back into
 * bytes and check every offset and length against the answer size. ethCall tries each JSON-RPC
 * endpoint in order, and textRecord turns every failure into an empty string.
 */
#include "client/discovery/ens.h"

#include "client/common/hex.h"
#include "client/common/json_input.h"

#include <cryptopp/keccak.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vestrel::discovery {
namespace {

constexpr size_t kWord = 32;
constexpr const char *kResolverSelector = "0178b8bf"; // resolver(bytes32)
constexpr const char *kTextSelector = "59d1d43c";     // text(bytes32,string)

// Encodes value as a 64-digit hex ABI word. Only the low 16 digits are ever written, which hold
// any uint64_t; e.g. 0x40 becomes 62 zeros followed by "40".
std::string word(uint64_t value)
{
    std::string hex(64, '0');
    for (int i = 63; i >= 48 && value; --i, value >>= 4)
        hex[static_cast<size_t>(i)] = "0123456789abcdef"[value & 0xf];
    return hex;
}

// A 32-byte big-endian word that must fit in 32 bits; anything bigger cannot point inside an
// answer we are willing to read.
std::optional<size_t> smallWord(const Bytes &data, size_t at)
{
    // The check is written as a subtraction so at + 32 cannot overflow; e.g. a 40-byte answer with
    // at = 10 fails because 30 < 32.
    if (at > data.size() || data.size() - at < kWord)
        return std::nullopt;
    // The first 28 bytes must be zero, leaving the value in the last 4 bytes, read big-endian.
    for (size_t i = 0; i < kWord - 4; ++i)
        if (data[at + i] != 0)
            return std::nullopt;
    size_t v = 0;
    for (size_t i = kWord - 4; i < kWord; ++i)
        v = (v << 8) | data[at + i];
    return v;
}

} // namespace

Bytes32 keccak256(const uint8_t *data, size_t size)
{
    Bytes32 out{};
    CryptoPP::Keccak_256 h;
    h.Update(data, size);
    h.Final(out.data());
    return out;
}

Bytes32 ensNamehash(std::string_view name)
{
    Bytes32 node{};
    // The empty name hashes to 32 zero bytes.
    if (name.empty())
        return node;
    std::string lowered(name);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return c < 0x80 ? std::tolower(c) : c; });
    std::string_view rest(lowered);
    while (true) {
        // Labels are taken from the right. For "a.eth", node = keccak(32 zeros ‖ keccak("eth"))
        // first, then node = keccak(node ‖ keccak("a")).
        const size_t dot = rest.rfind('.');
        const std::string_view label = dot == std::string_view::npos ? rest : rest.substr(dot + 1);
        const Bytes32 labelHash = keccak256(label);
        uint8_t buf[64];
        std::copy(node.begin(), node.end(), buf);
        std::copy(labelHash.begin(), labelHash.end(), buf + 32);
        node = keccak256(buf, sizeof buf);
        if (dot == std::string_view::npos)
            break;
        rest = rest.substr(0, dot);
    }
    return node;
}

std::string encodeResolverCall(const Bytes32 &node)
{
    return std::string("0x") + kResolverSelector + toHex(node);
}

std::string encodeTextCall(const Bytes32 &node, std::string_view key)
{
    // After the selector come the node and the offset 0x40, which points past these two head words
    // to the string. Then follow the string's byte length and its bytes.
    std::string out = std::string("0x") + kTextSelector + toHex(node) + word(0x40) + word(key.size());
    std::string data = toHex(reinterpret_cast<const uint8_t *>(key.data()), key.size());
    // The key bytes are zero-padded to a multiple of 32; e.g. a 9-byte key rounds up to 32, so 23
    // zero bytes (46 hex zeros) are appended.
    const size_t padded = (key.size() + kWord - 1) / kWord * kWord;
    data.append((padded - key.size()) * 2, '0');
    return out + data;
}

std::optional<Bytes> decodeHexData(std::string_view hex)
{
    if (hex.size() < 2 || hex[0] != '0' || (hex[1] != 'x' && hex[1] != 'X'))
        return std::nullopt;
    // Only the "0x" prefix is checked here; the digits themselves are judged by fromHex after case
    // folding.
    std::string lowered(hex.substr(2));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return fromHex(lowered);
}

std::optional<std::string> decodeAbiAddress(std::string_view hexResult)
{
    const auto data = decodeHexData(hexResult);
    if (!data || data->size() < kWord)
        return std::nullopt;
    // An address fills the last 20 bytes of the word, so its 12 leading bytes must be zero.
    for (size_t i = 0; i < 12; ++i)
        if ((*data)[i] != 0)
            return std::nullopt;
    return "0x" + toHex(data->data() + 12, 20);
}

bool isZeroAddress(const std::string &address)
{
    // True only for "0x" followed by 40 zeros, the form decodeAbiAddress produces for an all-zero
    // word.
    return address.size() == 42 &&
           std::all_of(address.begin() + 2, address.end(), [](char c) { return c == '0'; });
}

std::optional<std::string> decodeAbiString(std::string_view hexResult)
{
    const auto data = decodeHexData(hexResult);
    if (!data)
        return std::nullopt;
    const auto offset = smallWord(*data, 0);
    if (!offset)
        return std::nullopt;
    // The length word sits where the first word points; e.g. an offset of 0x20 reads the length
    // from bytes 32..63, and the text then starts at byte 64.
    const auto length = smallWord(*data, *offset);
    if (!length)
        return std::nullopt;
    const size_t start = *offset + kWord; // smallWord checked offset + 32 <= size
    // start is at most the data size because smallWord succeeded at the offset, so this
    // subtraction cannot wrap.
    if (*length > data->size() - start)
        return std::nullopt;
    return std::string(reinterpret_cast<const char *>(data->data() + start), *length);
}

EnsClient::EnsClient(std::vector<std::string> rpcEndpoints, std::string registry, EnsSettings settings)
    : m_rpc(std::move(rpcEndpoints)), m_registry(std::move(registry)), m_settings(settings),
      m_nam(std::make_unique<QNetworkAccessManager>())
{}

EnsClient::~EnsClient() = default;

QCoro::Task<std::optional<std::string>> EnsClient::ethCall(std::string to, std::string data)
{
    // ordered_json keeps jsonrpc, id, method and params in insertion order in the dump.
    nlohmann::ordered_json body;
    body["jsonrpc"] = "2.0";
    body["id"] = 1;
    body["method"] = "eth_call";
    // params holds the call object followed by the block tag "latest".
    body["params"] = nlohmann::ordered_json::array({{{"to", to}, {"data", data}}, "latest"});
    const QByteArray payload = QByteArray::fromStdString(body.dump());
    for (const auto &endpoint : m_rpc) {
        HttpRequest req;
        req.url = endpoint;
        req.method = "POST";
        req.body = payload;
        req.headers = {{"Content-Type", "application/json"}};
        req.timeoutMs = m_settings.timeoutMs;
        req.maxBytes = m_settings.maxBytes;
        const auto response = co_await httpFetch(*m_nam, std::move(req));
        // Any failure moves on to the next endpoint: a transport error, a body that is not a JSON
        // object, or a reply without a string result.
        if (!response.ok)
            continue;
        const auto j = parseOutsideJson(
            std::string_view(response.body.constData(), static_cast<size_t>(response.body.size())));
        if (j.is_discarded() || !j.is_object())
            continue;
        const auto result = j.find("result");
        if (result != j.end() && result->is_string())
            co_return result->get<std::string>();
    }
    co_return std::nullopt;
}

QCoro::Task<std::string> EnsClient::textRecord(std::string name, std::string key)
{
    // With no registry or no RPC endpoints, no request is made and the empty result is returned.
    if (m_registry.empty() || m_rpc.empty())
        co_return std::string();
    const Bytes32 node = ensNamehash(name);
    const auto resolverAnswer = co_await ethCall(m_registry, encodeResolverCall(node));
    if (!resolverAnswer)
        co_return std::string();
    const auto resolver = decodeAbiAddress(*resolverAnswer);
    // A zero resolver means the name has none set, so the second call is skipped.
    if (!resolver || isZeroAddress(*resolver))
        co_return std::string();
    const auto textAnswer = co_await ethCall(*resolver, encodeTextCall(node, key));
    if (!textAnswer)
        co_return std::string();
    co_return decodeAbiString(*textAnswer).value_or(std::string());
}

} // namespace vestrel::discovery
