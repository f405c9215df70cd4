/*
 * Normalises key lists into the follow list that may be kept, and builds and reads the list
 * events. Every key goes through lowerHexKey first, so all later comparisons see lower-case 64-hex
 * text. The private list is a JSON array of ["p", key] pairs, encrypted with a NIP-44 conversation
 * key made from one's own secret key and one's own public key, so only the owner can read it.
 * readPrivateList reverses this and skips bad pairs one by one. listedKeys reads plain `p` tags
 * from any list, up to a cap.
 */
#include "client/social/follow_list.h"

#include "client/common/hex.h"
#include "client/common/json_input.h"
#include "client/nostr/keys.h"
#include "client/nostr/nip44.h"

#include <nlohmann/json.hpp>

#include <unordered_set>

namespace vestrel::social {

const ExclusionSet &defaultExclusionSet()
{
    // Built once, on the first call (a function-local static, so C++11 gives it one thread-safe
    // initialisation). Each secret is 31 zero bytes followed by n, which is the scalar n.
    static const ExclusionSet keys = [] {
        ExclusionSet made;
        for (uint8_t n = 1; n <= 8; ++n) {
            Bytes32 secret{};
            secret[31] = n;
            made.insert(nostr::getPublicKey(secret));
        }
        return made;
    }();
    return keys;
}

std::optional<std::string> lowerHexKey(std::string_view text)
{
    if (text.size() != 64)
        return std::nullopt;
    std::string key(text);
    // Only A to F are lowered. Any other character passes through unchanged and makes isHex64
    // reject the key, so a "G" or a space anywhere yields nothing.
    for (char &c : key) {
        if (c >= 'A' && c <= 'F')
            c = char(c - 'A' + 'a');
    }
    return isHex64(key) ? std::optional<std::string>(key) : std::nullopt;
}

std::vector<std::string> cleanFollows(const std::vector<std::string> &keys, const ExclusionSet &excluded,
                                      std::string_view self)
{
    std::vector<std::string> clean;
    std::unordered_set<std::string> seen;
    for (const std::string &text : keys) {
        const std::optional<std::string> key = lowerHexKey(text);
        // seen.insert runs last, so a key dropped as self or as excluded is never recorded. A
        // duplicate keeps the position of its first occurrence: ["AB…", "ab…"] gives a single key
        // at index 0.
        if (!key || *key == self || excluded.count(*key) || !seen.insert(*key).second)
            continue;
        clean.push_back(*key);
    }
    return clean;
}

nostr::EventTemplate privateListTemplate(const std::vector<std::string> &follows, const Bytes32 &secretKey,
                                         const std::string &ownPubkey, int64_t createdAt)
{
    nlohmann::json pairs = nlohmann::json::array();
    for (const std::string &key : follows)
        pairs.push_back({"p", key});
    // The key pair is one's own secret with one's own public key: the list is encrypted to
    // oneself.
    Wiped<Bytes32> conversation(nostr::nip44::getConversationKey(secretKey, ownPubkey));
    nostr::EventTemplate list;
    list.kind = nostr::Kind::FOLLOW_SET;
    list.tags = {{"d", kPrivateFollowsId}};
    list.content = nostr::nip44::encrypt(pairs.dump(), *conversation);
    list.created_at = createdAt;
    return list;
}

std::optional<std::vector<std::string>>
readPrivateList(const std::string &content, const Bytes32 &conversationKey, const ExclusionSet &excluded)
{
    std::string plain;
    try {
        // Any exception from decryption, such as a malformed payload or the wrong key, becomes
        // nothing instead of propagating.
        plain = nostr::nip44::decrypt(content, conversationKey);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    const nlohmann::json pairs = parseOutsideJson(plain);
    if (pairs.is_discarded() || !pairs.is_array())
        return std::nullopt;
    std::vector<std::string> keys;
    for (const auto &pair : pairs) {
        // Malformed entries are skipped individually, so one bad pair does not discard the rest of
        // the list.
        if (!pair.is_array() || pair.size() != 2 || pair[0] != "p" || !pair[1].is_string())
            continue;
        if (auto key = lowerHexKey(pair[1].get<std::string>()); key && !excluded.count(*key))
            keys.push_back(*key);
    }
    return keys;
}

nostr::EventTemplate emptyContactListTemplate(int64_t createdAt)
{
    nostr::EventTemplate list;
    list.kind = nostr::Kind::CONTACT_LIST;
    list.created_at = createdAt;
    return list;
}

std::vector<std::string> listedKeys(const nostr::Event &event, size_t cap)
{
    std::vector<std::string> keys;
    for (const nostr::Tag &tag : event.tags) {
        // The cap counts accepted keys, not tags. Non-`p` tags and invalid keys do not use it up,
        // and the loop keeps reading until `cap` keys are collected.
        if (keys.size() >= cap)
            break;
        if (tag.size() >= 2 && tag[0] == "p") {
            if (auto key = lowerHexKey(tag[1]))
                keys.push_back(*key);
        }
    }
    return keys;
}

} // namespace vestrel::social
