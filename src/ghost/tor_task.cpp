/*
 * Takes ownership of the bound listener, parents it to owner, marks the state as an error and
 * aborts every connection it accepts.
 */
#include "src/ghost/tor_task.h"

#include <QTcpSocket>

namespace vestrel::ghost {

void startTorTask(std::unique_ptr<QTcpServer> listener, ghost::GhostState &state, QObject *owner)
{
    state.update([](ghost::GhostStatus &status) {
        status.state = "error";
        status.error = kTorUnavailable;
    });
    QTcpServer *server = listener.release();
    server->setParent(owner);
    QObject::connect(server, &QTcpServer::newConnection, server, [server] {
        // Drains every pending connection on each signal.
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            socket->abort();
            socket->deleteLater();
        }
    });
}

} // namespace vestrel::ghost
