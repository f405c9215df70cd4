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
// For a conversation (with the conversation key of getConversationKey):
//   hide(text, Key::fromBinary(conversationKey), language, chooseStyle) → the cover text to send;
//   scan(messages, conversationKey) → the finds to show in place of their messages.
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
