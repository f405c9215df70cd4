/*
 * Registers a bridge handler that ignores its argument and returns the system locale's interface
 * language tags as a JSON array of strings, in the order Qt gives them.
 */
#include "client/i18n/language_operations.h"

#include <QLocale>

namespace vestrel::i18n {

void registerLanguageOperations(bridge::BridgeRouter &router)
{
    router.add(kSystemLanguagesOperation, [](const bridge::Json &) {
        bridge::Json tags = bridge::Json::array();
        for (const QString &tag : QLocale::system().uiLanguages()) {
            tags.push_back(tag.toStdString());
        }
        return tags;
    });
}

} // namespace vestrel::i18n
