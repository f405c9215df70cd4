// The application store's lifecycle on a real vault and database: every transition from a cold
// start to the application and back through the lock screen, with clocks the test moves.
#include "client/app/app_services.h"
#include "client/app/app_store.h"
#include "client/common/async.h"
#include "client/common/clock.h"
#include "client/common/user_error.h"
#include "client/identity/device_key.h"
#include "client/identity/pin_key.h"
#include "client/identity/vault.h"
#include "client/identity/vault_entries.h"
#include "client/store/database.h"
#include "client/store/preference_keys.h"
#include "client/store/preferences.h"
#include "support/await_task.h"

#include "support/json_compare.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QTest>

#include <memory>

using namespace vestrel;
using vestrel::test::await;

namespace {

// Six-digit secret code used for onboarding, restore, the codes screen and every successful unlock
// in the scenarios.
constexpr const char *kCode = "246810";
// Panic code, which must differ from kCode; here, at the lock screen, it is expected to be
// answered like a wrong code.
constexpr const char *kPanic = "135790";
// Four-digit code that makeLegacyCode seals the keys under, to check that short codes still
// unlock.
constexpr const char *kLegacyCode = "1234";

// One profile on disk and one run of the program over it; restart() begins a new run.
struct Run {
    // Members are initialised in declaration order, so the folder exists before db and deviceKeys
    // are built from its path.
    QTemporaryDir dir;
    // The database and device-key store persist across restart(); only prefs, vault, services and
    // store are rebuilt, so whatever was written to disk carries over into the next run.
    std::unique_ptr<store::Database> db = store::Database::openInFolder(dir.path());
    identity::FileDeviceKeyStore deviceKeys{QDir(dir.path()).filePath(QStringLiteral("device.key"))};
    // Two clocks the test moves by hand: "wait" advances both, while "wall" and "mono" advance one
    // each, so scenarios can make them disagree.
    ManualClock wall;
    ManualClock monotonic{0};
    std::unique_ptr<store::Preferences> prefs;
    std::unique_ptr<identity::IdentityVault> vault;
    std::unique_ptr<app::AppServices> services;
    std::unique_ptr<app::AppStore> store;
    // Counts starts of the "probe" service in the current run; transitions compares it with the
    // row's expected count.
    int serviceStarts = 0;
    std::string phrase;    // the main phrase shown at the first start
    std::string lastError; // the text of the last failed operation

    Run() { restart(); }

    void restart()
    {
        // The old store is destroyed before the objects it was built over are replaced, so it
        // never outlives them.
        store.reset();
        services = std::make_unique<app::AppServices>();
        // A single service whose start only increments the counter, so a scenario can tell how
        // many times entering the app started services.
        services->add("probe", [this] { ++serviceStarts; });
        vault = std::make_unique<identity::IdentityVault>(*db, deviceKeys, wall);
        prefs = std::make_unique<store::Preferences>(db.get());
        store = std::make_unique<app::AppStore>(*vault, *db, *prefs, *services, wall, monotonic);
        // Reset after construction so the count covers only this run.
        serviceStarts = 0;
    }

    // A vault whose secret code is four digits, as older versions allowed.
    void makeLegacyCode()
    {
        // Uses the vault's stored pin-salt, so the key derived from kLegacyCode matches what an
        // unlock typing 1234 derives.
        const Bytes salt = db->vault().get("pin-salt")->data;
        const Bytes32 key = identity::derivePinKeyBlocking(kLegacyCode, salt);
        identity::VaultEntries entries(*db);
        const Bytes32 secret = vault->getSecretKey();
        // The secret key and the data key are both sealed under the four-digit code's key, which
        // is what lets the scenarios' unlock:1234 open the vault.
        entries.seal("nsec-pin", key, Bytes(secret.begin(), secret.end()), wall.nowMs());
        const Bytes32 data = *vault->dataKey();
        entries.seal("data-key-pin", key, Bytes(data.begin(), data.end()), wall.nowMs());
    }

    // Keeps the text of a UserError in lastError so the scenario continues and can compare it
    // later; any other exception still propagates.
    template <typename F> void attempt(F &&operation)
    {
        try {
            operation();
        } catch (const UserError &error) {
            lastError = error.what();
        }
    }

