#include "client/store/data_folder.h"

#include <QDir>
#include <QStandardPaths>

namespace vestrel::store {

namespace {

QString userAppDataRoot()
{
#ifdef Q_OS_WIN
    // The roaming folder (%APPDATA%), not Qt's organisation/application sub-folder.
    const QString roaming = qEnvironmentVariable("APPDATA");
    if (!roaming.isEmpty())
        return roaming;
#endif
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace

QString dataFolder(const std::optional<QString> &override)
{
    if (override && !override->isEmpty())
        return QDir::cleanPath(*override);
    const QString fromEnv = qEnvironmentVariable("VESTREL_DATA_DIR");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(fromEnv);
    return QDir::cleanPath(userAppDataRoot() + QStringLiteral("/app.vestrel"));
}

QString databasePath(const QString &folder)
{
    return QDir::cleanPath(folder + QStringLiteral("/client/vestrel.sqlite"));
}

} // namespace vestrel::store
