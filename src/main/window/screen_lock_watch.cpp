/*
 * Subscribes to the ActiveChanged signal of two screen-saver services on the session bus and
 * forwards each value as lockedChanged; without a connected session bus nothing is subscribed.
 */
#include "src/main/window/screen_lock_watch.h"

#include <QDBusConnection>

namespace vestrel::host {

ScreenLockWatch::ScreenLockWatch(QObject *parent) : QObject(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    for (const char *service : {"org.freedesktop.ScreenSaver", "org.gnome.ScreenSaver"}) {
        const QString name = QString::fromLatin1(service);
        // The object path comes from the service name, for example "org.gnome.ScreenSaver" becomes
        // "/org/gnome/ScreenSaver".
        const QString path = QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), QLatin1Char('/'));
        bus.connect(name, path, name, QStringLiteral("ActiveChanged"), this, SLOT(activeChanged(bool)));
    }
}

void ScreenLockWatch::activeChanged(bool active)
{
    emit lockedChanged(active);
}

} // namespace vestrel::host
