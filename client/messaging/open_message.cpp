/*
 * Turns a gift wrap, or an already opened rumor, into an UnwrappedMessage. openMessage opens the
 * wrap with the own secret key, derives the own public key, and passes the rumor to readMessage.
 * readMessage classifies it, drops unknown and ignored types, and fills in ownership, the
 * client-tag flag and the conversation key.
 */
#include "client/messaging/open_message.h"

#include "client/messaging/conversation.h"
#include "client/messaging/rumor_builder.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"

namespace vestrel::messaging {

std::optional<UnwrappedMessage> readMessage(nostr::Event rumor, std::string_view ownPubkey,
                                            std::string wrapId)
{
    MessageClass cls = classifyRumor(rumor);
    // Classifying first means a dropped rumor costs no further work.
    if (cls.dropped())
        return std::nullopt;
    UnwrappedMessage message;
    message.mine = rumor.pubkey == ownPubkey;
    message.vestrel = rumor.hasTag(CLIENT_TAG_NAME, CLIENT_TAG_VALUE);
    // mine, vestrel and peer all read the rumor, so they must be set before it is moved into the
    // message below.
    message.peer = conversationKey(rumor, ownPubkey);
    message.cls = std::move(cls);
    message.rumor = std::move(rumor);
    message.wrapId = std::move(wrapId);
    return message;
}

std::optional<UnwrappedMessage> openMessage(const nostr::Event &wrap, const Bytes32 &ownSecretKey)
{
    auto rumor = nostr::openWrap(wrap, ownSecretKey);
    if (!rumor)
        return std::nullopt;
    // The wrap's id, not the rumor's, is recorded, tying the message to the wrap it came in.
    return readMessage(std::move(*rumor), nostr::getPublicKey(ownSecretKey), wrap.id);
}

nlohmann::ordered_json unwrappedMessageToJson(const UnwrappedMessage &message)
{
    nlohmann::ordered_json j;
    j["cls"] = messageClassToJson(message.cls);
    j["peer"] = message.peer;
    j["mine"] = message.mine;
    j["vestrel"] = message.vestrel;
    j["rumor"] = nostr::eventToJson(message.rumor);
    // An empty wrapId leaves the key out.
    if (!message.wrapId.empty())
        j["wrapId"] = message.wrapId;
    return j;
}

} // namespace vestrel::messaging
