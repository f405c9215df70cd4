/*
 * Builds the tray's two-item context menu and its icon. The "open" item and a left click on the
 * icon both emit openRequested, and the "quit" item emits quitRequested.
 */
#include "src/main/window/tray.h"

#include "src/main/window/app_icon.h"

namespace vestrel::host {

Tray::Tray(const TrayTexts &texts, QObject *parent) : QObject(parent)
{
    QAction *open = m_menu.addAction(texts.open);
    open->setObjectName(QStringLiteral("open"));
    QAction *quit = m_menu.addAction(texts.quit);
    quit->setObjectName(QStringLiteral("quit"));
    connect(open, &QAction::triggered, this, &Tray::openRequested);
    connect(quit, &QAction::triggered, this, &Tray::quitRequested);

    m_icon.setIcon(appIcon());
    m_icon.setToolTip(texts.tooltip);
    // The menu is a member of Tray, so it lives as long as the icon that points to it.
    m_icon.setContextMenu(&m_menu);
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the left button released; the right button opens the menu by itself.
        if (reason == QSystemTrayIcon::Trigger) {
            emit openRequested();
        }
    });
}

} // namespace vestrel::host
