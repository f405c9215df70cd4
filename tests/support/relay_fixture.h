#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace vestrel::test {

// The test relay of tests/fixtures/relay (a real NIP-01 relay on 127.0.0.1 with an in-memory
// store and an HTTP POST endpoint), or one of its scripted fault servers, run as a child process.
//
//   RelayFixture relay;                 // or RelayFixture faulty("silent")
//   QVERIFY(relay.start());             // picks a free port, waits until it listens
//   hub.setRelays({relay.url().toStdString()});
//   …                                   // stopped by stop() or the destructor
class RelayFixture {
public:
    // `faultMode` empty: the real relay. Otherwise a mode of faults.js: "silent", "refuse",
    // "auth", "hang", "http-only", "close-on-req".
    explicit RelayFixture(QString faultMode = {});
    ~RelayFixture();
    RelayFixture(const RelayFixture &) = delete;
    RelayFixture &operator=(const RelayFixture &) = delete;

    // Starts the server (on `port`, or a free one when 0); false when it did not come up in time.
    bool start(int port = 0, int timeoutMs = 15000);
    void stop();
    bool isRunning() const;

    int port() const { return m_port; }
    QString url() const;     // ws://127.0.0.1:PORT
    QString httpUrl() const; // http://127.0.0.1:PORT

    // Helpers of the real relay (blocking, bounded by a few seconds; for tests only).
    bool dropClients();                           // closes every WebSocket client; the relay stays up
    bool load(const QByteArray &eventsJsonArray); // stores events as given, unchecked
    QByteArray log();                             // JSON array of the client messages received so far

private:
    QByteArray adminRequest(const QByteArray &method, const QString &path, const QByteArray &body);

    QString m_mode;
    int m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

} // namespace vestrel::test