    // One step of a scenario: "boot", "onboard", "restore", "pins", "unlock:CODE", "lock",
    // "delay:S", "hide", "show", "wait:MS" (both clocks), "wall:MS", "mono:MS", "picker",
    // "pickerDone", "legacy", "markOnboarded", "loseDeviceKey", "restart".
    void step(const QString &text)
    {
        // "unlock:246810" splits into "unlock" and "246810"; section(':', 1) keeps everything
        // after the first colon, so "wall:-3600000" keeps its sign, and a step with no colon gets
        // an empty value.
        const QString name = text.section(':', 0, 0);
        const QString value = text.section(':', 1);
        if (name == "boot") {
            // After boot, the error and the main phrase shown once are captured from the state;
            // the phrase is kept so a later "restore" step can type it back.
            await(store->boot());
            if (store->state()["error"].is_string())
                lastError = store->state()["error"].get<std::string>();
            if (store->state()["mnemonicOnce"].is_string())
                phrase = store->state()["mnemonicOnce"].get<std::string>();
        } else if (name == "onboard") {
            attempt([&] { await(store->completeOnboarding({"actu", "tech"}, kCode, kPanic)); });
        } else if (name == "restore") {
            attempt([&] { await(store->restoreAccount(phrase, "", kCode, kPanic)); });
        } else if (name == "pins") {
            attempt([&] { await(store->finishLaunchPins(kCode, kPanic)); });
        } else if (name == "unlock") {
            attempt([&] { await(store->unlock(value.toStdString())); });
        } else if (name == "lock") {
            store->lockIfProtected();
        } else if (name == "delay") {
            // QVERIFY and QFAIL inside step only record the failure and return from step, which is
            // why transitions checks currentTestFailed after each step.
            QVERIFY(store->setLockDelay(value.toInt()));
        } else if (name == "hide" || name == "show") {
            store->setHidden(name == "hide");
        } else if (name == "wait") {
            wall.advanceMs(value.toLongLong());
            monotonic.advanceMs(value.toLongLong());
        } else if (name == "wall") {
            wall.advanceMs(value.toLongLong());
        } else if (name == "mono") {
            monotonic.advanceMs(value.toLongLong());
        } else if (name == "picker") {
            store->autoLock().pickerOpened();
        } else if (name == "pickerDone") {
            store->autoLock().pickerClosed();
        } else if (name == "legacy") {
            makeLegacyCode();
        } else if (name == "markOnboarded") {
            db->setMeta("onboarded", true);
        } else if (name == "loseDeviceKey") {
            // Deleting the key file makes the next run's boot meet a missing device key; the
            // matching row expects onboarding with "clé de l’appareil introuvable".
            QVERIFY(QFile::remove(QDir(dir.path()).filePath(QStringLiteral("device.key"))));
        } else if (name == "restart") {
            restart();
        } else {
            // An unknown step name fails the row, so a misspelled scenario cannot pass by silently
            // skipping a step.
            QFAIL(qPrintable("unknown step " + text));
        }
    }
};

// Ways into a first state, written as steps.
const QString kNew = "boot";
// One run: the first boot creates the account and onboarding enters the app.
const QString kInApp = "boot;onboard";
// After onboarding, a new run's boot reaches the lock screen, since the vault is now protected by
// codes.
const QString kLocked = "boot;onboard;restart;boot";
// A boot with no onboarding, then a new run: neither codes nor the onboarded mark exist, so
// onboarding shows again.
const QString kOnboardedUnprotected = "boot;restart;boot";
// The onboarded mark is set by hand without codes, which the next boot is expected to send to the
// codes screen ("pins").
const QString kOnboardedNoCodes = "boot;markOnboarded;restart;boot";

} // namespace

