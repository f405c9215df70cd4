/*
 * Gives each outgoing payload alternative its type word, splits read receipts into batches, and
 * counts UTF-8 code points strictly. payloadType dispatches with std::visit over an overload set,
 * so an alternative without a lambda does not compile. codePointCount rejects any malformed input,
 * unlike the lenient decoder used for blank text.
 */
#include "client/messaging/payload.h"

namespace vestrel::messaging {
namespace {

// Inheriting every lambda and pulling in all their call operators makes one object overload on the
// payload type.
template <class... F> struct Overloaded : F... {
    using F::operator()...;
};

} // namespace

std::string_view payloadType(const OutgoingPayload &payload)
{
    // Reactions answer "react" here, while MessageType's word is "reaction".
    return std::visit(Overloaded{
                          [](const TextPayload &) { return std::string_view("text"); },
                          [](const EffectPayload &) { return std::string_view("effect"); },
                          [](const SeenPayload &) { return std::string_view("seen"); },
                          [](const TypingPayload &) { return std::string_view("typing"); },
                          [](const ReactPayload &) { return std::string_view("react"); },
                          [](const DeletePayload &) { return std::string_view("delete"); },
                          [](const InlineFilePayload &) { return std::string_view("inline-file"); },
                          [](const InlinePartPayload &) { return std::string_view("inline-part"); },
                          [](const FilePayload &) { return std::string_view("file"); },
                          [](const CallOfferPayload &) { return std::string_view("call-offer"); },
                          [](const CallAnswerPayload &) { return std::string_view("call-answer"); },
                          [](const CallIcePayload &) { return std::string_view("call-ice"); },
                          [](const CallEndPayload &) { return std::string_view("call-end"); },
                          [](const RelayOfferPayload &) { return std::string_view("relay-offer"); },
                          [](const GroupControlPayload &) { return std::string_view("group-control"); },
                      },
                      payload);
}

std::vector<SeenPayload> seenPayloads(const std::vector<std::string> &ids)
{
    std::vector<SeenPayload> out;
    // For example, 85 ids give the batches [0,40), [40,80) and [80,85), and no ids give an empty
    // vector.
    for (size_t at = 0; at < ids.size(); at += SEEN_MAX_IDS) {
        const size_t end = std::min(ids.size(), at + SEEN_MAX_IDS);
        out.push_back(SeenPayload{{ids.begin() + long(at), ids.begin() + long(end)}});
    }
    return out;
}

std::optional<size_t> codePointCount(std::string_view utf8)
{
    size_t count = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        size_t len = 0;
        uint32_t cp = 0;
        // The lead byte fixes the length and the bits it contributes. A continuation byte, or 0xF8
        // and above, in lead position fails.
        if (c < 0x80) {
            len = 1;
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return std::nullopt;
        }
        // A sequence cut off by the end of the text fails instead of reading past it.
        if (i + len > utf8.size())
            return std::nullopt;
        for (size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // minimum is indexed by length. For example, C0 80 decodes to 0, which is below 0x80 for
        // two bytes, so it fails, and F4 90 80 80 decodes to 0x110000, which is past the limit.
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        i += len;
        ++count;
    }
    return count;
}

} // namespace vestrel::messaging
