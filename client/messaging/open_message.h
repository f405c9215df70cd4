#pragma once
#include "client/common/bytes.h"
#include "client/messaging/classify.h"
#include "client/nostr/event.h"

#include <optional>
#include <string>
#include <string_view>

namespace vestrel::messaging {

// A private message taken out of its gift wrap and classified.
struct UnwrappedMessage {
    nostr::Event rumor;
    MessageClass cls;
    std::string peer;     // conversation key
    bool mine = false;    // written by the own key (on this or another device)
    bool vestrel = false; // the rumor carries the client tag: the author runs this client
    std::string wrapId;   // id of the gift wrap it came in
};

// Classifies an already unwrapped rumor for the owner of `ownPubkey`; nothing for rumors that
// are dropped ("unknown", "ignored").
std::optional<UnwrappedMessage> readMessage(nostr::Event rumor, std::string_view ownPubkey,
                                            std::string wrapId);

// Opens a gift wrap addressed to the owner of `ownSecretKey` and classifies its rumor; nothing
// for a wrap that cannot be opened, is forged or not meant for us, or whose rumor is dropped.
std::optional<UnwrappedMessage> openMessage(const nostr::Event &wrap, const Bytes32 &ownSecretKey);

// {"cls","peer","mine","vestrel","rumor"}, the command-line and bridge form.
nlohmann::ordered_json unwrappedMessageToJson(const UnwrappedMessage &message);

} // namespace vestrel::messaging
