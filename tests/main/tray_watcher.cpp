/*
 * Acts as the StatusNotifierWatcher on the session bus so tray icons can register, then drives
 * registered icons the way a panel would. start() exports the object's slots, signals and
 * properties and claims the watcher name, and it has to succeed before any icon can reach
 * RegisterStatusNotifierItem. That slot appends each new item to m_items and announces it. The
 * query methods take one of those item strings and turn it into a service and object path with
 * itemAddress. They then make blocking session-bus calls with a five-second timeout: reading the
 * ToolTip property, calling Activate, or fetching the dbusmenu layout, finding a labelled entry
 * with findEntry and sending it a click.
 */
#include "tray_watcher.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>

#include <optional>

namespace {

// Object path used when an item registered by bus name alone; the property reads, Activate and the
// menu calls all go through it.
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kItemInterface = QStringLiteral("org.kde.StatusNotifierItem");

// The service and path an icon registered with (a service name, or a path on the sender).
std::pair<QString, QString> itemAddress(const QString &item)
{
    // A leading slash marks an object path, so the service stays empty and the path is kept.
    // Anything else is treated as a bus name served at kItemPath; for example ":1.42" becomes
    // {":1.42", "/StatusNotifierItem"}.
    if (item.startsWith(QLatin1Char('/'))) {
        return {QString(), item};
    }
    return {item, kItemPath};
}

// Reads one StatusNotifierItem property through org.freedesktop.DBus.Properties.Get, blocking for
// up to 5000 ms. An error reply, a timeout or an empty reply gives an invalid QVariant, which
// callers treat as absent. Otherwise the reply's variant wrapper is unpacked so the caller gets
// the property value itself, which for structured types is still a QDBusArgument.
QVariant itemProperty(const QString &item, const QString &name)
{
    auto [service, path] = itemAddress(item);
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kItemInterface << name;
    QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        return {};
    }
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// Walks a dbusmenu layout (ia{sv}av) looking for the entry with this label.
std::optional<int> findEntry(const QDBusArgument &node, const QString &label)
{
    int id = 0;
    QVariantMap properties;
    node.beginStructure();
    node >> id >> properties;
    std::optional<int> found;
    // Underscores are removed before comparing, so a label with an access-key marker such as
    // "_Quit" matches "Quit". The node's own label is tested before its children, so the first
    // match in pre-order wins.
    if (properties.value(QStringLiteral("label")).toString().remove(QLatin1Char('_')) == label) {
        found = id;
    }
    node.beginArray();
    // Every child variant is read even after a match, since the array has to be consumed to reach
    // atEnd and close the structure; only the recursion is skipped. Each child is itself an
    // (ia{sv}av) node wrapped in a variant.
    while (!node.atEnd()) {
        QDBusVariant child;
        node >> child;
        if (!found) {
            found = findEntry(child.variant().value<QDBusArgument>(), label);
        }
    }
    node.endArray();
    node.endStructure();
    return found;
}

} // namespace

// Fails at once without a session bus. The object is exported before the well-known name is
// claimed, so a client that sees the name appear finds the watcher interface already in place. The
// && stops before registerService when the export fails.
bool TrayWatcher::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return false;
    }
    return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                  QDBusConnection::ExportAllProperties) &&
           bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

void TrayWatcher::RegisterStatusNotifierItem(const QString &service)
{
    // An item that registers with only an object path is recorded under the caller's unique bus
    // name, taken from the D-Bus message; outside a D-Bus call the string is kept as given.
    const QString item =
        service.startsWith(QLatin1Char('/')) && calledFromDBus() ? message().service() : service;
    // Duplicates are kept out of the list, but the registration signal is emitted on every call,
    // repeats included.
    if (!m_items.contains(item)) {
        m_items << item;
    }
    emit StatusNotifierItemRegistered(item);
}

QString TrayWatcher::toolTip(const QString &item) const
{
    // (s a(iiay) s s): icon name, pixmaps, title, description.
    const QVariant value = itemProperty(item, QStringLiteral("ToolTip"));
    // A missing property gives an invalid QVariant, which cannot convert, so the result is an
    // empty string.
    if (!value.canConvert<QDBusArgument>()) {
        return {};
    }
    const QDBusArgument argument = value.value<QDBusArgument>();
    QString iconName, title, text;
    argument.beginStructure();
    argument >> iconName;
    // The pixmap array is read entry by entry and thrown away. The stream is sequential, so this
    // is the only way to reach the title and description that follow it.
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0, height = 0;
        QByteArray pixels;
        argument.beginStructure();
        argument >> width >> height >> pixels;
        argument.endStructure();
    }
    argument.endArray();
    argument >> title >> text;
    argument.endStructure();
    // Falls back to the description when the title is empty; when both are empty the result is an
    // empty string.
    return title.isEmpty() ? text : title;
}

bool TrayWatcher::activate(const QString &item) const
{
    auto [service, path] = itemAddress(item);
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, kItemInterface, QStringLiteral("Activate"));
    // Activate takes the x and y screen position of the click.
    call << 10 << 10;
    // True means only that a normal reply arrived within 5000 ms; error replies and timeouts give
    // false.
    return QDBusConnection::sessionBus().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

bool TrayWatcher::chooseMenuEntry(const QString &item, const QString &label) const
{
    auto [service, path] = itemAddress(item);
    // The Menu property holds an object path. If the item has none, or the read fails, the path is
    // empty and no menu call is made.
    const QString menuPath = itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    if (menuPath.isEmpty()) {
        return false;
    }
    const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");
    QDBusMessage layout =
        QDBusMessage::createMethodCall(service, menuPath, menuInterface, QStringLiteral("GetLayout"));
    // Parent id 0 asks for the tree from the root, depth -1 asks for all levels, and an empty
    // property list asks for every property.
    layout << 0 << -1 << QStringList();
    QDBusMessage reply = QDBusConnection::sessionBus().call(layout, QDBus::Block, 5000);
    // GetLayout replies with a revision number and then the layout. The layout is the second
    // argument, so fewer than two arguments means there is nothing to search.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
        return false;
    }
    const std::optional<int> id = findEntry(reply.arguments().at(1).value<QDBusArgument>(), label);
    if (!id) {
        return false;
    }
    QDBusMessage event =
        QDBusMessage::createMethodCall(service, menuPath, menuInterface, QStringLiteral("Event"));
    // Event arguments: the entry id, the event name "clicked", a variant payload (here 0) and a
    // timestamp of 0.
    event << *id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0))) << 0u;
    return QDBusConnection::sessionBus().call(event, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}
