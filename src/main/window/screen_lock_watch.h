#pragma once
#include <QObject>

namespace vestrel::host {

// Follows the session's screen locker (the freedesktop ScreenSaver service on the session bus):
// a locked screen counts as a hidden window for the auto-lock. Where no such service runs,
// nothing is ever reported.
class ScreenLockWatch : public QObject {
    Q_OBJECT
public:
    explicit ScreenLockWatch(QObject *parent = nullptr);

signals:
    void lockedChanged(bool locked);

private slots:
    void activeChanged(bool active);
};

} // namespace vestrel::host
