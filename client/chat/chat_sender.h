#pragma once
#include "client/nostr/event.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <string>
#include <vector>

namespace vestrel::chat {

// Where the wraps of one private payload go: the outbox first when they must not be lost, then
// the inbox relays of the recipient and of the user, all wraps at once.
class ChatSender {
public:
    virtual ~ChatSender() = default;
    // Queues the wraps when `durable`, publishes them in parallel and returns the number of
    // relays that accepted the first (the peer's). Never throws; 0 on any failure.
    virtual QCoro::Task<int> send(std::vector<nostr::Event> wraps, std::string peer, bool durable) = 0;
    // Queues wraps in the outbox at once, in the caller's transaction when there is one (a later
    // send of the same wraps queues them again, which changes nothing). Senders without an outbox
    // queue nothing.
    virtual void queue(const std::vector<nostr::Event> &wraps) { (void)wraps; }
    // Told of every queued wrap that a later delivery of the outbox got accepted; returns the
    // function that stops the telling. Senders without an outbox never tell.
    virtual std::function<void()> onDelivered(std::function<void(const nostr::Event &wrap)> listener)
    {
        (void)listener;
        return [] {};
    }
};

} // namespace vestrel::chat
