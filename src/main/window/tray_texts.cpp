/*
 * Picks the language from the stored preference, falling back to the system's UI language tags in
 * their given order, then loads that catalogue and fills the tray texts from it. The tooltip takes
 * the catalogue's ghost text only when ghostAtStart is true; otherwise it is the fixed program
 * name.
 */
#include "src/main/window/tray_texts.h"

#include "client/i18n/catalogues.h"
#include "client/i18n/languages.h"
#include "client/store/preference_keys.h"

#include <QLocale>

namespace vestrel::host {

TrayTexts trayTexts(const store::Preferences &prefs, bool ghostAtStart)
{
    std::vector<std::string> system;
    for (const QString &tag : QLocale::system().uiLanguages())
        system.push_back(tag.toStdString());
    const i18n::TextLookup texts =
        i18n::loadTextLookup(i18n::chooseLanguage(store::prefs::lang(prefs), system));
    auto text = [&](const char *key) { return QString::fromStdString(texts.text(key)); };
    return {text("tray.open"), text("tray.quit"),
            ghostAtStart ? text("tray.ghost") : QStringLiteral("Vestrel")};
}

} // namespace vestrel::host