// Each test builds its own Run with its own temporary folder, so no state passes between rows or
// tests.
class TestAppStore : public QObject {
    Q_OBJECT

private slots:
    void transitions_data()
    {
        // Each row holds the steps joined by ';', the phase expected at the end, the error text
        // expected in the state (empty for none) and the expected number of probe starts.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("phase");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("serviceStarts");

        // From boot.
        QTest::newRow("empty vault: onboarding") << kNew << "onboarding"
                                                 << "" << 0;
        QTest::newRow("protected vault: lock") << kLocked << "lock"
                                               << "" << 0;
        QTest::newRow("unprotected, not onboarded: onboarding") << kOnboardedUnprotected << "onboarding"
                                                                << "" << 0;
        QTest::newRow("unprotected, onboarded: codes screen") << kOnboardedNoCodes << "pins"
                                                              << "" << 0;
        // The only boot row with an error; transitions then also expects the vault to hold no
        // secret key.
        QTest::newRow("unreadable device key: onboarding with the error")
            << "boot;loseDeviceKey;restart;boot"
            << "onboarding"
            << "clé de l’appareil introuvable" << 0;
        QTest::newRow("codes screen ends in the app") << kOnboardedNoCodes + ";pins"
                                                      << "app"
                                                      << "" << 1;
        // Booting a store that has already booted leaves it at the lock screen.
        QTest::newRow("a second boot changes nothing") << kLocked + ";boot"
                                                       << "lock"
                                                       << "" << 0;
        // Onboarding, restore and the codes screen.
        QTest::newRow("onboarding ends in the app") << kInApp << "app"
                                                    << "" << 1;
        QTest::newRow("restore ends in the app") << "boot;restore"
                                                 << "app"
                                                 << "" << 1;
        // Lock screen.
        QTest::newRow("right code") << kLocked + ";unlock:246810"
                                    << "app"
                                    << "" << 1;
        // A wrong code keeps the lock phase, with "PIN invalide" in both the state and the thrown
        // error.
        QTest::newRow("wrong code") << kLocked + ";unlock:000000"
                                    << "lock"
                                    << "PIN invalide" << 0;
        // No panic handler is set by Run, and the panic code is answered exactly like a wrong one.
        QTest::newRow("panic code never opens the account") << kLocked + ";unlock:135790"
                                                            << "lock"
                                                            << "PIN invalide" << 0;
        // The keys are resealed under 1234 while the app is open; the restart and boot then reach
        // the lock screen that 1234 must open.
        QTest::newRow("four-digit legacy code") << kInApp + ";legacy;restart;boot;unlock:1234"
                                                << "app"
                                                << "" << 1;
        // Locking again; entering twice starts the services once.
        QTest::newRow("lock now") << kInApp + ";lock"
                                  << "lock"
                                  << "" << 1;
        // One start across lock and unlock, because Run installs no onLock handler that rearms the
        // service; lockingForgetsTheAccount rearms it and expects two.
        QTest::newRow("lock, unlock: services once") << kInApp + ";lock;unlock:246810"
                                                     << "app"
                                                     << "" << 1;
        // With a delay of 0, hiding alone locks, without any clock movement.
        QTest::newRow("delay 0 locks at once") << kInApp + ";delay:0;hide"
                                               << "lock"
                                               << "" << 1;
        // With a 300 s delay the limit is inclusive: 299000 ms hidden stays open, and the next
        // row's 300000 ms locks.
        QTest::newRow("300 s: 299 s hidden stays open") << kInApp + ";delay:300;hide;wait:299000;show"
                                                        << "app"
                                                        << "" << 1;
        QTest::newRow("300 s: 300 s hidden locks") << kInApp + ";delay:300;hide;wait:300000;show"
                                                   << "lock"
                                                   << "" << 1;
        // The wall clock goes back an hour while the monotonic clock moves 300 s, and the store
        // still locks, so a clock set back cannot extend the delay.
        QTest::newRow("wall clock set back: the monotonic time locks")
            << kInApp + ";delay:300;hide;wall:-3600000;mono:300000;show"
            << "lock"
            << "" << 1;
        // Here only the wall clock moves 300 s and the monotonic clock 1 s; together with the row
        // above, this means either clock reaching the delay is enough to lock.
        QTest::newRow("monotonic clock paused: the wall time locks")
            << kInApp + ";delay:300;hide;wall:300000;mono:1000;show"
            << "lock"
            << "" << 1;
        // While the picker is open, hiding for a minute with a delay of 0 does not lock.
        QTest::newRow("picker grace: a minute in the picker stays open")
            << kInApp + ";delay:0;picker;hide;wait:60000;pickerDone;show"
            << "app"
            << "" << 1;
        // A hide 1600 ms after pickerDone locks with a delay of 0, so the grace after the picker
        // closes is under 1.6 s.
        QTest::newRow("picker grace ends 1.6 s after the choice")
            << kInApp + ";delay:0;picker;pickerDone;wait:1600;hide"
            << "lock"
            << "" << 1;
        // lockIfProtected is held off while a picker is open, so the app stays open.
        QTest::newRow("lock now waits for the picker") << kInApp + ";picker;lock"
                                                       << "app"
                                                       << "" << 1;
        // Without codes, neither 4000 s hidden nor an explicit lock leaves the codes screen, and
        // services never start.
        QTest::newRow("an unprotected session never locks")
            << kOnboardedNoCodes + ";delay:0;hide;wait:4000000;show;lock"
            << "pins"
            << "" << 0;
    }

