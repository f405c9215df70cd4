#include "client/chat/relay_sender.h"

#include "client/chat/rumor_keeper.h"
#include "client/relays/publisher.h"

namespace vestrel::chat {

RelaySender::RelaySender(relays::Publisher &publisher, std::shared_ptr<RumorKeeper> keeper)
    : m_publisher(publisher), m_keeper(std::move(keeper))
{}

void RelaySender::queue(const std::vector<nostr::Event> &wraps)
{
    m_publisher.queue(wraps);
}

std::function<void()> RelaySender::onDelivered(std::function<void(const nostr::Event &wrap)> listener)
{
    return m_publisher.onDelivered(std::move(listener));
}

QCoro::Task<int> RelaySender::send(std::vector<nostr::Event> wraps, std::string peer, bool durable)
{
    const auto self = shared_from_this();
    try {
        if (durable)
            m_publisher.queue(wraps);
        // Each wrap goes to the inbox relays of its own recipient (its `p` tag): in a group, every
        // member's list is looked up, not only the first one's.
        std::vector<std::string> recipients{peer};
        for (const auto &wrap : wraps)
            if (auto p = wrap.tagValue("p"))
                recipients.push_back(*p);
        co_await m_publisher.inboxRouting().lookUp(std::move(recipients));
        // QCoro tasks run up to their first wait when made: every wrap is on its way before
        // the first answer is awaited.
        std::vector<QCoro::Task<int>> sending;
        for (const auto &wrap : wraps)
            sending.push_back(durable ? m_publisher.sendFromOutbox(wrap) : m_publisher.send(wrap));
        int first = 0;
        for (size_t i = 0; i < sending.size(); ++i) {
            const int accepted = co_await std::move(sending[i]);
            if (i == 0)
                first = accepted;
            if (accepted > 0 && durable && m_keeper)
                m_keeper->forget(wraps[i].id);
        }
        co_return first;
    } catch (const std::exception &) {
        co_return 0;
    }
}

} // namespace vestrel::chat
