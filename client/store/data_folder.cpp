/*
 * Finds and prepares the folder for a profile's data. dataFolder tries the override, then
 * VESTREL_DATA_DIR, then the user's data root plus "app.vestrel", and throws UserError when none
 * of them gives a path.
 */
#include "client/store/data_folder.h"

#include "client/common/user_error.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace vestrel::store {

namespace {

// On Windows an unset APPDATA falls back to Qt's generic data location. Elsewhere, a missing HOME
// and XDG_DATA_HOME give an empty root, which dataFolderUnder turns into an empty folder and
// dataFolder into the error.
QString userAppDataRoot()
{
#ifdef Q_OS_WIN
    // The roaming folder (%APPDATA%), not Qt's organisation/application sub-folder.
    const QString roaming = qEnvironmentVariable("APPDATA");
    if (!roaming.isEmpty())
        return roaming;
#else
    // Without a home folder Qt answers a folder under "/", which is no user's.
    if (qEnvironmentVariable("HOME").isEmpty() && qEnvironmentVariable("XDG_DATA_HOME").isEmpty())
        return {};
#endif
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace

QString dataFolderUnder(const QString &root)
{
    // A relative root such as "data" gives an empty result rather than a folder under the working
    // directory.
    if (root.isEmpty() || QDir::isRelativePath(root))
        return {};
    return QDir::cleanPath(root + QStringLiteral("/app.vestrel"));
}

QString dataFolder(const std::optional<QString> &override)
{
    // An empty override falls through to the environment variable.
    if (override && !override->isEmpty())
        return QDir::cleanPath(*override);
    const QString fromEnv = qEnvironmentVariable("VESTREL_DATA_DIR");
    if (!fromEnv.isEmpty())
        return QDir::cleanPath(fromEnv);
    const QString folder = dataFolderUnder(userAppDataRoot());
    if (folder.isEmpty())
        throw UserError(kNoDataFolderText);
    return folder;
}

QString databasePath(const QString &folder)
{
    return QDir::cleanPath(folder + QStringLiteral("/client/vestrel.sqlite"));
}

bool makePrivateFolder(const QString &folder)
{
    if (QDir(folder).exists())
        return true;
    // Only the last folder gets owner-only rights; parents made by mkpath keep the default ones.
    if (!QDir().mkpath(folder))
        return false;
    return QFile::setPermissions(folder,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace vestrel::store
