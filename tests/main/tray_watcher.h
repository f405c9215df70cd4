#pragma once
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QStringList>

// A desktop tray host on the session bus (the StatusNotifier protocol), so that a program under
// Xvfb finds a system tray. It records the icons that register and lets a test click them and
// pick their menu entries the way a panel does.
class TrayWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    // Claims the watcher's name on the session bus; false when that is impossible.
    bool start();

    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

    // The tooltip title of a registered icon.
    QString toolTip(const QString &item) const;
    // A left click on the icon.
    bool activate(const QString &item) const;
    // Chooses the menu entry labelled `label`.
    bool chooseMenuEntry(const QString &item, const QString &label) const;

public slots:
    void RegisterStatusNotifierItem(const QString &service);
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};
