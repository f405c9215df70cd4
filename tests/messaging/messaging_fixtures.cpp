/*
 * Builds the fixed keys and token values shared by the messaging tests. Each person's secret key
 * comes from secretOf, and each public key is derived from that secret, so the same inputs give
 * the same keys on every run. expand rewrites "@X" tokens in table text through fixtureValue.
 * rumorFrom uses expand to turn a row's JSON tags into a hashed, unsigned event.
 */
#include "messaging_fixtures.h"

#include "client/common/hex.h"
#include "client/nostr/keys.h"

#include <map>
#include <regex>

namespace vestrel::test {
namespace {

Bytes32 secretOf(uint8_t last)
{
    // The secret keys differ only in the last byte; the rest is fixed, so every key is distinct
    // and reproducible.
    Bytes32 sec{};
    sec[0] = 0x11;
    sec[31] = last;
    return sec;
}

} // namespace

Bytes32 aliceSec()
{
    return secretOf(1);
}
Bytes32 bobSec()
{
    return secretOf(2);
}
Bytes32 carolSec()
{
    return secretOf(3);
}
std::string alicePub()
{
    return nostr::getPublicKey(aliceSec());
}
std::string bobPub()
{
    return nostr::getPublicKey(bobSec());
}
std::string carolPub()
{
    return nostr::getPublicKey(carolSec());
}

std::string fixtureValue(const std::string &token)
{
    // Built once, on the first call. at() throws std::out_of_range for a token not listed, so a
    // mistyped token fails the test instead of expanding to nothing. E2 differs from E1 only in
    // its last character.
    static const std::map<std::string, std::string> values = {
        {"A", alicePub()},
        {"B", bobPub()},
        {"C", carolPub()},
        {"E1", std::string(64, 'e')},
        {"E2", std::string(63, 'e') + "2"},
        {"F", std::string(64, 'f')},
        {"K", std::string(64, 'c')},
        {"G", std::string(32, 'a')},
    };
    return values.at(token);
}

std::string expand(const std::string &text)
{
    // A token is "@", one capital letter and at most one digit. "@E1" matches as E1, but "@E12"
    // matches E1 and leaves "2" behind, and "@SORTED" would match only "@S".
    static const std::regex token("@([A-Z][0-9]?)");
    std::string out;
    auto it = std::sregex_iterator(text.begin(), text.end(), token);
    size_t last = 0;
    for (; it != std::sregex_iterator(); ++it) {
        // Copies the text between the previous match and this one, then the token's value. For
        // ["p","@A"] the output is ["p"," followed by Alice's key and "].
        out.append(text, last, size_t(it->position()) - last);
        out += fixtureValue((*it)[1]);
        last = size_t(it->position() + it->length());
    }
    out.append(text, last, std::string::npos);
    return out;
}

nostr::Event rumorFrom(const std::string &author, int kind, const std::string &tagsJson,
                       const std::string &content)
{
    nostr::Event e;
    e.pubkey = author;
    // A fixed timestamp keeps the event hash, and so the id, the same on every run.
    e.created_at = 1'700'000'000;
    e.kind = kind;
    e.tags = nlohmann::json::parse(expand(tagsJson)).get<nostr::Tags>();
    e.content = content;
    // The id is computed after all other fields are set, since any field change alters the hash;
    // no signature is added.
    e.id = nostr::getEventHash(e);
    return e;
}

} // namespace vestrel::test
