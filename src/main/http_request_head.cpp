/*
 * Finds and parses the head of an HTTP/1.x request for the headless server. requestHeadLength only
 * locates the blank line that ends the head, so the caller can wait for more bytes and then pass
 * exactly that prefix to parseRequestHead. That function checks the request line, keeps only the
 * Host, Origin, Upgrade and Connection headers, and reports a WebSocket upgrade only when both of
 * the last two ask for it.
 */
#include "src/main/http_request_head.h"

#include <QList>

namespace vestrel::host {

std::optional<qsizetype> requestHeadLength(const QByteArray &bytes)
{
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    if (end < 0) {
        return std::nullopt;
    }
    // The 4 counts the blank-line bytes themselves: for "GET / HTTP/1.1\r\n\r\n", indexOf returns
    // 14, so the head is 18 bytes.
    return end + 4;
}

std::optional<HttpRequestHead> parseRequestHead(const QByteArray &head)
{
    // The split is on LF only; the trimmed() calls below drop the CR that ends each line.
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") || !requestLine[1].startsWith('/')) {
        return std::nullopt;
    }
    HttpRequestHead request;
    request.method = requestLine[0];
    request.target = QUrl::fromEncoded(requestLine[1], QUrl::StrictMode);
    if (!request.target.isValid() || !request.target.host().isEmpty()) {
        return std::nullopt;
    }
    bool upgradeHeader = false;
    bool connectionUpgrade = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty()) {
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A line with no colon, or one that starts with a colon, rejects the whole head.
        if (colon <= 0) {
            return std::nullopt;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "host") {
            request.host = value;
        } else if (name == "origin") {
            request.origin = value;
        } else if (name == "upgrade") {
            // A repeated Upgrade header overwrites the earlier one, whereas Connection tokens
            // accumulate across repeated headers.
            upgradeHeader = value.toLower() == "websocket";
        } else if (name == "connection") {
            for (const QByteArray &token : value.toLower().split(',')) {
                connectionUpgrade = connectionUpgrade || token.trimmed() == "upgrade";
            }
        }
    }
    request.upgradeToWebSocket = upgradeHeader && connectionUpgrade;
    return request;
}

} // namespace vestrel::host
