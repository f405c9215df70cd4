/*
 * Reads the amount of a Lightning BOLT11 invoice from its human-readable part, and checks a zap
 * receipt against the zap request carried in its "description" tag. `zapRequestOf` verifies the
 * signatures of both events. Both must name the same single recipient and the same note, if any.
 * When the request states an amount, `invoiceMillisats` must read exactly that many millisatoshis
 * from the receipt's invoice.
 */
#include "client/social/feed/zap_receipt.h"

#include "client/nostr/kinds.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <vector>

namespace vestrel::social {

namespace {

std::vector<std::string> tagValues(const nostr::Event &event, const std::string &name)
{
    std::vector<std::string> values;
    // Collects the second entry of each tag with this name; tags with fewer than two entries are
    // skipped.
    for (const auto &tag : event.tags)
        if (tag.size() >= 2 && tag[0] == name)
            values.push_back(tag[1]);
    return values;
}

} // namespace

std::optional<uint64_t> invoiceMillisats(const std::string &bolt11)
{
    std::string text = bolt11;
    // Bech32 text is case-insensitive, so it is lower-cased before parsing.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    // The human-readable part ends at the last '1', since the bech32 data alphabet has no '1'; it
    // is read between "ln" and that separator.
    const size_t separator = text.rfind('1');
    if (text.rfind("ln", 0) != 0 || separator == std::string::npos)
        return std::nullopt;
    const std::string hrp = text.substr(2, separator - 2);
    size_t i = 0;
    while (i < hrp.size() && std::isalpha(static_cast<unsigned char>(hrp[i])))
        ++i;
    const std::string currency = hrp.substr(0, i);
    if (currency != "bc" && currency != "tb" && currency != "bcrt" && currency != "tbs")
        return std::nullopt;
    const std::string rest = hrp.substr(i);
    // An invoice with no amount, or an overlong one, yields nothing.
    if (rest.empty() || rest.size() > 20)
        return std::nullopt;
    size_t digits = 0;
    while (digits < rest.size() && std::isdigit(static_cast<unsigned char>(rest[digits])))
        ++digits;
    // Digits, then at most one multiplier letter, with no leading zero. At most 19 digits keeps
    // `stoull` within range.
    if (digits == 0 || digits > 19 || digits + 1 < rest.size() || rest[0] == '0')
        return std::nullopt;
    const unsigned long long amount = std::stoull(rest.substr(0, digits));
    // Millisatoshis per unit: a bitcoin is 10^11 of them.
    uint64_t perUnit = 100'000'000'000ULL;
    bool pico = false;
    // "lnbc2500u1…": currency "bc", amount 2500, 'u' gives 100,000 per unit, so 250,000,000
    // millisatoshis.
    if (digits < rest.size()) {
        switch (rest[digits]) {
        case 'm':
            perUnit = 100'000'000ULL;
            break;
        case 'u':
            perUnit = 100'000ULL;
            break;
        case 'n':
            perUnit = 100ULL;
            break;
        case 'p':
            pico = true;
            break;
        default:
            return std::nullopt;
        }
    }
    if (pico)
        return amount % 10 == 0 ? std::optional<uint64_t>(amount / 10) : std::nullopt;
    // Refuses amounts whose product would overflow 64 bits.
    if (amount > std::numeric_limits<uint64_t>::max() / perUnit)
        return std::nullopt;
    return amount * perUnit;
}

std::optional<nostr::Event> zapRequestOf(const nostr::Event &receipt)
{
    if (receipt.kind != nostr::Kind::ZAP_RECEIPT || !nostr::verifyEvent(receipt))
        return std::nullopt;
    const auto description = receipt.tagValue("description");
    // The description's length is capped before it is parsed as JSON.
    if (!description || description->size() > kMaxZapRequestChars)
        return std::nullopt;
    std::optional<nostr::Event> request = nostr::eventFromJsonText(*description);
    if (!request || request->kind != nostr::Kind::ZAP_REQUEST || request->sig.empty() ||
        !nostr::verifyEvent(*request))
        return std::nullopt;
    // One recipient, the receipt's; the note zapped, if any, the receipt's too.
    const auto asked = tagValues(*request, "p");
    const auto paid = tagValues(receipt, "p");
    // Exactly one "p" tag on each side, with the same value.
    if (asked.size() != 1 || paid.size() != 1 || asked[0] != paid[0])
        return std::nullopt;
    const auto askedNote = tagValues(*request, "e");
    const auto paidNote = tagValues(receipt, "e");
    // At most one "e" tag on each side, and the lists must be equal; two empty lists match.
    if (askedNote.size() > 1 || paidNote.size() > 1 || askedNote != paidNote)
        return std::nullopt;
    if (const auto amount = request->tagValue("amount")) {
        const auto bolt11 = receipt.tagValue("bolt11");
        const auto invoiced = bolt11 ? invoiceMillisats(*bolt11) : std::nullopt;
        // Compared as decimal text, so an amount tag of "1000" matches 1000 millisatoshis but
        // "01000" does not.
        if (!invoiced || std::to_string(*invoiced) != *amount)
            return std::nullopt;
    }
    return request;
}

} // namespace vestrel::social
