#pragma once
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

namespace vestrel::host {

// The texts of the tray, in the chosen language ("Ouvrir Vestrel", "Quitter", and the tooltip
// "Vestrel · mode fantôme" when ghost mode was on at start, else "Vestrel").
struct TrayTexts {
    QString open;
    QString quit;
    QString tooltip;
};

// The tray icon with its two items; a left click reveals the window.
class Tray : public QObject {
    Q_OBJECT
public:
    explicit Tray(const TrayTexts &texts, QObject *parent = nullptr);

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
