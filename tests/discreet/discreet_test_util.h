#pragma once
#include "client/discreet/keys.h"
#include "client/discreet/template_set.h"

#include <random>
#include <string>
#include <vector>

// Shared by the discreet-mode tests: keys, every language and style, random secrets.
namespace vestrel::discreet::test {

// Keys derived from a binary key (fast), distinct per seed.
DerivedKeys keysFor(uint8_t seed);

struct SetChoice {
    Language language;
    Style style;
    const char *name;
};
const std::vector<SetChoice> &everySet();

// Random secrets of four kinds: plain ASCII, French accents, emoji, and any UTF-8 up to 127 bytes.
enum class SecretKind { Ascii, Accents, Emoji, AnyBytes };
std::string randomSecret(std::mt19937 &rng, SecretKind kind);

// A pasted copy as other programs mangle it: curly quotes, no-break spaces, extra line breaks,
// "..." for "…".
std::string mangled(const std::string &cover, std::mt19937 &rng);

} // namespace vestrel::discreet::test
