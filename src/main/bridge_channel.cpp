/*
 * Relays texts from the page's web channel to the bridge router, and turns both its answers and
 * its pushed events into the same message signal.
 */
#include "src/main/bridge_channel.h"

namespace vestrel::host {

BridgeChannelObject::BridgeChannelObject(bridge::BridgeRouter &router, QObject *parent)
    : QObject(parent), m_router(router)
{
    connect(&m_router, &bridge::BridgeRouter::pushed, this, &BridgeChannelObject::message);
}

void BridgeChannelObject::send(const QString &text)
{
    m_router.handle(text.toStdString(), [this, alive = m_life.guard()](const std::string &answer) {
        if (alive)
            emit message(QString::fromStdString(answer));
    });
}

} // namespace vestrel::host
