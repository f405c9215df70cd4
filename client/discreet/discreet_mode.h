#pragma once
#include "client/discreet/hide.h"
#include "client/discreet/keys.h"
#include "client/discreet/scan.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::discreet {

// Discreet mode for the rest of the core: hiding, revealing and scanning run on a worker thread
// (scrypt and long parses must not hold the event loop), with the session's cache of derived
// keys. Nothing is stored.
//
// Coroutines: the work and the cache it uses are shared with the worker, and nothing of this
// object is touched after a resume, so an instance may go while a call is under way.
//
// In a one-to-one conversation the key is the conversation key with the peer
// (nostr::nip44::getConversationKey of the account's secret key and the peer's public key):
//   sending:   hide(text, *Key::fromBinary(conversationKey), language, std::nullopt) gives the
//              cover text to send as a plain text message (language "fr" for a French interface,
//              else "en"; the style is chosen by length); "discret:too-long" is the one
//              failure the view names apart;
//   showing:   scan(the conversation's text messages in order as ScanMessage {id, author, text,
//              createdAt}, conversationKey) gives the finds, each with the ids of the messages
//              it spans (the last one is where the secret is shown), ordered by that message.
class DiscreetMode {
public:
    DiscreetMode();

    // Throws UserError("discret:too-long"); `style` empty: chat when it takes at most 6 sentences.
    QCoro::Task<std::string> hide(std::string secret, Key key, Language language, std::optional<Style> style);
    // Never throws.
    QCoro::Task<std::optional<std::string>> reveal(std::string text, Key key);
    // Never throws; no finds for a key shorter than 16 bytes.
    QCoro::Task<std::vector<Find>> scan(std::vector<ScanMessage> messages, Bytes conversationKey);

    // Drops the derived keys (the account was locked).
    void forgetKeys();

private:
    std::shared_ptr<KeyCache> m_cache;
};

} // namespace vestrel::discreet
