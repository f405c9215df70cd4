/*
 * Reads the language catalogue files from a folder, the embedded resources by default, and builds
 * a TextLookup from the chosen language's catalogue with English and French fall-backs.
 */
#include "client/i18n/catalogues.h"

#include "client/i18n/languages.h"

#include <QFile>

namespace vestrel::i18n {

std::optional<Catalogue> readCatalogue(const QString &folder, std::string_view language)
{
    // Only the sixteen ids become file names, so no other text ever reaches the path.
    if (!isSupported(language)) {
        return std::nullopt;
    }
    QFile file(folder + QLatin1Char('/') + QString::fromUtf8(language.data(), qsizetype(language.size())) +
               QStringLiteral(".json"));
    // Reading one byte past the limit below also catches a file whose content is larger than the
    // size it reported.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxCatalogueBytes) {
        return std::nullopt;
    }
    const QByteArray bytes = file.read(kMaxCatalogueBytes + 1);
    if (bytes.size() > kMaxCatalogueBytes) {
        return std::nullopt;
    }
    return parseCatalogue(std::string_view(bytes.constData(), size_t(bytes.size())));
}

TextLookup loadTextLookup(std::string_view language, const QString &folder)
{
    const auto load = [&folder](std::string_view id) {
        return readCatalogue(folder, id).value_or(Catalogue{});
    };
    // An unsupported language becomes English, so an unknown id never reaches a file path. When
    // the chosen language is English, the English catalogue is read twice.
    const std::string chosen = isSupported(language) ? std::string(language) : std::string(kFallbackLanguage);
    return TextLookup(chosen, load(chosen), load(kFallbackLanguage), load(kDefaultLanguage));
}

} // namespace vestrel::i18n
