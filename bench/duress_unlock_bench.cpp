// The panic code against the right code, from the lock screen to the application, on a profile
// whose kill switch is prepared and with the fixture relay answering on 127.0.0.1. The panic path
// publishes the three alerts, wipes and erases the database, and makes a new account. Goal: the
// panic unlock within 500 ms of the normal unlock, so that nobody watching can tell them apart.
// Needs node and tests/fixtures/relay's npm packages.
#include "client/app/app_store.h"
#include "client/app/kill_switch.h"
#include "client/app/profile_core.h"

// The fixture helper lives with the tests; the benchmark builds it in directly.
#include "../tests/support/relay_fixture.cpp"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <memory>

using namespace vestrel;

namespace {
constexpr const char *kCode = "246810";
constexpr const char *kPanic = "135790";

test::RelayFixture &relay()
{
    static test::RelayFixture fixture;
    static const bool started = fixture.start();
    (void)started;
    return fixture;
}

// A profile in the application with its kill switch prepared, then locked.
struct Profile {
    QTemporaryDir dir;
    std::unique_ptr<app::ProfileCore> core;

    Profile()
    {
        app::AccountOptions options;
        options.dataFolder = dir.path();
        options.relays = {relay().url().toStdString()};
        core = std::make_unique<app::ProfileCore>(options);
        QCoro::waitFor(core->app().boot());
        QCoro::waitFor(core->app().completeOnboarding({"actu", "tech"}, kCode, kPanic));
        QCoro::waitFor(core->killSwitch().refreshEmergency());
        QCoro::waitFor(core->account().settle(10000));
        core->app().lockIfProtected();
    }
    ~Profile() { QCoro::waitFor(core->account().settle(10000)); }
};

void normalUnlock(benchmark::State &state)
{
    Profile p;
    for (auto _ : state) {
        QCoro::waitFor(p.core->app().unlock(kCode));
        state.PauseTiming();
        p.core->app().lockIfProtected();
        state.ResumeTiming();
    }
}

void panicUnlock(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto p = std::make_unique<Profile>();
        state.ResumeTiming();
        QCoro::waitFor(p->core->app().unlock(kPanic));
        state.PauseTiming();
        if (!p->core->app().state()["decoy"].get<bool>())
            state.SkipWithError("the panic code did not open the decoy account");
        p.reset();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK(normalUnlock)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(panicUnlock)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!relay().isRunning()) {
        fprintf(stderr, "the fixture relay did not start\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
