#pragma once
#include <QByteArray>
#include <QUrl>

#include <optional>

namespace vestrel::host {

// The head of an HTTP/1.1 request, as much of it as the headless server looks at.
struct HttpRequestHead {
    QByteArray method;
    QUrl target; // path and query, as sent
    QByteArray host;
    QByteArray origin;
    bool upgradeToWebSocket = false;
};

// Requests whose head is longer than this are refused unread.
inline constexpr qsizetype kMaxRequestHeadBytes = 16 * 1024;

// The length of the head in `bytes` including its blank line, or nothing while it is incomplete.
std::optional<qsizetype> requestHeadLength(const QByteArray &bytes);

// Reads a complete head. Nothing when the request line or a header line is malformed.
std::optional<HttpRequestHead> parseRequestHead(const QByteArray &head);

} // namespace vestrel::host
