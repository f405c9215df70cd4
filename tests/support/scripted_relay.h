#pragma once
// A WebSocket server on 127.0.0.1 that plays a relay from a script, for the behaviour a real
// relay cannot be made to show (floods, replays, hostile frames). Each text message a client
// sends is handed to the script with the socket to answer on.
#include <QObject>
#include <QWebSocket>
#include <QWebSocketServer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vestrel::test {

class ScriptedRelay : public QObject {
    Q_OBJECT
public:
    using Script = std::function<void(QWebSocket &client, const QString &message)>;

    explicit ScriptedRelay(Script script, QObject *parent = nullptr);
    ~ScriptedRelay() override;

    std::string url() const; // ws://127.0.0.1:PORT
    int clientCount() const;
    int connectionsSeen() const { return m_seen; }
    // Closes every client socket; the server keeps listening.
    void dropClients();

private:
    Script m_script;
    QWebSocketServer m_server;
    std::vector<std::unique_ptr<QWebSocket>> m_clients;
    int m_seen = 0;
};

} // namespace vestrel::test