    void transitions()
    {
        QFETCH(QString, steps);
        QFETCH(QString, phase);
        QFETCH(QString, error);
        QFETCH(int, serviceStarts);
        Run run;
        // Steps run in order on one Run; the loop stops at the first step that recorded a failure,
        // so later steps never run on a broken scenario.
        for (const QString &step : steps.split(';')) {
            run.step(step);
            if (QTest::currentTestFailed())
                return;
        }
        const auto &state = run.store->state();
        QCOMPARE(QString::fromStdString(state["phase"].get<std::string>()), phase);
        const QString shown =
            state["error"].is_string() ? QString::fromStdString(state["error"].get<std::string>()) : "";
        QCOMPARE(shown, error);
        // A non-empty expected error must also be the last text captured by attempt or boot, so
        // the error shown and the error thrown agree.
        if (!error.isEmpty())
            QCOMPARE(QString::fromStdString(run.lastError), error);
        QCOMPARE(run.serviceStarts, serviceStarts);
        // The keys are in memory on every screen but the lock screen (and a failed start).
        QCOMPARE(run.vault->peekSecretKey().has_value(), phase != "lock" && error.isEmpty());
    }

    // What each path into the application leaves in the state.
    void enteringTheApp()
    {
        Run run;
        run.step("boot");
        // A copy taken by value, because later checks compare against the state as it was right
        // after the first boot.
        const auto created = run.store->state();
        QVERIFY(created["mnemonicOnce"].is_string());
        QVERIFY(created["backupMnemonicOnce"].is_string());
        // rfind starting at position 0 checks that the npub begins with "npub1".
        QCOMPARE(created["npub"].get<std::string>().rfind("npub1", 0), size_t(0));
        run.step("onboard");
        const auto &state = run.store->state();
        QCOMPARE_JSON(state["pubkey"], created["pubkey"]);
        QCOMPARE_JSON(state["pinReady"], true);
        QCOMPARE_JSON(state["webauthnOk"], false);
        QCOMPARE_JSON(run.db->getMeta("onboarded", false), true);
        QCOMPARE_JSON(run.db->getMeta("packs", nullptr), nlohmann::json({"actu", "tech"}));
        // The phrases were shown during onboarding; once it ends only the code shows them again.
        QVERIFY(state["mnemonicOnce"].is_null());
        QVERIFY(state["backupMnemonicOnce"].is_null());
        // Only the secret code gives both phrases back once onboarding has cleared them from the
        // state.
        const auto phrases = await(run.store->revealMnemonic(kCode));
        QCOMPARE_JSON(phrases["main"], created["mnemonicOnce"]);
        QCOMPARE_JSON(phrases["backup"], created["backupMnemonicOnce"]);
    }

    // Showing the phrases asks for the secret code, and wrong codes count toward the lock-out.
    void revealingThePhrasesAsksForTheCode_data()
    {
        // "-" is turned into std::nullopt, so revealMnemonic is called with no code at all.
        QTest::addColumn<QStringList>("codes"); // "-" for none
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("fails");
        QTest::newRow("no code") << QStringList{"-"} << "PIN invalide" << 0;
        QTest::newRow("wrong code") << QStringList{"000000"} << "PIN invalide" << 1;
        QTest::newRow("the panic code") << QStringList{kPanic} << "PIN invalide" << 1;
        // After five wrong codes the right one is refused with the 30 s lock-out text, and the
        // count stays at 5: a refused attempt is not counted.
        QTest::newRow("five wrong codes, then the right one")
            << QStringList{"000000", "000001", "000002", "000003", "000004", kCode}
            << "trop d\u2019essais, attends 30s" << 5;
        QTest::newRow("the secret code") << QStringList{kCode} << "" << 0;
    }
    void revealingThePhrasesAsksForTheCode()
    {
        QFETCH(QStringList, codes);
        QFETCH(QString, error);
        QFETCH(int, fails);
        Run run;
        run.step("boot");
        const std::string main = run.store->state()["mnemonicOnce"].get<std::string>();
        run.step("onboard");
        QString last;
        nlohmann::ordered_json phrases;
        for (const QString &code : codes) {
            // Only the outcome of the last attempt is compared, so each iteration starts with an
            // empty text.
            last.clear();
            try {
                phrases = await(run.store->revealMnemonic(code == "-" ? std::nullopt
                                                                      : std::optional(code.toStdString())));
            } catch (const UserError &e) {
                last = QString::fromUtf8(e.what());
            }
        }
        QCOMPARE(last, error);
        QCOMPARE_JSON(run.db->getMeta("pin.fails", 0), fails);
        if (error.isEmpty())
            QCOMPARE_JSON(phrases["main"], main);
        // The account stays open whatever was typed.
        QCOMPARE(run.store->phase(), std::string("app"));
    }

