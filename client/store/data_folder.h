#pragma once
#include <QString>

#include <optional>

namespace vestrel::store {

// The text of the failure when no folder can be found for the profile.
inline constexpr const char *kNoDataFolderText = "dossier de données introuvable";

// The folder where everything of one profile lives:
//  1. `override` when given (the command line's --data DIR),
//  2. else $VESTREL_DATA_DIR when set and not empty,
//  3. else the user's roaming application-data folder plus "app.vestrel".
// Throws UserError (kNoDataFolderText) when the user's folder cannot be determined (no home
// folder, or only a relative one). The folder is not created here.
QString dataFolder(const std::optional<QString> &override = std::nullopt);

// The profile folder under a user's application-data root; empty when `root` is empty or
// relative (no folder can be determined from it).
QString dataFolderUnder(const QString &root);

// The database file inside a data folder: "<folder>/client/vestrel.sqlite".
QString databasePath(const QString &dataFolder);

// Creates `folder` (and its parents) when missing, the folder itself readable by its owner only
// (0700): a profile's files are nobody else's business. A folder that exists already is left as
// it is (it may be one the user named, shared with other things). False when it cannot be made.
bool makePrivateFolder(const QString &folder);

} // namespace vestrel::store
