#pragma once

namespace vestrel::bridge {
class BridgeRouter;
}

namespace vestrel::chat {

class ChatStore;

// The chat store's operations on the bridge (`useChat.*`) and its state pushes. A `key` is a
// conversation key given as 64 hex characters or as an npub; anything else is refused.
void registerChatOperations(bridge::BridgeRouter &router, ChatStore &chat);

} // namespace vestrel::chat
