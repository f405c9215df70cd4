// A text to a group of 63 other members: the rumor and its 64 wraps (one per member and the
// user's own copy) made, the line stored, and every wrap queued durably in the outbox (goal
// under 150 ms). The counters split the time between making the wraps and queuing them;
// publishing to the relays follows in the background and is not measured here.
#include "client/chat/chat_sender.h"
#include "client/chat/chat_store.h"
#include "client/common/crypto.h"
#include "client/groups/group_chat.h"
#include "client/groups/group_store.h"
#include "client/nostr/keys.h"
#include "client/relays/outbox.h"
#include "client/store/database.h"
#include "client/store/sealed_data.h"
#include "client/store/sealing.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

using namespace vestrel;

namespace {

// Queues the wraps as the real sender does first, and counts the time it took.
class QueueingSender final : public chat::ChatSender {
public:
    explicit QueueingSender(relays::Outbox &outbox) : m_outbox(outbox) {}
    QCoro::Task<int> send(std::vector<nostr::Event> wraps, std::string, bool durable) override
    {
        QElapsedTimer timer;
        timer.start();
        if (durable)
            m_outbox.enqueue(wraps);
        queuedNs += timer.nsecsElapsed();
        wrapsQueued += wraps.size();
        co_return 1;
    }
    int64_t queuedNs = 0;
    size_t wrapsQueued = 0;

private:
    relays::Outbox &m_outbox;
};

void BM_GroupText63(benchmark::State &state)
{
    QTemporaryDir dir;
    auto db = store::Database::openInFolder(dir.path());
    store::Sealing sealing;
    sealing.setDataKey(randomBytes32());
    store::SealedData data{*db, sealing};
    relays::Outbox outbox(*db, sealing);
    const Bytes32 secret = nostr::generateSecretKey();
    const std::string me = nostr::getPublicKey(secret);
    auto sender = std::make_shared<QueueingSender>(outbox);
    auto secretKey = [&secret] { return std::optional<Bytes32>(secret); };
    chat::ChatStore chat(chat::ChatDeps{data, sender, secretKey});
    groups::GroupStore groupStore(data, [&me] { return me; });
    groups::GroupChat groupChat(groups::GroupChatDeps{groupStore, chat, data, sender, secretKey});
    chat.setGroupHooks(&groupChat);
    QCoro::waitFor(chat.hydrate());
    groupStore.hydrate();
    std::vector<std::string> members;
    for (int i = 0; i < 63; ++i)
        members.push_back(nostr::getPublicKey(nostr::generateSecretKey()));
    const std::string key = groupChat.createGroup("Soixante-quatre", members);

    int64_t totalNs = 0;
    sender->queuedNs = 0;
    sender->wrapsQueued = 0;
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(chat.sendText(key, "Rendez-vous à dix heures devant la gare, tout le monde ?"));
        totalNs += timer.nsecsElapsed();
        ++n;
    }
    const double total = double(totalNs) / 1e6 / std::max(1, n);
    const double queued = double(sender->queuedNs) / 1e6 / std::max(1, n);
    state.counters["text_ms"] = total;
    state.counters["queue_ms"] = queued;
    state.counters["wrap_and_store_ms"] = total - queued;
    state.counters["wraps_per_text"] = double(sender->wrapsQueued) / std::max(1, n);
    chat.setGroupHooks(nullptr);
}

BENCHMARK(BM_GroupText63)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
