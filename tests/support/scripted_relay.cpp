/*
 * Accepts WebSocket connections on a loopback port the system picks and passes each text message
 * to the script, together with the socket it came on. Accepted sockets are owned by m_clients and
 * kept after they disconnect, so clientCount() checks each one's state while connectionsSeen()
 * counts every connection accepted. The destructor detaches the message handlers before the
 * members are destroyed.
 */
#include "support/scripted_relay.h"

#include <QHostAddress>

#include <algorithm>

namespace vestrel::test {

ScriptedRelay::ScriptedRelay(Script script, QObject *parent)
    : QObject(parent), m_script(std::move(script)),
      m_server(QStringLiteral("scripted relay"), QWebSocketServer::NonSecureMode)
{
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *raw = m_server.nextPendingConnection()) {
            ++m_seen;
            // Clearing the server as parent leaves the unique_ptr in m_clients as the only owner
            // of the socket.
            raw->setParent(nullptr);
            m_clients.emplace_back(raw);
            QObject::connect(raw, &QWebSocket::textMessageReceived, this,
                             [this, raw](const QString &message) { m_script(*raw, message); });
        }
    });
}

ScriptedRelay::~ScriptedRelay()
{
    // Removes the connections whose receiver is this relay, so no script call reaches a
    // half-destroyed object while the sockets close.
    for (auto &c : m_clients)
        c->disconnect(this);
}

std::string ScriptedRelay::url() const
{
    return "ws://127.0.0.1:" + std::to_string(m_server.serverPort());
}

int ScriptedRelay::clientCount() const
{
    // Closed sockets stay in the list; only those still connected are counted.
    return static_cast<int>(std::count_if(m_clients.begin(), m_clients.end(), [](const auto &c) {
        return c->state() == QAbstractSocket::ConnectedState;
    }));
}

void ScriptedRelay::dropClients()
{
    for (auto &c : m_clients)
        if (c->state() == QAbstractSocket::ConnectedState)
            c->abort();
}

} // namespace vestrel::test
