#include "src/main/bridge_channel.h"

#include <QPointer>

namespace vestrel::host {

BridgeChannelObject::BridgeChannelObject(bridge::BridgeRouter &router, QObject *parent)
    : QObject(parent), m_router(router)
{
    connect(&m_router, &bridge::BridgeRouter::pushed, this, &BridgeChannelObject::message);
}

void BridgeChannelObject::send(const QString &text)
{
    QPointer<BridgeChannelObject> self(this);
    m_router.handle(text.toStdString(), [self](const std::string &answer) {
        if (self) {
            emit self->message(QString::fromStdString(answer));
        }
    });
}

} // namespace vestrel::host
