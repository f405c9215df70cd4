#pragma once

namespace vestrel::bridge {
class BridgeRouter;
}

namespace vestrel::social {

class FeedStore;

// The feed operations of `useApp`: reloadFeed, setSort, setWeights, setSearch, openPerson,
// closePerson, openThread, closeThread, setThreadParent, markFeedSeen, publishNote, replyTo,
// repost, react and deleteNote.
void registerFeedOperations(bridge::BridgeRouter &router, FeedStore &feed);

} // namespace vestrel::social
