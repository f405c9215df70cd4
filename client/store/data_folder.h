#pragma once
#include <QString>

#include <optional>

namespace vestrel::store {

// The folder where everything of one profile lives:
//  1. `override` when given (the command line's --data DIR),
//  2. else $VESTREL_DATA_DIR when set and not empty,
//  3. else the user's roaming application-data folder plus "app.vestrel".
// The folder is not created here.
QString dataFolder(const std::optional<QString> &override = std::nullopt);

// The database file inside a data folder: "<folder>/client/vestrel.sqlite".
QString databasePath(const QString &dataFolder);

} // namespace vestrel::store
