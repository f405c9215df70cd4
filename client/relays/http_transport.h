#pragma once
#include "client/nostr/event.h"
#include "client/nostr/filter.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>

#include <QCoro/QCoroTask>

#include <string>
#include <vector>

namespace vestrel::relays {

// The HTTP POST fall-back for relays that also accept it. Every request is bounded by one timer
// for the whole operation and by a limit on the body read.
//
// Lifetime: `query` and `publish` touch nothing of the transport after a resume: each request is
// bounded, and `abortAll` ends those on the wire as failures.
class HttpTransport : public QObject {
    Q_OBJECT
public:
    explicit HttpTransport(qint64 maxBodyBytes = 4 * 1024 * 1024, QObject *parent = nullptr);

    // wss → https, ws → http; the rest of the address is kept.
    static std::string httpAddress(const std::string &relayUrl);

    // POSTs ["REQ","vestrel-http",filter] to every address in parallel; verified events, once per id.
    QCoro::Task<std::vector<nostr::Event>> query(std::vector<std::string> relayUrls, nostr::Filter filter,
                                                 int timeoutMs);
    // POSTs ["EVENT",event] to every address in parallel; the number of relays that accepted.
    QCoro::Task<int> publish(std::vector<std::string> relayUrls, nostr::Event event, int timeoutMs);

    // Requests on the wire end now as failures: whoever waits for one is resumed at once, with
    // no answer.
    void abortAll();

    // Events of one answer: NDJSON lines, or one JSON value; each an ["EVENT",id,{…}] message or
    // a bare event. Only events with id and sig that verify are kept.
    static std::vector<nostr::Event> parseQueryBody(const QByteArray &body);
    // A success status whose body says "ok" (any case), or status 200. A body that is a NIP-01
    // OK message is taken at its word, so a refusal sent with status 200 is not an acceptance.
    static bool isAcceptance(int status, const QByteArray &body);

private:
    struct Answer {
        int status = 0;
        QByteArray body;
    };
    QCoro::Task<std::vector<Answer>> postAll(std::vector<std::string> relayUrls, QByteArray payload,
                                             int timeoutMs);

    qint64 m_maxBody;
    QNetworkAccessManager m_nam;
};

} // namespace vestrel::relays
