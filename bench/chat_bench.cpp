// The chat store at scale. Hydrate: 20 000 stored lines in 200 conversations loaded until the
// state is usable (goal under 250 ms). Intake: 2 000 incoming wraps, each arriving as its own
// event as the inbox subscription delivers them, opened, classified, applied and stored (goal at
// least 1 500 wraps a second, the loop never held more than 20 ms). A timer ticking every 2 ms
// measures the longest pause of the loop.
#include "client/chat/chat_sender.h"
#include "client/chat/chat_store.h"
#include "client/chat/wrap_intake.h"
#include "client/common/crypto.h"
#include "client/messaging/open_message.h"
#include "client/messaging/rumor_builder.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"
#include "client/store/database.h"
#include "client/store/records.h"
#include "client/store/sealed_data.h"
#include "client/store/sealing.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>

using namespace vestrel;

namespace {

constexpr int kLines = 20'000;
constexpr int kConversations = 200;
constexpr int kWraps = 2'000;

class NoSender final : public chat::ChatSender {
public:
    QCoro::Task<int> send(std::vector<nostr::Event>, std::string, bool) override { co_return 1; }
};

struct Profile {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db = store::Database::openInFolder(dir.path());
    store::Sealing sealing;
    store::SealedData data{*db, sealing};
    Bytes32 secret = nostr::generateSecretKey();
    std::string me = nostr::getPublicKey(secret);
    Profile() { sealing.setDataKey(randomBytes32()); }

    std::unique_ptr<chat::ChatStore> store()
    {
        return std::make_unique<chat::ChatStore>(chat::ChatDeps{
            data, std::make_shared<NoSender>(), [this] { return std::optional<Bytes32>(secret); }});
    }
};

std::string peerOf(int i)
{
    const std::string n = std::to_string(1000 + i % kConversations);
    return n + std::string(64 - n.size(), 'b');
}

std::vector<store::DirectMessageRecord> storedLines(const std::string &me)
{
    std::vector<store::DirectMessageRecord> out;
    out.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        store::DirectMessageRecord m;
        m.id = std::to_string(1'000'000 + i) + std::string(57, 'f');
        m.peer = peerOf(i);
        m.mine = i % 3 == 0;
        m.from = m.mine ? me : m.peer;
        m.to = m.mine ? m.peer : "";
        m.created_at = 1'700'000'000 + i;
        m.type = "text";
        m.text =
            "Message numéro " + std::to_string(i) + " : on se retrouve demain à la gare, vers dix heures ?";
        m.status = m.mine ? store::MessageStatus::Seen : store::MessageStatus::None;
        m.reacts = {{m.peer, "👍"}};
        m.viewed = true;
        out.push_back(std::move(m));
    }
    return out;
}

int64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The longest gap between two ticks of a 2 ms timer: in wall time (what the user feels, with
// whatever other processes of a busy machine take) and in the loop thread's own processor time
// (the work that held the loop).
struct Pauses {
    double maxMs = 0;
    double maxCpuMs = 0;
    void add(double ms, double cpuMs)
    {
        maxMs = std::max(maxMs, ms);
        maxCpuMs = std::max(maxCpuMs, cpuMs);
    }
    void add(const Pauses &o) { add(o.maxMs, o.maxCpuMs); }
};

Pauses loopPauses(const std::function<void()> &start, const std::function<bool()> &done)
{
    Pauses pauses;
    QElapsedTimer sinceTick;
    int64_t cpuAtTick = threadCpuNs();
    auto tick = [&] {
        const int64_t cpu = threadCpuNs();
        pauses.add(double(sinceTick.nsecsElapsed()) / 1e6, double(cpu - cpuAtTick) / 1e6);
        sinceTick.restart();
        cpuAtTick = cpu;
    };
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, tick);
    sinceTick.start();
    ticker.start();
    start();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    ticker.stop();
    tick();
    return pauses;
}

void BM_Hydrate(benchmark::State &state)
{
    Profile profile;
    QCoro::waitFor(profile.data.putMessages(storedLines(profile.me)));
    Pauses worst;
    double usableMs = 0;
    double usableSum = 0;
    for (auto _ : state) {
        auto chat = profile.store();
        size_t pushed = 0;
        chat->setOnPatch([&pushed](const nlohmann::ordered_json &patch) { pushed += patch.dump().size(); });
        bool loaded = false;
        auto run = [&]() -> QCoro::Task<> {
            co_await chat->hydrate();
            loaded = true;
        };
        QCoro::Task<> task;
        QElapsedTimer since;
        since.start();
        double usable = -1;
        const Pauses p = loopPauses([&] { task = run(); },
                                    [&] {
                                        if (usable < 0 && chat->hydrated())
                                            usable = double(since.nsecsElapsed()) / 1e6;
                                        return loaded;
                                    });
        worst.add(p);
        usableMs = std::max(usableMs, usable);
        usableSum += usable;
        if (chat->state()["threads"].size() != size_t(kConversations) || pushed == 0)
            state.SkipWithError("conversations missing");
    }
    // Until the store answers with every conversation; the time column also counts sending
    // the whole history to the page.
    state.counters["first_usable_ms_max"] = usableMs;
    state.counters["first_usable_ms_mean"] = usableSum / double(std::max<int64_t>(1, state.iterations()));
    state.counters["max_loop_gap_ms"] = worst.maxMs;
    state.counters["max_loop_cpu_ms"] = worst.maxCpuMs;
}

void BM_Intake(benchmark::State &state)
{
    Profile profile;
    // Wraps from 50 senders, as the relays deliver them.
    std::vector<nostr::Event> wraps;
    std::vector<Bytes32> senders;
    for (int i = 0; i < 50; ++i)
        senders.push_back(nostr::generateSecretKey());
    for (int i = 0; i < kWraps; ++i) {
        const Bytes32 &sender = senders[size_t(i) % senders.size()];
        const auto rumor = messaging::directRumor(
            sender, profile.me, messaging::TextPayload{"Salut, message " + std::to_string(i), 0}, true);
        wraps.push_back(nostr::wrapFor(rumor, sender, profile.me));
    }
    Pauses worst;
    for (auto _ : state) {
        state.PauseTiming();
        profile.db->directMessages().clear();
        auto chat = profile.store();
        QCoro::waitFor(chat->hydrate());
        state.ResumeTiming();
        chat::WrapIntake intake(
            [&profile] { return std::optional<Bytes32>(profile.secret); },
            [&chat](const messaging::UnwrappedMessage &m) { chat->absorbDm(m); },
            [&profile](const std::function<void()> &slice) { profile.db->transaction(slice); });
        QObject receiver;
        // Each wrap arrives as its own event, as relay frames do.
        const Pauses p = loopPauses(
            [&] {
                for (const auto &wrap : wraps)
                    QMetaObject::invokeMethod(
                        &receiver, [&intake, wrap] { intake.add(wrap); }, Qt::QueuedConnection);
            },
            [&] { return intake.idle() && profile.db->directMessages().count() == kWraps; });
        worst.add(p);
        state.PauseTiming();
        if (profile.db->directMessages().count() != kWraps)
            state.SkipWithError("lines missing");
        state.ResumeTiming();
    }
    state.counters["wraps_per_s"] =
        benchmark::Counter(double(state.iterations()) * kWraps, benchmark::Counter::kIsRate);
    state.counters["max_loop_gap_ms"] = worst.maxMs;
    state.counters["max_loop_cpu_ms"] = worst.maxCpuMs;
}

} // namespace

BENCHMARK(BM_Hydrate)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Intake)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
