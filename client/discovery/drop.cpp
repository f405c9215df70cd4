/*
 * Opens, checks and builds relay drops, and pulls unsigned relay candidates out of free text.
 * findDropBlobs cuts candidate blobs from any text. openDropBlob takes each one through a fixed
 * chain of checks: prefix and alphabet, Base64url, the drop cipher, JSON shape, integral time,
 * trusted signer, clean relay list, future limit and Schnorr signature. openDrops keeps the blobs
 * that pass, in text order. makeDrop uses the same cleanDropRelays and dropMessage as the opening
 * path, so what it signs is the text the opener rebuilds.
 */
#include "client/discovery/drop.h"

#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/common/json_input.h"
#include "client/discovery/drop_cipher.h"
#include "client/nostr/keys.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

namespace vestrel::discovery {
namespace {

// Shortest body accepted after the prefix, both when searching text and when opening a blob;
// shorter runs are ignored.
constexpr size_t kMinBlobChars = 40;

bool isUrlSafeBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isHostChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isPathStop(char c)
{
    // Characters that end an address or its path: blanks, both kinds of quote, and angle brackets.
    return isBlank(c) || c == '"' || c == '\'' || c == '<' || c == '>';
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string lower(std::string s)
{
    // Casts to unsigned char before tolower so that bytes above 127 never reach it as negative
    // values.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

bool isHexOfLength(const std::string &s, size_t n)
{
    return s.size() == n && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

// Signers write `t` as a whole number; a value with a fraction or beyond the integer range can
// never match what was signed.
std::optional<int64_t> integralTime(const nlohmann::json &t)
{
    if (t.is_number_integer())
        return t.get<int64_t>();
    if (t.is_number_unsigned())
        return std::nullopt; // above int64 range
    if (t.is_number_float()) {
        // A float is accepted only when it is finite, whole and at most 9.0e15 in magnitude:
        // 1700.0 becomes 1700, while 1700.5 or 1e16 is rejected.
        const double d = t.get<double>();
        if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15)
            return std::nullopt;
        return static_cast<int64_t>(d);
    }
    return std::nullopt;
}

} // namespace

std::optional<DropTrust> dropTrustFrom(const std::string &keyHex, const std::vector<std::string> &signers)
{
    // The key text is lower-cased before decoding, so upper-case hex keys work. Signer entries are
    // lower-cased but not checked for length or hex here, so a malformed one simply never matches.
    const auto key = fromHex32(lower(keyHex));
    if (!key)
        return std::nullopt;
    DropTrust trust;
    trust.key = *key;
    for (const auto &s : signers)
        trust.signers.push_back(lower(s));
    return trust;
}

std::vector<std::string> findDropBlobs(std::string_view text)
{
    std::vector<std::string> out;
    const std::string_view prefix(kDropPrefix);
    size_t pos = 0;
    // Example: the prefix followed by 39 URL-safe characters is skipped; followed by 50 such
    // characters and then a quote, the 58-character run is returned. The search resumes right
    // after the prefix, not after the run.
    while ((pos = text.find(prefix, pos)) != std::string_view::npos) {
        size_t end = pos + prefix.size();
        while (end < text.size() && isUrlSafeBase64Char(text[end]))
            ++end;
        if (end - pos - prefix.size() >= kMinBlobChars)
            out.emplace_back(text.substr(pos, end - pos));
        pos += prefix.size();
    }
    return out;
}

bool isDropRelayAddress(std::string_view a)
{
    constexpr std::string_view scheme = "wss://";
    if (a.substr(0, scheme.size()) != scheme)
        return false;
    size_t i = scheme.size();
    const size_t hostStart = i;
    while (i < a.size() && isHostChar(a[i]))
        ++i;
    if (i == hostStart)
        return false;
    if (i < a.size() && a[i] == ':') {
        const size_t portStart = ++i;
        while (i < a.size() && a[i] >= '0' && a[i] <= '9')
            ++i;
        if (i == portStart || i - portStart > 5)
            return false;
    }
    if (i == a.size())
        return true;
    if (a[i] != '/')
        return false;
    // The path starts at the '/' and runs to the end; a single blank, quote or angle bracket
    // anywhere in it rejects the whole address.
    for (; i < a.size(); ++i)
        if (isPathStop(a[i]))
            return false;
    return true;
}

std::vector<std::string> cleanDropRelays(const std::vector<std::string> &received)
{
    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    for (const auto &r : received) {
        // Blanks around an entry are removed before the check, and the trimmed form is what is
        // kept and later signed.
        const std::string_view t = trim(r);
        if (!isDropRelayAddress(t))
            continue;
        if (seen.insert(std::string(t)).second)
            out.emplace_back(t);
        // Stops at 32 kept entries. A longer input then yields a list shorter than the one
        // received, which openDropBlob and makeDrop both reject.
        if (out.size() == kDropMaxRelays)
            break;
    }
    return out;
}

std::string dropSignedText(int64_t t, const std::vector<std::string> &relays)
{
    std::string text = "durnovell-drop|1|" + std::to_string(t) + "|";
    for (size_t i = 0; i < relays.size(); ++i) {
        if (i)
            text += ',';
        text += relays[i];
    }
    return text;
}

Bytes32 dropMessage(int64_t t, const std::vector<std::string> &relays)
{
    return sha256(dropSignedText(t, relays));
}

std::optional<Drop> openDropBlob(std::string_view blob, const DropTrust &trust, int64_t nowS)
{
    const std::string_view prefix(kDropPrefix);
    if (blob.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    const std::string_view body = blob.substr(prefix.size());
    // Checking the alphabet first means the decoder only sees URL-safe characters; missing padding
    // is allowed, and any decoding error rejects the blob.
    if (body.size() < kMinBlobChars || !std::all_of(body.begin(), body.end(), isUrlSafeBase64Char))
        return std::nullopt;
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray(body.data(), static_cast<qsizetype>(body.size())),
                                       QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals |
                                           QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const Bytes box(decoded.decoded.begin(), decoded.decoded.end());
    // A blob that does not open under the trust key is dropped before any of its content is read.
    const auto plain = openDropBox(trust.key, box);
    if (!plain)
        return std::nullopt;
    const auto j =
        parseOutsideJson(std::string_view(reinterpret_cast<const char *>(plain->data()), plain->size()));
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    const auto v = j.find("v");
    const auto t = j.find("t");
    const auto pk = j.find("pk");
    const auto sig = j.find("sig");
    const auto relays = j.find("relays");
    // All five fields must be present. `v` may be any JSON number equal to 1, 1.0 included, and
    // `t` is checked separately by integralTime. Extra fields are ignored.
    if (v == j.end() || !v->is_number() || *v != 1 || t == j.end() || pk == j.end() || !pk->is_string() ||
        sig == j.end() || !sig->is_string() || relays == j.end() || !relays->is_array())
        return std::nullopt;
    const auto time = integralTime(*t);
    if (!time)
        return std::nullopt;
    const std::string signer = lower(pk->get<std::string>());
    // The signer must be 64 hex characters and appear in the trusted list; the comparison uses the
    // lower-cased form.
    if (!isHexOfLength(signer, 64) ||
        std::find(trust.signers.begin(), trust.signers.end(), signer) == trust.signers.end())
        return std::nullopt;
    std::vector<std::string> received;
    // A non-string entry becomes an empty string, which fails cleaning and so rejects the whole
    // drop.
    for (const auto &r : *relays)
        received.push_back(r.is_string() ? r.get<std::string>() : std::string());
    auto cleaned = cleanDropRelays(received);
    // Any dropped, repeated or excess entry changes the size, so the drop is refused rather than
    // partly used; an empty list is refused as well.
    if (cleaned.empty() || cleaned.size() != received.size())
        return std::nullopt;
    // Only times too far ahead are refused: with nowS 1000, t 4600 passes and t 4601 fails. No
    // lower bound on age is applied here.
    if (*time > nowS + kDropMaxFutureS)
        return std::nullopt;
    const std::string sigHex = lower(sig->get<std::string>());
    const auto sigBytes = fromHex(sigHex);
    const auto pub = fromHex32(signer);
    if (!sigBytes || sigBytes->size() != 64 || !pub)
        return std::nullopt;
    // The signature covers the integral time and the cleaned, trimmed relay list, so an entry sent
    // with surrounding blanks verifies only when its trimmed form was signed.
    if (!nostr::verifySchnorr(dropMessage(*time, cleaned), sigBytes->data(), *pub))
        return std::nullopt;
    return Drop{std::move(cleaned), *time, signer};
}

std::vector<Drop> openDrops(std::string_view text, const DropTrust &trust, int64_t nowS)
{
    std::vector<Drop> out;
    for (const auto &blob : findDropBlobs(text))
        if (auto d = openDropBlob(blob, trust, nowS))
            out.push_back(std::move(*d));
    return out;
}

std::string makeDrop(const Bytes32 &signerSecret, const Bytes32 &key, const std::vector<std::string> &relays,
                     int64_t t)
{
    // Checked before cleaning so that a list that is too long gets its own message instead of the
    // general one.
    if (relays.size() > kDropMaxRelays)
        throw std::invalid_argument("at most 32 relays fit in a drop");
    const auto cleaned = cleanDropRelays(relays);
    if (cleaned.empty() || cleaned.size() != relays.size())
        throw std::invalid_argument("every relay must be a distinct wss:// address");
    // The public key is derived from the secret, so openers accept the blob only when this key is
    // in their signer list.
    const std::string pk = nostr::getPublicKey(signerSecret);
    const std::string sig = nostr::signSchnorr(dropMessage(t, cleaned), signerSecret, randomBytes32());
    // Ordered JSON keeps the fields in the order v, t, pk, sig, relays; the opener finds them by
    // name, not by position.
    nlohmann::ordered_json j;
    j["v"] = 1;
    j["t"] = t;
    j["pk"] = pk;
    j["sig"] = sig;
    j["relays"] = cleaned;
    const std::string plain = j.dump();
    const Bytes box = sealDropBox(key, toBytes(plain));
    const QByteArray encoded =
        QByteArray(reinterpret_cast<const char *>(box.data()), static_cast<qsizetype>(box.size()))
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return std::string(kDropPrefix) + encoded.toStdString();
}

std::vector<std::string> findWssAddresses(std::string_view text)
{
    std::vector<std::string> out;
    constexpr std::string_view scheme = "wss://";
    size_t pos = 0;
    while ((pos = text.find(scheme, pos)) != std::string_view::npos) {
        size_t end = pos + scheme.size();
        while (end < text.size() && !isPathStop(text[end]) && text[end] != ',')
            ++end;
        out.emplace_back(text.substr(pos, end - pos));
        // Resumes at the end of the run, so runs never overlap.
        pos = end;
    }
    return out;
}

std::optional<std::string> cleanCandidate(std::string_view candidate)
{
    std::string_view c = trim(candidate);
    while (!c.empty() && (c.back() == '.' || c.back() == ',' || c.back() == ';'))
        c.remove_suffix(1);
    constexpr std::string_view scheme = "wss://";
    // Only the first host character is checked; the rest of the candidate is returned without
    // further validation.
    if (c.substr(0, scheme.size()) != scheme || c.size() == scheme.size() || !isHostChar(c[scheme.size()]))
        return std::nullopt;
    return std::string(c);
}

} // namespace vestrel::discovery
