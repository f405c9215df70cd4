/*
 * Turns a JSON object into one of the OutgoingPayload alternatives and checks every field on the
 * way. The helpers in the anonymous namespace each read one field and check its JSON type and, for
 * numbers, an inclusive range. Each reports failure through bad, so the first failing check ends
 * parsing with std::invalid_argument. payloadFromJson reads "type" first and then runs the checks
 * for that type in the order written, which decides which fault is reported when several are
 * present. Extra fields are never looked at.
 */
#include "client/messaging/payload_json.h"

#include "client/common/hex.h"
#include "client/messaging/effects.h"

#include <stdexcept>

namespace vestrel::messaging {
namespace {

using nlohmann::ordered_json;

// Being [[noreturn]] lets a branch, or the whole of payloadFromJson on its last line, end with
// bad() and no return statement.
[[noreturn]] void bad(const std::string &what)
{
    throw std::invalid_argument(what);
}

const ordered_json &field(const ordered_json &j, const char *name)
{
    const auto it = j.find(name);
    if (it == j.end())
        bad(std::string("missing field: ") + name);
    return *it;
}

std::string str(const ordered_json &j, const char *name)
{
    const auto &v = field(j, name);
    if (!v.is_string())
        bad(std::string(name) + " must be a string");
    return v.get<std::string>();
}

// An absent field gives an empty string, so absent and present-but-empty cannot be told apart. A
// present field of another type still throws.
std::string optionalStr(const ordered_json &j, const char *name)
{
    return j.contains(name) ? str(j, name) : std::string();
}

// Bounds are inclusive: min 1 and max 5 accept both 1 and 5. A float such as 3.0 fails the type
// check rather than being truncated.
int64_t integer(const ordered_json &j, const char *name, int64_t min, int64_t max)
{
    const auto &v = field(j, name);
    if (!v.is_number_integer())
        bad(std::string(name) + " must be a whole number");
    const auto n = v.get<int64_t>();
    if (n < min || n > max)
        bad(std::string(name) + " is out of range");
    return n;
}

// Absence reads as 0 even when 0 lies outside [min, max].
int64_t optionalInteger(const ordered_json &j, const char *name, int64_t min, int64_t max)
{
    return j.contains(name) ? integer(j, name, min, max) : 0;
}

std::string hex64(const ordered_json &j, const char *name)
{
    std::string v = str(j, name);
    if (!isHex64(v))
        bad(std::string(name) + " must be 64 lowercase hexadecimal characters");
    return v;
}

bool isHex(std::string_view s, size_t length)
{
    if (s.size() != length)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// The check runs in two steps. The range check refuses negatives and anything above TTL_LONG. Then
// only 0, TTL_SHORT and TTL_LONG themselves are kept, so an in-range value equal to none of them
// is refused. Absent means 0.
int ttl(const ordered_json &j)
{
    if (!j.contains("ttl"))
        return 0;
    const auto t = integer(j, "ttl", 0, TTL_LONG);
    if (t != 0 && t != TTL_SHORT && t != TTL_LONG)
        bad("ttl must be 0, 60 or 300");
    return int(t);
}

// An empty list is refused, duplicates are kept and element order is preserved.
std::vector<std::string> ids(const ordered_json &j)
{
    const auto &v = field(j, "ids");
    if (!v.is_array() || v.empty())
        bad("ids must be a non-empty list");
    std::vector<std::string> out;
    for (const auto &id : v) {
        if (!id.is_string() || !isHex64(id.get_ref<const std::string &>()))
            bad("ids must hold 64 lowercase hexadecimal characters each");
        out.push_back(id.get<std::string>());
    }
    return out;
}

const ordered_json &object(const ordered_json &j, const char *name)
{
    const auto &v = field(j, name);
    if (!v.is_object())
        bad(std::string(name) + " must be an object");
    return v;
}

// Fields are checked in the order listed, so a bad url is reported before a bad key. ox may be
// absent or empty; otherwise it must pass isHex64. dim only needs to be a string.
FileDescriptor fileDescriptor(const ordered_json &f)
{
    FileDescriptor d;
    d.url = str(f, "url");
    d.mime = str(f, "mime");
    d.key = hex64(f, "key");
    d.nonce = str(f, "nonce");
    if (!isHex(d.nonce, 24))
        bad("nonce must be 24 lowercase hexadecimal characters");
    d.x = hex64(f, "x");
    d.ox = optionalStr(f, "ox");
    if (!d.ox.empty() && !isHex64(d.ox))
        bad("ox must be 64 lowercase hexadecimal characters");
    d.size = integer(f, "size", 0, INT64_MAX);
    d.name = str(f, "name");
    d.dim = optionalStr(f, "dim");
    return d;
}

std::string sdpOf(const ordered_json &j)
{
    return str(j, "sdp");
}

} // namespace

OutgoingPayload payloadFromJson(const ordered_json &j)
{
    if (!j.is_object())
        bad("payload must be an object");
    const std::string type = str(j, "type");
    if (type == "text")
        return TextPayload{str(j, "text"), ttl(j)};
    if (type == "effect") {
        std::string fx = str(j, "fx");
        if (!isEffectName(fx))
            bad("unknown effect: " + fx);
        return EffectPayload{std::move(fx)};
    }
    if (type == "seen")
        return SeenPayload{ids(j)};
    if (type == "typing")
        return TypingPayload{};
    if (type == "react") {
        ReactPayload p{hex64(j, "id"), str(j, "emoji")};
        const auto n = codePointCount(p.emoji);
        // Refused when codePointCount gives no count, a count of zero, or more than
        // EMOJI_MAX_CODE_POINTS.
        if (!n || *n == 0 || *n > EMOJI_MAX_CODE_POINTS)
            bad("emoji must be 1 to 8 characters");
        return p;
    }
    if (type == "delete")
        return DeletePayload{ids(j)};
    if (type == "inline-file") {
        const auto &m = object(j, "meta");
        // Braced initializers are evaluated left to right, so mime is checked before name, bytes,
        // parts and then seconds. An absent seconds becomes 0.
        InlineFileMeta meta{str(m, "mime"), str(m, "name"), integer(m, "bytes", 0, INT64_MAX),
                            integer(m, "parts", 1, INT64_MAX), optionalInteger(m, "seconds", 0, INT64_MAX)};
        return InlineFilePayload{hex64(j, "fid"), std::move(meta), ttl(j)};
    }
    if (type == "inline-part") {
        InlinePartPayload p;
        p.fid = hex64(j, "fid");
        p.n = integer(j, "n", 1, INT64_MAX);
        // n is read first so it can bound i: with n = 3, i must be 0, 1 or 2. Because n is at
        // least 1, the range [0, n-1] is never empty.
        p.i = integer(j, "i", 0, p.n - 1);
        p.data = str(j, "data");
        p.ttl = ttl(j);
        return p;
    }
    if (type == "file")
        return FilePayload{fileDescriptor(object(j, "file")), ttl(j)};
    if (type == "call-offer") {
        CallOfferPayload p{hex64(j, "callId"), sdpOf(j), str(j, "media")};
        if (p.media != "audio" && p.media != "video")
            bad("media must be audio or video");
        return p;
    }
    if (type == "call-answer")
        return CallAnswerPayload{hex64(j, "callId"), sdpOf(j)};
    if (type == "call-ice") {
        CallIcePayload p{hex64(j, "callId"), {}};
        const auto &list = field(j, "candidates");
        if (!list.is_array())
            bad("candidates must be a list");
        for (const auto &c : list) {
            // Each candidate object is kept whole, extra keys included, and only a string
            // candidate line is required. The list may be empty and is not capped here.
            if (!c.is_object() || !c.contains("candidate") || !c["candidate"].is_string())
                bad("candidates must be objects with a candidate line");
            p.candidates.push_back(c);
        }
        return p;
    }
    if (type == "call-end") {
        CallEndPayload p{hex64(j, "callId"), str(j, "reason")};
        if (p.reason != "hangup" && p.reason != "reject" && p.reason != "busy" && p.reason != "timeout" &&
            p.reason != "failed")
            bad("reason must be hangup, reject, busy, timeout or failed");
        return p;
    }
    if (type == "relay-offer") {
        RelayOfferPayload p;
        const auto &urls = field(j, "urls");
        if (!urls.is_array())
            bad("urls must be a list");
        for (const auto &u : urls) {
            if (!u.is_string())
                bad("urls must hold strings");
            p.urls.push_back(u.get<std::string>());
        }
        p.username = str(j, "username");
        p.credential = str(j, "credential");
        p.until = integer(j, "until", 0, INT64_MAX);
        return p;
    }
    if (type == "group-control") {
        const auto &control = object(j, "control");
        // This call exists only for its checks: action must exist and be a string, but its value
        // is not kept. The whole control object is carried as it is.
        str(control, "action");
        if (str(control, "gid").empty())
            bad("gid must not be empty");
        return GroupControlPayload{control};
    }
    bad("unknown payload type: " + type);
}

} // namespace vestrel::messaging
