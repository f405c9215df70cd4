/*
 * Turns an invitation into a text code and back. formatInviteCode writes the fields as a compact
 * JSON object, encodes it in URL-safe Base64 without padding and puts kInvitePrefix in front.
 * parseInviteCode undoes those steps in reverse order and returns nothing, rather than throwing,
 * when the text's size, prefix, encoding, version or any field fails a check.
 */
#include "client/groups/invite_code.h"

#include "client/common/json_input.h"

#include <QByteArray>

#include <cctype>
#include <nlohmann/json.hpp>

namespace vestrel::groups {

namespace {

// True only when the text has exactly `size` characters and each is a digit or a lower-case a to
// f, so upper-case hex fails.
bool isLowerHex(const std::string &text, size_t size)
{
    if (text.size() != size)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Strips spaces, tabs, CR and LF from both ends, and gives an empty string for all-blank text.
std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

std::string formatInviteCode(const InviteCode &code)
{
    // ordered_json keeps the keys in the order v, c, gid, n, s, so the same code always gives the
    // same text.
    const nlohmann::ordered_json object = {
        {"v", 1}, {"c", code.creator}, {"gid", code.gid}, {"n", code.name}, {"s", code.secret}};
    const std::string text = object.dump();
    const QByteArray encoded = QByteArray(text.data(), qsizetype(text.size()))
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return kInvitePrefix + encoded.toStdString();
}

std::optional<InviteCode> parseInviteCode(const std::string &text)
{
    // The size limit is checked before trimming, so surrounding whitespace counts toward it.
    if (text.size() > kMaxInviteCodeChars)
        return std::nullopt;
    const std::string code = trimmed(text);
    const std::string prefix = kInvitePrefix;
    // rfind at position 0 is a prefix test: it succeeds only when the trimmed code starts with the
    // prefix.
    if (code.rfind(prefix, 0) != 0)
        return std::nullopt;
    const QByteArray body = QByteArray::fromStdString(code.substr(prefix.size()));
    // AbortOnBase64DecodingErrors makes any character outside the URL-safe alphabet fail the
    // decode instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(body, QByteArray::Base64UrlEncoding |
                                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    try {
        // Any exception thrown while parsing or reading the object is caught below and turned into
        // no result.
        const nlohmann::json object = parseOutsideJson(decoded.decoded.toStdString());
        if (!object.is_object())
            return std::nullopt;
        const auto v = object.find("v");
        // Only the integer 1 passes; the string "1" or the float 1.0 are rejected.
        if (v == object.end() || !v->is_number_integer() || v->get<int64_t>() != 1)
            return std::nullopt;
        const auto field = [&](const char *name) -> std::optional<std::string> {
            const auto it = object.find(name);
            if (it == object.end() || !it->is_string())
                return std::nullopt;
            return it->get<std::string>();
        };
        InviteCode out;
        const auto c = field("c"), gid = field("gid"), n = field("n"), s = field("s");
        if (!c || !gid || !n || !s)
            return std::nullopt;
        // The creator is the key the join request goes to; the group id and the secret come back
        // in it and key the lookups: each must be a bounded, plain identifier.
        if (!isLowerHex(*c, 64) || gid->empty() || gid->size() > kMaxGidChars || s->empty() ||
            s->size() > kMaxSecretChars)
            return std::nullopt;
        // Every character of the group id and the secret must pass std::isalnum; the cast to
        // unsigned char keeps bytes above 127 a valid argument.
        for (char ch : *gid + *s)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                return std::nullopt;
        out.creator = *c;
        out.gid = *gid;
        // The name is only required to be a string; it may be empty.
        out.name = *n;
        out.secret = *s;
        return out;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace vestrel::groups