    // Codes sent all at once to the lock screen are taken one after another: the lock-out stops
    // the right code sent among forty guesses, and the lock screen learns when it ends.
    void codesSentTogetherMeetTheLockOut()
    {
        Run run;
        for (const char *step : {"boot", "onboard", "restart", "boot"})
            run.step(step);
        int done = 0;
        TaskSet running;
        // Forty unlock tasks are started in one loop, and only the last carries the right code.
        for (int i = 0; i < 40; ++i) {
            // The coroutine takes run and done by reference and the code by value; both referenced
            // objects outlive every task, because the test waits for all 40 to finish.
            running.start([](Run &run, int &done, std::string code) -> QCoro::Task<> {
                try {
                    co_await run.store->unlock(std::move(code));
                } catch (const UserError &) {
                }
                ++done;
            }(run, done, i == 39 ? kCode : "000000"));
        }
        // qWaitFor spins the event loop, which is what lets the suspended tasks progress, for up
        // to 120 s.
        QVERIFY(QTest::qWaitFor([&] { return done == 40; }, 120000));
        QCOMPARE(run.store->phase(), std::string("lock"));
        QVERIFY(!run.vault->peekSecretKey());
        // Five failures start the lock-out; the 35 later attempts, including the right code, are
        // refused without raising the count.
        QCOMPARE_JSON(run.db->getMeta("pin.fails", 0), 5);
        QCOMPARE_JSON(run.store->state()["error"], "trop d\u2019essais, attends 30s");
        // The wall clock has not moved, so nowMs is also when the lock-out began, and its end is
        // 30000 ms later.
        QCOMPARE_JSON(run.store->state()["lockUntil"], run.wall.nowMs() + 30000);
        // After a restart the lock screen still knows; the right code, once it ends, clears it.
        run.restart();
        run.step("boot");
        // The same lockUntil after a fresh store and vault shows that the lock-out end is kept on
        // disk.
        QCOMPARE_JSON(run.store->state()["lockUntil"], run.wall.nowMs() + 30000);
        // Moving both clocks by exactly 30000 ms reaches the end, and the right code then opens
        // the app and resets lockUntil to 0.
        run.step("wait:30000");
        run.step("unlock:246810");
        QCOMPARE(run.store->phase(), std::string("app"));
        QCOMPARE_JSON(run.store->state()["lockUntil"], 0);
    }

    // A panic code whose new account cannot be made never answers an error: the screen of a first
    // start, holding nothing of the old account.
    void panicThatFailsLandsOnAFirstStart()
    {
        Run run;
        for (const char *step : {"boot", "onboard", "restart", "boot"})
            run.step(step);
        int fired = 0;
        // The handler always throws; the co_return after it is never reached, but its presence is
        // what makes the lambda a coroutine returning a Task.
        run.store->setPanic([&fired]() -> QCoro::Task<nlohmann::ordered_json> {
            ++fired;
            throw UserError("nouveau compte impossible");
            co_return nlohmann::ordered_json();
        });
        run.step(QStringLiteral("unlock:") + kPanic);
        QCOMPARE(fired, 1);
        // The failed panic leaves lastError empty, so unlock raised no UserError to the caller.
        QCOMPARE(QString::fromStdString(run.lastError), QString());
        const auto &state = run.store->state();
        QCOMPARE(run.store->phase(), std::string("onboarding"));
        QVERIFY(state["error"].is_null());
        QVERIFY(state["pubkey"].is_null());
        QVERIFY(state["mnemonicOnce"].is_null());
        QVERIFY(!run.vault->peekSecretKey());
        QCOMPARE(run.serviceStarts, 0);
    }

