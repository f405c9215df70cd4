#pragma once

namespace vestrel::bridge {
class BridgeRouter;
}

namespace vestrel::groups {

class GroupChat;
class GroupStore;

// The group operations on the bridge (`groups.*` and the group operations of `useChat`). The
// state of `groups` goes out through the store's change callback, set by the caller.
void registerGroupOperations(bridge::BridgeRouter &router, GroupStore &groups, GroupChat &chat);

} // namespace vestrel::groups
