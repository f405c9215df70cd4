#pragma once

namespace vestrel::bridge {
class BridgeRouter;
class StateFeed;
} // namespace vestrel::bridge

namespace vestrel::social {

class SocialCore;

// Registers what the page reaches of people: the follow, mute and profile operations of
// `useApp`, the `people` helpers (display names, identicon addresses, people on screen, search,
// close people, topic packs) and the status store (`status`), whose changes go out through
// `statusFeed`.
void registerSocialOperations(bridge::BridgeRouter &router, SocialCore &social,
                              bridge::StateFeed &statusFeed);

} // namespace vestrel::social
