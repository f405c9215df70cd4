/*
 * Turns outside profile JSON (kind 0) into a ProfileRecord with bounded, cleaned text, builds the
 * content of one's own profile, and decides whether a picture address may be shown. clean works on
 * code points: it drops invisible characters, folds runs of whitespace into one space and, for
 * multi-line text, keeps at most one blank line. isShowablePicture accepts data images, or http
 * and https URLs without user info whose host publicHost judges public.
 */
#include "client/social/profile_content.h"

#include "client/common/json_input.h"
#include "client/nostr/relay_url.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace vestrel::social {

namespace {

std::string text(const nlohmann::json &content, const char *field)
{
    const auto it = content.find(field);
    return it != content.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A broad emoji test, used only to keep zero-width joiners inside emoji sequences: every code
// point from U+1F000 up, several symbol blocks, and the Symbol_Other category.
bool pictographic(char32_t c)
{
    return c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2190 && c <= 0x21FF) ||
           (c >= 0x2300 && c <= 0x23FF) || (c >= 0x2B00 && c <= 0x2BFF) ||
           QChar::category(c) == QChar::Symbol_Other;
}

// Direction marks and overrides, zero-width characters, and everything of the format category
// (soft hyphen, interlinear marks, tags…), but a joiner between two pictographs.
bool invisible(const QList<uint> &points, qsizetype i)
{
    const char32_t c = points[i];
    if (c == 0x200D)
        return !(i > 0 && i + 1 < points.size() && pictographic(points[i - 1]) &&
                 pictographic(points[i + 1]));
    if (c == 0xFE0F || c == 0xFE0E)
        return false; // emoji presentation selectors
    return QChar::category(c) == QChar::Other_Format || c == 0x115F || c == 0x1160 || c == 0x3164 ||
           c == 0xFFA0 || c == 0x180E || (c >= 0x2028 && c <= 0x2029);
}

std::string clean(const std::string &input, size_t maxChars, bool lines)
{
    const QList<uint> points = QString::fromStdString(input).toUcs4();
    std::u32string out;
    int breaks = 0;
    bool blank = false;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        if (invisible(points, i))
            continue;
        // A newline first trims the trailing spaces. It is kept only while fewer than two newlines
        // in a row have been seen, and never at the start. For example, "a\n\n\n\nb" becomes
        // "a\n\nb".
        if (lines && c == '\n') {
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
            blank = false;
            if (!out.empty() && breaks < 2)
                out.push_back('\n');
            ++breaks;
            continue;
        }
        // In single-line mode newlines land here and become at most one space. Control characters
        // count as space too.
        if (QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control) {
            blank = true;
            continue;
        }
        // A pending space is written only before the next visible character, and never at the
        // start or right after a newline, so leading and trailing whitespace disappear.
        if (blank && !out.empty() && out.back() != '\n')
            out.push_back(' ');
        blank = false;
        breaks = 0;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    // The cut counts code points, not bytes. A space or newline exposed by the cut is trimmed
    // afterwards, so the result can be shorter than maxChars.
    if (out.size() > maxChars)
        out.resize(maxChars);
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n'))
        out.pop_back();
    return QString::fromUcs4(out.data(), qsizetype(out.size())).toStdString();
}

bool publicHost(const QUrl &url)
{
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty() || host.endsWith('.'))
        return false;
    QHostAddress address;
    if (address.setAddress(host)) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        if (mapped) {
            address = QHostAddress(v4);
            host = address.toString();
        }
        if (address.isLoopback() || address.isMulticast() || address.isBroadcast() || address.isLinkLocal() ||
            address.isNull() || address == QHostAddress::AnyIPv6 ||
            address.isInSubnet(QHostAddress(QStringLiteral("0.0.0.0")), 8))
            return false;
        return !nostr::isLocalHost(host.toStdString());
    }
    // A bare name (no dot) is found on the local network only; a last label of digits, or of a
    // hexadecimal number, is an address written in a form some readers take as such.
    const QString last = host.section('.', -1);
    bool number = false;
    // Base 0 reads decimal, 0x hexadecimal and leading-zero octal. A host such as "example.0x7f"
    // therefore ends in a number and is refused.
    last.toULongLong(&number, 0);
    return host.contains('.') && !number && !nostr::isLocalHost(host.toStdString());
}

} // namespace

std::string cleanProfileLine(const std::string &text, size_t maxChars)
{
    return clean(text, maxChars, false);
}

std::string cleanProfileText(const std::string &text, size_t maxChars)
{
    return clean(text, maxChars, true);
}

store::ProfileRecord profileFromEvent(const nostr::Event &event, int trustDistance)
{
    store::ProfileRecord row;
    row.pubkey = event.pubkey;
    row.trust_distance = trustDistance;
    row.updated_at = event.created_at;
    // Oversized content leaves a record with only the key, the distance and the event time; every
    // profile field stays empty.
    if (event.content.size() > kMaxProfileContentChars)
        return row;
    const nlohmann::json content = parseOutsideJson(event.content);
    if (content.is_discarded() || !content.is_object())
        return row;
    row.name = cleanProfileLine(text(content, "name"), kMaxProfileNameChars);
    row.display_name = cleanProfileLine(text(content, "display_name"), kMaxProfileNameChars);
    // "displayName" is read only when "display_name" is empty after cleaning.
    if (row.display_name.empty())
        row.display_name = cleanProfileLine(text(content, "displayName"), kMaxProfileNameChars);
    row.about = cleanProfileText(text(content, "about"), kMaxProfileAboutChars);
    // Kept as given (within its bound): whether it may be shown is decided where it is shown.
    const std::string picture = text(content, "picture");
    if (picture.size() <= kMaxProfilePictureChars)
        row.picture = picture;
    row.nip05 = cleanProfileLine(text(content, "nip05"), kMaxProfileAddressChars);
    row.lud16 = cleanProfileLine(text(content, "lud16"), kMaxProfileAddressChars);
    const auto bot = content.find("bot");
    row.bot = bot != content.end() && bot->is_boolean() && bot->get<bool>();
    return row;
}

std::string profileContent(const std::string &name, const std::string &about, const std::string &picture)
{
    // ordered_json keeps the fields in insertion order. The one name is written as both name and
    // display_name.
    nlohmann::ordered_json content = {
        {"name", name}, {"display_name", name}, {"about", about}, {"picture", picture}};
    return content.dump();
}

bool isShowablePicture(const std::string &picture)
{
    if (picture.rfind("data:image/", 0) == 0)
        return picture.find_first_of("\"'<> \t\r\n") == std::string::npos;
    const QUrl url(QString::fromStdString(picture), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https") && url.userInfo().isEmpty() &&
           picture.find_first_of("\"'<> \t\r\n\\") == std::string::npos && publicHost(url);
}

} // namespace vestrel::social
