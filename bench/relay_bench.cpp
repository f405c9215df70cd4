// Delivery of stored events through RelayHub.subscribe from loopback test relays, compared with
// the cost of verifying the same events. Needs node and tests/fixtures/relay's npm packages.
//
//   relay_bench                          all figures
//   BM_HubSubscribe/1 vs /2              the second relay sends the same events again: the CPU
//                                        difference divided by the event count is the cost of
//                                        one duplicate.
#include "client/common/clock.h"
#include "client/nostr/event.h"
#include "client/nostr/keys.h"
#include "client/relays/relay_hub.h"

// The fixture helper lives with the tests; the benchmark builds it in directly.
#include "../tests/support/relay_fixture.cpp"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThreadPool>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

using namespace vestrel;
using namespace vestrel::nostr;
using namespace vestrel::relays;

namespace {

constexpr int kEvents = 20000;
constexpr int kKind = 4242;

const std::vector<Event> &storedEvents()
{
    static const std::vector<Event> events = [] {
        std::vector<Event> out;
        const Bytes32 key = generateSecretKey();
        out.reserve(kEvents);
        for (int i = 0; i < kEvents; ++i) {
            EventTemplate t;
            t.kind = kKind;
            t.content = "stored note number " + std::to_string(i) + " with a little text to carry";
            t.tags = {{"t", "bench"}};
            t.created_at = 1'700'000'000 + i;
            out.push_back(finalizeEvent(t, key));
        }
        return out;
    }();
    return events;
}

struct Relays {
    test::RelayFixture a, b;
    bool ok = false;
    Relays()
    {
        if (!a.start() || !b.start())
            return;
        nlohmann::ordered_json all = nlohmann::ordered_json::array();
        for (const auto &e : storedEvents())
            all.push_back(eventToJson(e));
        const QByteArray body = QByteArray::fromStdString(all.dump());
        ok = a.load(body) && b.load(body);
    }
};

Relays &benchRelays()
{
    static Relays r;
    return r;
}

void BM_VerifyEvent(benchmark::State &state)
{
    const auto &events = storedEvents();
    size_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Event e = events[i++ % events.size()];
        e.verified.reset(); // a fresh copy, as if just received
        state.ResumeTiming();
        benchmark::DoNotOptimize(verifyEvent(e));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VerifyEvent)->Iterations(2000);

void hubSubscribe(benchmark::State &state, int relayCount)
{
    auto &r = benchRelays();
    if (!r.ok) {
        state.SkipWithError("test relays did not start");
        return;
    }
    std::vector<std::string> urls{r.a.url().toStdString()};
    if (relayCount == 2)
        urls.push_back(r.b.url().toStdString());
    Filter filter;
    filter.kinds = std::vector<int>{kKind};
    int64_t delivered = 0;
    for (auto _ : state) {
        RelayHubSettings settings;
        settings.initialRelays = urls;
        settings.connection.eoseWaitMs = 60000;
        RelayHub hub(systemClock(), settings);
        int count = 0;
        bool open = false;
        QEventLoop loop;
        auto close = hub.subscribe({filter}, [&](const Event &, const std::string &) {
            if (++count == kEvents && open)
                loop.quit();
        });
        auto stop = hub.onStatus([&](const RelayStatusList &list) {
            open = std::all_of(list.begin(), list.end(),
                               [](const auto &s) { return s.second == RelayStatus::Open; });
            if (open && count == kEvents)
                loop.quit();
        });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        loop.exec();
        close();
        stop();
        delivered += count;
        if (count != kEvents)
            state.SkipWithError("not every event arrived");
    }
    state.SetItemsProcessed(delivered);
    state.counters["delivered"] = static_cast<double>(delivered) / static_cast<double>(state.iterations());
}

void BM_HubSubscribe(benchmark::State &state)
{
    hubSubscribe(state, int(state.range(0)));
}
BENCHMARK(BM_HubSubscribe)->Arg(1)->Arg(2)->Iterations(3)->Unit(benchmark::kMillisecond);

// The 20 000 notes from both relays with the signature checks on one worker thread (/1) and on
// every core (/0): the ratio of the two rates is what the second core brings to intake.
void BM_HubIntakeThreads(benchmark::State &state)
{
    const int before = QThreadPool::globalInstance()->maxThreadCount();
    if (state.range(0) > 0)
        QThreadPool::globalInstance()->setMaxThreadCount(int(state.range(0)));
    hubSubscribe(state, 2);
    QThreadPool::globalInstance()->setMaxThreadCount(before);
}
BENCHMARK(BM_HubIntakeThreads)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    benchRelays().a.stop();
    benchRelays().b.stop();
    return 0;
}
