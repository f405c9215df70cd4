// The arriving-wrap path of a whole profile: a relay on 127.0.0.1 (played by a script, so that
// the moment each wrap leaves for the pool is known) sends 2 000 gift wraps on the subscription
// that asks for the user's wraps, and each is timed until its line appears in the `useChat`
// state the page receives. Two paces: a steady flow (5 wraps every 10 ms) and one burst (all at
// once, a client coming back online). Counters: median and 99th percentile of that latency, and
// the longest pause of the event loop (a timer ticking every 2 ms), in wall and in thread time.
// Goal: no pause over 20 ms.
#include "client/app/app_store.h"
#include "client/app/profile_core.h"
#include "client/bridge/bridge_router.h"
#include "client/chat/chat_store.h"
#include "client/messaging/rumor_builder.h"
#include "client/nostr/gift_wrap.h"
#include "client/nostr/keys.h"
#include "support/scripted_relay.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>

using namespace vestrel;
using Json = nlohmann::json;

namespace {

constexpr int kWraps = 2'000;
constexpr int kSenders = 50;
constexpr int kTickMs = 10;

int64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void spin(const std::function<bool()> &done, int limitMs)
{
    QElapsedTimer since;
    since.start();
    while (!done() && since.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The relay: stored events end at once, publications are taken, and the subscription asking for
// the user's gift wraps is remembered (the newest one) so that the bench can feed it.
struct Relay {
    QWebSocket *client = nullptr;
    std::string subscription;
    std::string self;
    test::ScriptedRelay server{[this](QWebSocket &socket, const QString &text) { answer(socket, text); }};

    void answer(QWebSocket &socket, const QString &text)
    {
        const Json frame = Json::parse(text.toStdString(), nullptr, false);
        if (!frame.is_array() || frame.empty() || !frame[0].is_string())
            return;
        const std::string type = frame[0];
        if (type == "EVENT" && frame.size() > 1) {
            socket.sendTextMessage(QString::fromStdString(
                Json::array({"OK", frame[1].value("id", std::string()), true, ""}).dump()));
        } else if (type == "REQ" && frame.size() > 2) {
            const std::string id = frame[1];
            for (size_t i = 2; i < frame.size(); ++i) {
                const Json &filter = frame[i];
                const Json kinds = filter.value("kinds", Json::array());
                const Json p = filter.value("#p", Json::array());
                if (std::find(kinds.begin(), kinds.end(), 1059) != kinds.end() &&
                    std::find(p.begin(), p.end(), self) != p.end()) {
                    client = &socket;
                    subscription = id;
                }
            }
            socket.sendTextMessage(QString::fromStdString(Json::array({"EOSE", id}).dump()));
        }
    }
};

struct Latencies {
    std::vector<double> ms;
    double at(double q)
    {
        std::sort(ms.begin(), ms.end());
        if (ms.empty())
            return -1;
        return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))];
    }
};

void BM_WrapToChatLine(benchmark::State &state)
{
    const int perTick = int(state.range(0));
    Relay relay;
    QTemporaryDir dir;
    app::AccountOptions options;
    options.dataFolder = dir.path();
    options.relays = {relay.server.url()};
    auto core = std::make_unique<app::ProfileCore>(options);
    QCoro::waitFor(core->app().boot());
    QCoro::waitFor(core->app().completeOnboarding({"actu"}, "246810", "135790"));
    relay.self = core->app().state()["pubkey"].get<std::string>();
    // Settled in the application: the conversations loaded and the subscriptions made (again).
    spin([&] { return core->chat().hydrated() && !relay.subscription.empty(); }, 20'000);
    spin([] { return false; }, 3'000);
    if (relay.subscription.empty()) {
        state.SkipWithError("no subscription asked for the user's wraps");
        return;
    }

    std::vector<Bytes32> senders;
    for (int i = 0; i < kSenders; ++i)
        senders.push_back(nostr::generateSecretKey());

    // Rumor id → when its wrap left for the pool; filled in when its line shows.
    std::map<std::string, int64_t> sentAt;
    Latencies latencies;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&core->router(), &bridge::BridgeRouter::pushed, [&](const QString &text) {
        const int64_t now = clock.nsecsElapsed();
        const Json push = Json::parse(text.toStdString(), nullptr, false);
        if (push.value("store", std::string()) != "useChat")
            return;
        const auto seen = [&](const Json &line) {
            if (!line.is_object() || !line.contains("id") || !line["id"].is_string())
                return;
            const auto it = sentAt.find(line["id"].get<std::string>());
            if (it == sentAt.end())
                return;
            latencies.ms.push_back(double(now - it->second) / 1e6);
            sentAt.erase(it);
        };
        for (const Json &op : push.value("patch", Json::array())) {
            const Json value = op.value("value", Json());
            if (value.is_array()) {
                for (const Json &line : value)
                    seen(line);
            } else {
                seen(value);
            }
        }
    });

    double maxGapMs = 0;
    double maxCpuMs = 0;
    size_t shown = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::pair<std::string, std::string>> frames; // rumor id, EVENT frame
        for (int i = 0; i < kWraps; ++i) {
            const Bytes32 &sender = senders[size_t(i) % senders.size()];
            const auto rumor = messaging::directRumor(
                sender, relay.self, messaging::TextPayload{"Salut, message " + std::to_string(i), 0}, true);
            const nostr::Event wrap = nostr::wrapFor(rumor, sender, relay.self);
            frames.emplace_back(
                rumor.id,
                Json::array({"EVENT", relay.subscription, Json::parse(nostr::eventToJsonText(wrap))}).dump());
        }
        latencies.ms.clear();
        state.ResumeTiming();

        QElapsedTimer sinceTick;
        int64_t cpuAtTick = threadCpuNs();
        const auto tick = [&] {
            const int64_t cpu = threadCpuNs();
            maxGapMs = std::max(maxGapMs, double(sinceTick.nsecsElapsed()) / 1e6);
            maxCpuMs = std::max(maxCpuMs, double(cpu - cpuAtTick) / 1e6);
            sinceTick.restart();
            cpuAtTick = cpu;
        };
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, tick);
        size_t next = 0;
        QTimer feeder;
        feeder.setInterval(kTickMs);
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            for (int n = 0; n < perTick && next < frames.size(); ++n, ++next) {
                sentAt[frames[next].first] = clock.nsecsElapsed();
                relay.client->sendTextMessage(QString::fromStdString(frames[next].second));
            }
            if (next == frames.size())
                feeder.stop();
        });
        sinceTick.start();
        ticker.start();
        feeder.start();
        spin([&] { return next == frames.size() && sentAt.empty(); }, 120'000);
        ticker.stop();
        feeder.stop();
        tick();
        shown += latencies.ms.size();
        if (!sentAt.empty())
            state.SkipWithError("some wraps never reached the chat");
        sentAt.clear();
    }
    state.counters["median_ms"] = latencies.at(0.5);
    state.counters["p99_ms"] = latencies.at(0.99);
    state.counters["max_loop_gap_ms"] = maxGapMs;
    state.counters["max_loop_cpu_ms"] = maxCpuMs;
    state.counters["lines"] = double(shown);
    QCoro::waitFor(core->account().settle(10'000));
    core.reset();
    spin([] { return false; }, 300);
}

} // namespace

BENCHMARK(BM_WrapToChatLine)->Arg(5)->Arg(kWraps)->Iterations(1)->Unit(benchmark::kMillisecond);
