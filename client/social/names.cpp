/*
 * Chooses the name shown for a person: the profile's display name or name unless isDefaultName
 * judges it a placeholder, otherwise a name derived from the key. generatedName depends only on
 * the first three bytes of the key, so a given key always gets the same generated name.
 */
#include "client/social/names.h"

#include "client/common/hex.h"
#include "client/store/records.h"

#include <QRegularExpression>
#include <QString>

#include <array>

namespace vestrel::social {

namespace {

constexpr std::array<const char *, 16> kAdjectives = {"Sombre", "Vif",  "Calme", "Rusé", "Franc", "Rare",
                                                      "Libre",  "Net",  "Doux",  "Rude", "Clair", "Fauve",
                                                      "Juste",  "Brun", "Leste", "Grave"};
constexpr std::array<const char *, 16> kNouns = {"Phare", "Loup", "Chêne", "Vent", "Roc",  "Nid",
                                                 "Sel",   "Feu",  "Port",  "Lune", "Rive", "Brume",
                                                 "Seuil", "Cran", "Nœud",  "Cap"};

int byteAt(std::string_view hex, size_t position)
{
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    return digit(hex[position]) * 16 + digit(hex[position + 1]);
}

QString trimmed(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size())).trimmed();
}

} // namespace

std::string generatedName(std::string_view pubkeyHex)
{
    if (!isHex64(pubkeyHex))
        return {};
    const int a = byteAt(pubkeyHex, 0);
    const int b = byteAt(pubkeyHex, 2);
    const int c = byteAt(pubkeyHex, 4);
    // For example, a key beginning "1a2b3c" gives a=26 (26 % 16 = 10, "Clair"), b=43 (11, "Brume")
    // and c=60 (60 % 90 + 10 = 70), which makes "Clair Brume 70". The number is always 10 to 99.
    return std::string(kAdjectives[size_t(a % 16)]) + " " + kNouns[size_t(b % 16)] + " " +
           std::to_string(c % 90 + 10);
}

bool isDefaultName(std::string_view name)
{
    // The Unicode option lets \s match non-ASCII spaces, and the case-insensitive option also
    // accepts "Confrère 1A2B".
    static const QRegularExpression placeholder(QStringLiteral("^confrère\\s+[0-9a-f]{2,8}$"),
                                                QRegularExpression::CaseInsensitiveOption |
                                                    QRegularExpression::UseUnicodePropertiesOption);
    const QString text = trimmed(name);
    // The npub test is case-sensitive, unlike the two placeholder tests.
    return text.isEmpty() || text.startsWith(QLatin1String("npub")) || placeholder.match(text).hasMatch() ||
           text.startsWith(QLatin1String("confrere-"), Qt::CaseInsensitive);
}

std::string displayName(const store::ProfileRecord *profile, std::string_view pubkeyHex)
{
    if (profile) {
        // display_name is tried before name. The name returned is trimmed, the same way as the
        // text isDefaultName tested.
        for (const std::string *candidate : {&profile->display_name, &profile->name}) {
            if (!isDefaultName(*candidate))
                return trimmed(*candidate).toStdString();
        }
    }
    const std::string generated = generatedName(pubkeyHex);
    return generated.empty() ? kAnonymousName : generated;
}

} // namespace vestrel::social
