#pragma once
#include <QString>

#include <optional>
#include <string>
#include <string_view>

// The forms a text takes on its way in and out of the discreet format.
namespace vestrel::discreet {

QString fromUtf8(std::string_view text);
std::string toUtf8(const QString &text);

// A secret before packing: curly single quotes straightened, NFC.
QString secretForm(std::string_view secret);

// A pasted cover text as the parser reads it: NFC, curly single quotes and curly or low double
// quotes straightened, three full stops made one ellipsis, every run of white space (no-break
// spaces included) one space, trimmed. Nothing for texts shorter than 20 or longer than 40000
// characters.
std::optional<std::string> coverForm(std::string_view pasted);

// The first character in upper case ("à midi" → "À midi").
QString capitalised(const QString &text);

// Strict UTF-8: no overlong forms, surrogates or code points above U+10FFFF.
bool isStrictUtf8(std::string_view bytes);

inline constexpr qsizetype kMinCoverLength = 20;
inline constexpr qsizetype kMaxCoverLength = 40000;

} // namespace vestrel::discreet
