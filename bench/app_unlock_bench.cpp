// From the lock screen to the application on a profile holding 5 000 private messages and 300
// notes: the whole unlock, the code derivation alone, and their difference (what entering the
// application costs once the code is checked). Goal for the difference: under 300 ms.
#include "client/app/app_services.h"
#include "client/app/app_store.h"
#include "client/identity/device_key.h"
#include "client/identity/pin_key.h"
#include "client/identity/vault.h"
#include "client/store/database.h"
#include "client/store/preferences.h"
#include "client/store/records.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

using namespace vestrel;

namespace {
// The unlock code set during onboarding and entered again at each timed unlock; derivePinKey is
// timed with the same string so the two benchmarks can be compared.
constexpr const char *kCode = "246810";
constexpr int kMessages = 5000;
constexpr int kNotes = 300;

// Members are built in declaration order, and each one uses those above it: the database opens
// inside dir, the device key file lives in dir, and vault, prefs and app hold the database and
// keys. Reordering them would hand out references to objects not yet built.
struct Profile {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db = store::Database::openInFolder(dir.path());
    identity::FileDeviceKeyStore deviceKeys{QDir(dir.path()).filePath(QStringLiteral("device.key"))};
    identity::IdentityVault vault{*db, deviceKeys};
    store::Preferences prefs{db.get()};
    app::AppServices services;
    app::AppStore app{vault, *db, prefs, services};

    Profile()
    {
        // Boot must finish before onboarding, which sets kCode as the code that unlock later
        // checks.
        QCoro::waitFor(app.boot());
        QCoro::waitFor(app.completeOnboarding({"actu", "tech"}, kCode, "135790"));
        // All 5 300 puts run inside one transaction.
        db->transaction([&] {
            for (int i = 0; i < kMessages; ++i) {
                store::DirectMessageRecord m;
                m.id = std::to_string(i);
                // The peer cycles through six 64-character strings of one repeated letter, 'a' to
                // 'f', so the messages fall into six conversations; for example, i = 7 gives 'b'
                // repeated 64 times.
                m.peer = std::string(64, char('a' + i % 6));
                m.from = m.peer;
                m.to = "me";
                m.created_at = 1'700'000'000 + i;
                m.type = "text";
                m.text = "message " + std::to_string(i);
                m.status = store::MessageStatus::Sent;
                db->directMessages().put(m);
            }
            for (int i = 0; i < kNotes; ++i) {
                store::EventRecord e;
                // Each id is 60 zeros followed by a four-digit number from 1000 to 1299, so every
                // id is 64 characters long and distinct; i = 0 gives 60 zeros then "1000".
                e.id = std::string(60, '0') + std::to_string(1000 + i);
                e.pubkey = std::string(64, 'b');
                e.created_at = 1'700'000'000 + i;
                e.kind = 1;
                e.content = "note " + std::to_string(i);
                db->events().put(e);
            }
        });
        // The profile is left locked, so the first timed iteration starts from the same state as
        // every later one.
        app.lockIfProtected();
    }
};

Profile &profile()
{
    static Profile p;
    return p;
}

void unlockToApp(benchmark::State &state)
{
    Profile &p = profile();
    for (auto _ : state) {
        // waitFor runs the coroutine to completion on this thread, so each measurement covers the
        // whole unlock.
        QCoro::waitFor(p.app.unlock(kCode));
        // Relocking is excluded from the timing, so every iteration measures only the unlock.
        state.PauseTiming();
        p.app.lockIfProtected();
        state.ResumeTiming();
    }
}

void codeDerivation(benchmark::State &state)
{
    // A fixed salt of 16 bytes of 7. Subtracting this time from unlockToApp's gives the cost of
    // entering the application.
    const Bytes salt(16, 7);
    for (auto _ : state)
        benchmark::DoNotOptimize(QCoro::waitFor(identity::derivePinKey(kCode, salt)));
}
} // namespace

BENCHMARK(unlockToApp)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(codeDerivation)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char **argv)
{
    // The application object exists before any benchmark runs, and the Qt and QCoro code under
    // test runs within it.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
