#pragma once
#include "client/i18n/text_lookup.h"

#include <QString>

#include <optional>
#include <string_view>

namespace vestrel::i18n {

// Where the program keeps its catalogue files: embedded in the program as resources.
inline const QString kEmbeddedCatalogues = QStringLiteral(":/i18n");

// Catalogue files are small; anything larger than this is not read.
inline constexpr qint64 kMaxCatalogueBytes = 1024 * 1024;

// Reads "<folder>/<language>.json". Nothing when the file is missing, too large or unreadable.
std::optional<Catalogue> readCatalogue(const QString &folder, std::string_view language);

// The lookup for `language` with its English and French fall-backs, read from `folder`.
// A catalogue that cannot be read counts as empty, so the fall-backs still apply.
TextLookup loadTextLookup(std::string_view language, const QString &folder = kEmbeddedCatalogues);

} // namespace vestrel::i18n
