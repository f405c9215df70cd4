#pragma once
#include "client/nostr/event.h"

#include <QCoro/QCoroTask>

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
};

} // namespace vestrel::chat
