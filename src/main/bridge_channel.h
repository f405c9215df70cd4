#pragma once
#include "client/bridge/bridge_router.h"
#include "client/common/async.h"

#include <QObject>
#include <QString>

namespace vestrel::host {

// The window's bridge transport: the page's web channel sees this object as "vestrel".
// It carries the same JSON texts as the headless WebSocket.
class BridgeChannelObject : public QObject {
    Q_OBJECT
public:
    explicit BridgeChannelObject(bridge::BridgeRouter &router, QObject *parent = nullptr);

    Q_INVOKABLE void send(const QString &text);

signals:
    // Answers and pushed events, one JSON text each.
    void message(const QString &text);

private:
    bridge::BridgeRouter &m_router;
    Lifetime m_life; // answers that come after this object is gone are dropped
};

} // namespace vestrel::host
