#pragma once
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

namespace vestrel::host {

// The tray icon with "Ouvrir Vestrel" and "Quitter"; a left click reveals the window.
class Tray : public QObject {
    Q_OBJECT
public:
    Tray(bool ghostAtStart, QObject *parent = nullptr);

    static bool available() { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void show() { m_icon.show(); }

signals:
    void openRequested();
    void quitRequested();

private:
    QMenu m_menu;
    QSystemTrayIcon m_icon;
};

} // namespace vestrel::host
