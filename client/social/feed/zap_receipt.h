#pragma once
#include "client/nostr/event.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vestrel::social {

// A zap receipt (kind 9735) is checked as far as this program can alone: it must carry, in its
// `description` tag, the signed zap request (kind 9734) it answers, naming the same person (one
// `p`) and the same note (`e`) as the receipt, and asking for the amount its invoice is for. Whether
// the receipt was signed by the recipient's payment server cannot be checked without asking that
// server, so a receipt proves nothing about a payment: zaps are shown as counted, never ranked.
inline constexpr size_t kMaxZapRequestChars = 16 * 1024;

// The zap request the receipt answers, or nothing when the receipt does not hold together.
std::optional<nostr::Event> zapRequestOf(const nostr::Event &receipt);

// The amount of a BOLT-11 invoice in millisatoshis; nothing when it names none or is malformed.
std::optional<uint64_t> invoiceMillisats(const std::string &bolt11);

} // namespace vestrel::social
