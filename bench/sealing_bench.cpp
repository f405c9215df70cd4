// Sealed private messages: 10 000 rows sealed and written, then read and opened, in rows per
// second, with the longest pause of the event loop meanwhile (a timer ticks every 2 ms). Also
// the re-seal of 10 000 rows written while the vault was locked, and the re-seal that finds
// nothing to do (what every unlock costs).
#include "client/common/crypto.h"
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
#include <functional>
#include <memory>

using namespace vestrel;
using namespace vestrel::store;

namespace {

constexpr int kRows = 10'000;
const std::string kPeer(64, 'b');
const std::string kMe(64, 'a');

std::vector<DirectMessageRecord> sampleLines()
{
    std::vector<DirectMessageRecord> out;
    out.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        DirectMessageRecord m;
        m.id = std::to_string(1'000'000 + i) + std::string(57, 'f');
        m.peer = kPeer;
        m.from = i % 2 ? kPeer : kMe;
        m.to = i % 2 ? "" : kPeer;
        m.mine = i % 2 == 0;
        m.created_at = 1'700'000'000 + i;
        m.type = "text";
        m.text =
            "Message numéro " + std::to_string(i) + " : on se retrouve demain à la gare, vers dix heures ?";
        m.status = "seen";
        m.reacts = {{kPeer, "👍"}};
        m.viewed = true;
        out.push_back(std::move(m));
    }
    return out;
}

struct Profile {
    QTemporaryDir dir;
    std::unique_ptr<Database> db = Database::openInFolder(dir.path());
    Sealing sealing;
    SealedData data{*db, sealing};
    Profile() { sealing.setDataKey(randomBytes32()); }
};

// Runs `task` on the loop and returns the longest gap between two ticks of a 2 ms timer, in ms.
double longestPause(const std::function<QCoro::Task<>()> &task)
{
    QElapsedTimer sinceTick;
    qint64 worst = 0;
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        worst = std::max(worst, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    sinceTick.start();
    ticker.start();
    QCoro::waitFor(task());
    ticker.stop();
    worst = std::max(worst, sinceTick.nsecsElapsed());
    return double(worst) / 1e6;
}

void report(benchmark::State &state, double worstPauseMs)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * kRows);
    state.counters["rows_per_s"] =
        benchmark::Counter(double(state.iterations()) * kRows, benchmark::Counter::kIsRate);
    state.counters["max_loop_gap_ms"] = worstPauseMs;
}

void BM_SealAndWrite(benchmark::State &state)
{
    const auto lines = sampleLines();
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto profile = std::make_unique<Profile>();
        state.ResumeTiming();
        worst = std::max(worst, longestPause([&] { return profile->data.putMessages(lines); }));
        state.PauseTiming();
        profile.reset();
        state.ResumeTiming();
    }
    report(state, worst);
}

void BM_ReadAndOpen(benchmark::State &state)
{
    Profile profile;
    QCoro::waitFor(profile.data.putMessages(sampleLines()));
    double worst = 0;
    for (auto _ : state) {
        std::vector<DirectMessageRecord> read;
        worst = std::max(worst, longestPause([&]() -> QCoro::Task<> {
                             read = co_await profile.data.loadMessagesWith(kPeer);
                         }));
        if (read.size() != size_t(kRows) || read.back().text.empty())
            state.SkipWithError("rows missing");
    }
    report(state, worst);
}

void BM_ResealPlainRows(benchmark::State &state)
{
    const auto lines = sampleLines();
    double worst = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto profile = std::make_unique<Profile>();
        const auto key = randomBytes32();
        profile->sealing.setDataKey(std::nullopt);
        QCoro::waitFor(profile->data.putMessages(lines)); // written locked: plain
        profile->sealing.setDataKey(key);
        state.ResumeTiming();
        worst = std::max(worst, longestPause([&] { return profile->data.migratePlainDataToSealed(); }));
        state.PauseTiming();
        profile.reset();
        state.ResumeTiming();
    }
    report(state, worst);
}

void BM_ResealNothingToDo(benchmark::State &state)
{
    Profile profile;
    QCoro::waitFor(profile.data.putMessages(sampleLines()));
    double worst = 0;
    for (auto _ : state)
        worst = std::max(worst, longestPause([&] { return profile.data.migratePlainDataToSealed(); }));
    state.counters["max_loop_gap_ms"] = worst;
}

} // namespace

BENCHMARK(BM_SealAndWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReadAndOpen)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ResealPlainRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResealNothingToDo)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