    // Locking forgets the account's fields and tells the stores to empty themselves; the
    // application entered again starts what the lock emptied.
    void lockingForgetsTheAccount()
    {
        Run run;
        int locks = 0;
        // Each lock rearms "probe", so the next entry into the app starts it again, which gives
        // two starts in total.
        run.store->onLock([&] {
            ++locks;
            run.services->rearm({"probe"});
        });
        run.step("boot");
        run.step("onboard");
        // Fills account fields so the test can check that locking empties them.
        run.store->setFields(
            {{"follows", nlohmann::ordered_json::array({std::string(64, 'a')})}, {"profiles", {{"x", 1}}}});
        run.step("lock");
        QCOMPARE(locks, 1);
        const auto &state = run.store->state();
        for (const char *field :
             {"pubkey", "mnemonicOnce", "backupMnemonicOnce", "emergency", "migrationFrom"})
            QVERIFY2(state[field].is_null(), field);
        QVERIFY(state["follows"].empty());
        QVERIFY(state["profiles"].empty());
        // npub is emptied to an empty string, not to null.
        QCOMPARE_JSON(state["npub"], "");
        run.step("unlock:246810");
        QCOMPARE(run.store->phase(), std::string("app"));
        QCOMPARE(run.serviceStarts, 2);
    }

    // A four-digit code still opens the vault and keeps the short-code warning on, across a
    // lock; new codes clear it.
    void shortCodeWarning()
    {
        Run run;
        // The four-digit code is used across a restart and across a plain lock, to check that the
        // warning survives both.
        for (const char *step :
             {"boot", "onboard", "legacy", "restart", "boot", "unlock:1234", "lock", "unlock:1234"})
            run.step(step);
        QCOMPARE(run.store->phase(), std::string("app"));
        QCOMPARE_JSON(run.store->state()["pinShort"], true);
        QCOMPARE(run.prefs->get(store::prefs::kPinShort), std::optional<std::string>("1"));
        // Setting a six-digit pair clears both the state flag and the stored preference, and the
        // following lock and unlock do not bring it back.
        await(run.store->setPinPair(kCode, kPanic));
        QCOMPARE_JSON(run.store->state()["pinShort"], false);
        QVERIFY(!run.prefs->get(store::prefs::kPinShort));
        run.step("lock");
        run.step("unlock:246810");
        QCOMPARE(run.store->phase(), std::string("app"));
        QCOMPARE_JSON(run.store->state()["pinShort"], false);
    }

    void codeErrorsKeepTheForm_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("panicCode");
        QTest::addColumn<QString>("error");
        // Five digits is one fewer than the minimum.
        QTest::newRow("short") << "12345"
                               << "135790"
                               << "Code trop court : 6 chiffres minimum";
        // The panic code is the same as the secret code.
        QTest::newRow("same") << "246810"
                              << "246810"
                              << "le PIN de panique doit différer";
    }

    void codeErrorsKeepTheForm()
    {
        QFETCH(QString, code);
        QFETCH(QString, panicCode);
        QFETCH(QString, error);
        Run run;
        run.step("boot");
        QString thrown;
        try {
            await(run.store->completeOnboarding({}, code.toStdString(), panicCode.toStdString()));
        } catch (const UserError &e) {
            thrown = QString::fromUtf8(e.what());
        }
        QCOMPARE(thrown, error);
        // The error is both thrown and put in the state, and the phase stays onboarding so the
        // form can be corrected.
        QCOMPARE(QString::fromStdString(run.store->state()["error"].get<std::string>()), error);
        QCOMPARE(run.store->phase(), std::string("onboarding"));
    }

    void settingsAreChecked()
    {
        Run run;
        // 42 is refused and 900 accepted, so only certain delays are allowed; an accepted one
        // reaches both the preferences and the state.
        QVERIFY(!run.store->setLockDelay(42));
        QVERIFY(run.store->setLockDelay(900));
        QCOMPARE(store::prefs::lockDelay(*run.prefs), 900);
        QCOMPARE_JSON(run.store->state()["lockDelay"], 900);
        // Tabs are checked the same way: an unknown name is refused, while "moi" is accepted and
        // shown in the state.
        QVERIFY(!run.store->setTab("nowhere"));
        QVERIFY(run.store->setTab("moi"));
        QCOMPARE_JSON(run.store->state()["tab"], "moi");
    }
};

// Runs the tests under a QCoreApplication with no GUI; its event loop drives the awaited
// coroutines and qWaitFor.
QTEST_GUILESS_MAIN(TestAppStore)
#include "test_app_store.moc"
