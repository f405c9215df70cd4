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
#include <ctime>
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
        m.status = MessageStatus::Seen;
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

int64_t threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The gaps between two ticks of a 2 ms timer while a task runs on the loop, in ms: in wall
// time (what the user feels, including whatever other processes of a busy machine take) and
// in the loop thread's own processor time (the work that held the loop).
struct Pauses {
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
    void merge(const Pauses &o)
    {
        wallMs.insert(wallMs.end(), o.wallMs.begin(), o.wallMs.end());
        cpuMs.insert(cpuMs.end(), o.cpuMs.begin(), o.cpuMs.end());
    }
};

double quantile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(q * double(values.size())))];
}

Pauses loopPauses(const std::function<QCoro::Task<>()> &task)
{
    QElapsedTimer sinceTick;
    int64_t cpuAtTick = threadCpuNs();
    Pauses pauses;
    auto tick = [&] {
        const int64_t cpu = threadCpuNs();
        pauses.wallMs.push_back(double(sinceTick.nsecsElapsed()) / 1e6);
        pauses.cpuMs.push_back(double(cpu - cpuAtTick) / 1e6);
        sinceTick.restart();
        cpuAtTick = cpu;
    };
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, tick);
    sinceTick.start();
    ticker.start();
    QCoro::waitFor(task());
    ticker.stop();
    tick();
    return pauses;
}

void report(benchmark::State &state, const Pauses &pauses, bool rows = true)
{
    if (rows)
        state.counters["rows_per_s"] =
            benchmark::Counter(double(state.iterations()) * kRows, benchmark::Counter::kIsRate);
    state.counters["max_loop_gap_ms"] = quantile(pauses.wallMs, 1);
    state.counters["max_loop_cpu_ms"] = quantile(pauses.cpuMs, 1);
    state.counters["p99_loop_cpu_ms"] = quantile(pauses.cpuMs, 0.99);
}

void BM_SealAndWrite(benchmark::State &state)
{
    const auto lines = sampleLines();
    Pauses worst;
    for (auto _ : state) {
        state.PauseTiming();
        auto profile = std::make_unique<Profile>();
        state.ResumeTiming();
        worst.merge(loopPauses([&] { return profile->data.putMessages(lines); }));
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
    Pauses worst;
    for (auto _ : state) {
        std::vector<DirectMessageRecord> read;
        worst.merge(
            loopPauses([&]() -> QCoro::Task<> { read = co_await profile.data.loadMessagesWith(kPeer); }));
        if (read.size() != size_t(kRows) || read.back().text.empty())
            state.SkipWithError("rows missing");
    }
    report(state, worst);
}

void BM_ResealPlainRows(benchmark::State &state)
{
    const auto lines = sampleLines();
    Pauses worst;
    for (auto _ : state) {
        state.PauseTiming();
        auto profile = std::make_unique<Profile>();
        const auto key = randomBytes32();
        profile->sealing.setDataKey(std::nullopt);
        QCoro::waitFor(profile->data.putMessages(lines)); // written locked: plain
        profile->sealing.setDataKey(key);
        state.ResumeTiming();
        worst.merge(loopPauses([&] { return profile->data.migratePlainDataToSealed(); }));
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
    Pauses worst;
    for (auto _ : state)
        worst.merge(loopPauses([&] { return profile.data.migratePlainDataToSealed(); }));
    report(state, worst, false);
}

} // namespace

// Rates in wall time: the sealing runs on a worker thread beside the loop.
BENCHMARK(BM_SealAndWrite)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ReadAndOpen)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ResealPlainRows)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ResealNothingToDo)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
