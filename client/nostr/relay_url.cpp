/*
 * Normalises relay addresses with QUrl and judges whether one may be used. normalizeURL adds wss
 * when no scheme is given, maps http and https to ws and wss, collapses repeated slashes and drops
 * a trailing one, removes the default port, sorts query parameters by name and strips the
 * fragment. isAcceptableRelayUrl runs that, then accepts wss anywhere and ws only when isLocalHost
 * finds the host local.
 */
#include "client/nostr/relay_url.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <stdexcept>

namespace vestrel::nostr {

namespace {
bool isSpecialScheme(const QString &s)
{
    return s == "ws" || s == "wss" || s == "http" || s == "https" || s == "ftp";
}

int defaultPort(const QString &scheme)
{
    if (scheme == "ws" || scheme == "http")
        return 80;
    if (scheme == "wss" || scheme == "https")
        return 443;
    if (scheme == "ftp")
        return 21;
    // -1 is also what QUrl::port() gives when no port is set, so for other schemes the
    // default-port check below only clears an absent port again.
    return -1;
}
} // namespace

std::string normalizeURL(std::string_view address)
{
    const auto fail = [&] { return std::invalid_argument("Invalid URL: " + std::string(address)); };
    QString text = QString::fromUtf8(address.data(), qsizetype(address.size())).trimmed();
    // "ws:/host" and "wss:host" name that host for a URL parser (the slashes after a web
    // scheme are optional there); read as "host:port" they would name a host called "ws".
    static const QRegularExpression webScheme(QStringLiteral("^(wss?|https?):/*"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (!text.contains("://")) {
        if (const auto m = webScheme.match(text); m.hasMatch())
            text = m.captured(1) + QStringLiteral("://") + text.mid(m.capturedLength());
        else
            text.prepend("wss://");
    }
    // StrictMode makes QUrl refuse malformed text instead of repairing it.
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        throw fail();
    QString scheme = url.scheme().toLower();
    if (scheme == "http")
        scheme = "ws";
    else if (scheme == "https")
        scheme = "wss";
    url.setScheme(scheme);
    const bool special = isSpecialScheme(scheme);
    if (special && url.host().isEmpty())
        throw fail();

    QString path = url.path(QUrl::FullyEncoded);
    static const QRegularExpression slashes("/+");
    path.replace(slashes, "/");
    if (path.endsWith('/'))
        path.chop(1);
    if (path.isEmpty() && special)
        path = "/";
    url.setPath(path, QUrl::TolerantMode);

    if (url.port() == defaultPort(scheme))
        url.setPort(-1);

    if (url.hasQuery()) {
        QUrlQuery query(url);
        auto items = query.queryItems(QUrl::FullyEncoded);
        // A stable sort keeps repeated keys in their order: "?b=1&a=2&a=1" becomes "?a=2&a=1&b=1".
        std::stable_sort(items.begin(), items.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        if (items.isEmpty()) {
            url.setQuery(QString());
        } else {
            QUrlQuery sorted;
            sorted.setQueryItems(items);
            url.setQuery(sorted.query(QUrl::FullyEncoded), QUrl::TolerantMode);
        }
    }
    url.setFragment(QString());
    const QString out = url.toString(QUrl::FullyEncoded | QUrl::RemoveFragment);
    if (out.isEmpty())
        throw fail();
    return out.toStdString();
}

bool isLocalHost(std::string_view hostView)
{
    QString host = QString::fromUtf8(hostView.data(), qsizetype(hostView.size())).toLower();
    // The brackets of an IPv6 literal are stripped so QHostAddress can parse it.
    if (host.startsWith('[') && host.endsWith(']'))
        host = host.mid(1, host.size() - 2);
    if (host == "localhost" || host.endsWith(".local") || host.endsWith(".lan") ||
        host.endsWith(".home.arpa"))
        return true;
    QHostAddress addr;
    // Names are never resolved: any other name that is not an address literal counts as not local.
    if (!addr.setAddress(host))
        return false;
    if (addr.protocol() == QAbstractSocket::IPv4Protocol) {
        // Private, loopback, link-local and shared-address IPv4 ranges, each as base address and
        // prefix length.
        static const std::pair<const char *, int> ranges[] = {{"10.0.0.0", 8},     {"127.0.0.0", 8},
                                                              {"192.168.0.0", 16}, {"172.16.0.0", 12},
                                                              {"169.254.0.0", 16}, {"100.64.0.0", 10}};
        return std::any_of(std::begin(ranges), std::end(ranges), [&](const auto &r) {
            return addr.isInSubnet(QHostAddress(QString::fromLatin1(r.first)), r.second);
        });
    }
    if (addr.protocol() == QAbstractSocket::IPv6Protocol) {
        // Loopback ::1, unique-local fc00::/7 and link-local fe80::/10.
        return addr == QHostAddress(QHostAddress::LocalHostIPv6) ||
               addr.isInSubnet(QHostAddress("fc00::"), 7) || addr.isInSubnet(QHostAddress("fe80::"), 10);
    }
    return false;
}

bool isAcceptableRelayUrl(std::string_view address)
{
    try {
        const QUrl url(QString::fromStdString(normalizeURL(address)));
        // Checked again after normalising, since a non-special scheme can pass normalizeURL
        // without a host.
        if (url.host().isEmpty())
            return false;
        if (url.scheme() == "wss")
            return true;
        if (url.scheme() == "ws")
            return isLocalHost(url.host().toStdString());
    } catch (const std::exception &) {
    }
    return false;
}

} // namespace vestrel::nostr
