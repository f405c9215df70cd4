// One code check on the lock screen: its duration with the right and with a wrong code, and the
// longest pause of the event loop while it runs (a timer ticks every 2 ms during the check).
#include "client/identity/device_key.h"
#include "client/identity/vault.h"
#include "client/store/database.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

using namespace vestrel;
using namespace vestrel::store;
using namespace vestrel::identity;

namespace {
constexpr const char *kCode = "246810";
constexpr const char *kPanic = "135790";

struct LockedProfile {
    QTemporaryDir dir;
    std::unique_ptr<Database> db = Database::openInFolder(dir.path());
    FileDeviceKeyStore deviceKeys{QDir(dir.path()).filePath(QStringLiteral("device.key"))};
    IdentityVault vault{*db, deviceKeys};

    LockedProfile()
    {
        QCoro::waitFor(vault.createIdentity());
        QCoro::waitFor(vault.setPins(kCode, kPanic));
        vault.lockVault();
    }
};

void codeCheck(benchmark::State &state, const char *code)
{
    LockedProfile profile;
    double worstGapMs = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        qint64 worstGap = 0;
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            worstGap = std::max(worstGap, sinceTick.nsecsElapsed());
            sinceTick.restart();
        });
        sinceTick.start();
        ticker.start();
        // A wrong code ends with "PIN invalide": that is the case being measured. The failure is
        // caught inside a coroutine, since QCoro::waitFor never returns from a task that throws.
        QCoro::waitFor([&]() -> QCoro::Task<> {
            try {
                benchmark::DoNotOptimize(co_await profile.vault.unlockWithPin(code));
            } catch (const std::exception &) {
            }
        }());
        ticker.stop();
        worstGap = std::max(worstGap, sinceTick.nsecsElapsed());
        worstGapMs = std::max(worstGapMs, double(worstGap) / 1e6);
        state.PauseTiming();
        profile.vault.lockVault();
        profile.db->setMeta("pin.fails", 0); // keep wrong codes out of the lock-out
        state.ResumeTiming();
    }
    state.counters["max_loop_gap_ms"] = worstGapMs;
}

void BM_CodeCheckRight(benchmark::State &state)
{
    codeCheck(state, kCode);
}
void BM_CodeCheckWrong(benchmark::State &state)
{
    codeCheck(state, "000000");
}
} // namespace

BENCHMARK(BM_CodeCheckRight)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CodeCheckWrong)->Unit(benchmark::kMillisecond)->Iterations(5);
