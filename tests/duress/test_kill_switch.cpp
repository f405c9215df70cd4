// The kill switch on real profiles against the fixture relay on 127.0.0.1: preparing it, firing it
// with the panic code, what reaches the relay, what remains on the device, the decoy session's
// outbox, and a follower that moves only when the commitment rule allows.
#include "chat/chat_profile.h"
#include "client/app/kill_switch.h"
#include "client/app/migration_watch.h"
#include "client/common/hex.h"
#include "client/identity/device_key.h"
#include "client/identity/duress_account.h"
#include "client/nostr/event.h"
#include "client/nostr/keys.h"
#include "client/nostr/nip19.h"
#include "client/nostr/nip44.h"
#include "client/relays/relay_hub.h"
#include "client/social/feed/feed_store.h"
#include "client/social/social_core.h"
#include "client/store/database.h"
#include "support/relay_fixture.h"
#include "support/scripted_relay.h"

#include <QDirIterator>
#include <QFile>

#include <set>

using namespace vestrel;
using namespace vestrel::test;
using Json = nlohmann::ordered_json;

namespace {

constexpr const char *kKnownText = "rendez-vous jeudi au vieux moulin";
constexpr const char *kKnownNote = "les cerisiers du quai sont en fleur";
constexpr int64_t kHourMs = 3600 * 1000;

// A call of the page; waits for the answer of an operation that waits.
Json call(ChatProfile &p, const std::string &op, const Json &args = Json::object())
{
    Json answer;
    const Json message = {{"id", 1}, {"op", op}, {"args", args}};
    p.core->router().handle(message.dump(), [&](const std::string &text) { answer = Json::parse(text); });
    if (!QTest::qWaitFor([&] { return !answer.is_null(); }, 20000))
        qWarning("%s was never answered", op.c_str());
    return answer;
}

// The events of `author` of these kinds that the relay holds.
std::vector<nostr::Event> onRelay(const std::string &relay, const std::string &author, std::vector<int> kinds)
{
    relays::RelayHubSettings settings;
    settings.initialRelays = {relay};
    relays::RelayHub hub(systemClock(), settings);
    nostr::Filter filter;
    filter.authors = std::vector<std::string>{author};
    filter.kinds = std::move(kinds);
    return await(hub.queryOn({relay}, filter, 4000));
}

const nostr::Event *ofKind(const std::vector<nostr::Event> &events, int kind)
{
    for (const auto &event : events)
        if (event.kind == kind)
            return &event;
    return nullptr;
}

// Every byte of every file under `folder`.
QByteArray everyFile(const QString &folder)
{
    QByteArray all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<std::string> someKeys(int n)
{
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i)
        keys.push_back(nostr::getPublicKey(nostr::generateSecretKey()));
    return keys;
}

// A new account in the application, onboarded without interest packs so that its follow list
// is only what the test gives it.
void createBare(ChatProfile &p)
{
    p.open();
    await(p.core->app().boot());
    await(p.core->app().completeOnboarding({}, kChatCode, kChatPanic));
    p.pubkey = p.core->app().state()["pubkey"].get<std::string>();
    QVERIFY(QTest::qWaitFor([&p] { return p.chat().hydrated(); }, 10000));
}

// A profile in the application with these follows and its kill switch prepared; its successor
// commitment reached the relay.
void prepare(ChatProfile &p, const std::vector<std::string> &follows)
{
    createBare(p);
    p.core->social().follows().replace(follows);
    await(p.core->killSwitch().refreshEmergency());
    QVERIFY(p.core->app().state()["emergency"].is_object());
    QVERIFY(eventually([&] { return !onRelay(p.relay, p.pubkey, {30078}).empty(); }, 15000));
}

// Locks the profile and types the panic code on the lock screen; the page's answer.
Json panic(ChatProfile &p)
{
    p.core->app().lockIfProtected();
    return call(p, "useApp.unlock", {{"code", kChatPanic}});
}

std::vector<store::OutboxRecord> outboxRows(ChatProfile &p)
{
    return p.core->account().database().outboxQueue().all();
}

// The ids of the outbox rows that wait for a later time.
std::set<std::string> deferred(ChatProfile &p)
{
    std::set<std::string> ids;
    for (const auto &row : outboxRows(p))
        if (row.not_before)
            ids.insert(row.id);
    return ids;
}

} // namespace

class TestKillSwitch : public QObject {
    Q_OBJECT

    RelayFixture m_relay;
    std::string relay() const { return m_relay.url().toStdString(); }

private slots:
    void initTestCase() { QVERIFY(m_relay.start()); }

    void panicCodeHandsOverAndLeavesNothingOfTheAccount()
    {
        ChatProfile a(relay());
        const std::vector<std::string> follows = someKeys(3);
        prepare(a, follows);
        const Json emergency = a.core->app().state()["emergency"];
        QCOMPARE(emergency["follows"].get<int>(), 3);
        QCOMPARE(emergency["alertDelayS"].get<int>(), 0);
        await(a.chat().sendText(follows[0], kKnownText));
        // A note of the account in its feed (taken in locally: the relay's copy is public anyway).
        nostr::EventTemplate note;
        note.kind = 1;
        note.content = kKnownNote;
        a.core->feed().ingest(nostr::finalizeEvent(note, *a.core->account().vault().peekSecretKey()));
        a.core->feed().reloadFeed();
        QVERIFY(eventually([&] {
            const auto &feed = a.core->feed().state();
            const auto notes = feed.find("notes");
            return notes != feed.end() && !notes->empty();
        }));

        const std::string old = a.pubkey;
        const std::string oldNpub = nostr::npubEncode(old);
        const std::string oldSecret = a.core->account().vault().secretKeyHex();
        const Json phrases = await(a.core->app().revealMnemonic(kChatCode));
        const Bytes32 backupSecret = a.core->account().vault().getBackupSecretKey();
        const std::string backup = nostr::getPublicKey(backupSecret);
        const QString keyFile = a.dir.filePath(identity::kDeviceKeyFileName);
        const QByteArray deviceKey = fileBytes(keyFile);
        // Where no secret service runs, the device key is this file.
        QVERIFY(!deviceKey.isEmpty() || identity::defaultDeviceKeyStore(a.dir.path())->kind() != "file");
        // The scan below sees what is there: the account's key is in the folder before firing.
        await(a.core->account().settle(10000));
        QVERIFY(everyFile(a.dir.path()).contains(QByteArray::fromStdString(old)));

        // The commitment names the backup key by its hash, published once.
        const auto commitments = onRelay(relay(), old, {30078});
        QCOMPARE(commitments.size(), size_t(1));
        QCOMPARE(commitments[0].tagValue("commit").value_or(""), identity::successorHash(backup));

        // The right code and the panic code get the same answer.
        a.core->app().lockIfProtected();
        const Json right = call(a, "useApp.unlock", {{"code", kChatCode}});
        const Json answer = panic(a);
        QCOMPARE(QString::fromStdString(answer.dump()), QString::fromStdString(right.dump()));

        const Json state = a.core->app().state();
        QCOMPARE(state["phase"].get<std::string>(), std::string("app"));
        QVERIFY(state["decoy"].get<bool>());
        QVERIFY(state["pubkey"].get<std::string>() != old);
        QVERIFY(!state["pinReady"].get<bool>());
        QVERIFY(state["emergency"].is_null());
        QCOMPARE(state["follows"].size(), size_t(0));
        QVERIFY(a.chat().state()["threads"].empty());
        // The feed forgot the old account: nothing of it on screen, and its subscription is closed.
        QVERIFY(a.core->feed().state().dump().find(kKnownNote) == std::string::npos);
        // The decoy session never locks.
        QVERIFY(!a.core->app().lockIfProtected());

        // The relay holds the migration, the bland profile and the hand-off for the backup key.
        const auto published = onRelay(relay(), old, {1776, 0, 30000});
        const nostr::Event *migration = ofKind(published, 1776);
        QVERIFY(migration);
        QCOMPARE(migration->tagValue("p").value_or(""), backup);
        const nostr::Event *profile = ofKind(published, 0);
        QVERIFY(profile);
        QCOMPARE(nlohmann::json::parse(profile->content)["name"].get<std::string>(), std::string("notes"));
        const nostr::Event *handoff = ofKind(published, 30000);
        QVERIFY(handoff);
        const auto handedOver =
            social::readPrivateList(handoff->content, nostr::nip44::getConversationKey(backupSecret, old),
                                    social::defaultExclusionSet());
        QVERIFY(handedOver && *handedOver == follows);

        // Nothing of the old account is left in any file of the data folder; its device key is gone.
        await(a.core->account().settle(10000));
        const QByteArray files = everyFile(a.dir.path());
        QVERIFY(!files.isEmpty());
        for (const std::string &trace :
             {old, oldNpub, oldSecret, std::string(kKnownText), std::string(kKnownNote),
              phrases["main"].get<std::string>(), phrases["backup"].get<std::string>()})
            QVERIFY2(!files.contains(QByteArray::fromStdString(trace)), trace.c_str());
        if (!deviceKey.isEmpty()) {
            QVERIFY(fileBytes(keyFile) != deviceKey);
            QVERIFY(!files.contains(deviceKey));
        }
        a.close();
    }

    void withoutRelayTheAlertsWaitInTheNewAccountsOutbox()
    {
        ChatProfile a(relay());
        prepare(a, someKeys(2));
        // The program starts again where no relay answers.
        a.relay = "ws://127.0.0.1:9";
        a.restart();
        const auto prepared = identity::PreparedKillSwitch::fromJson(
            a.core->account().database().getMeta(identity::kPreparedKey, nullptr));
        QVERIFY(prepared);
        panic(a);
        QVERIFY(a.core->app().state()["decoy"].get<bool>());

        std::set<std::string> queued;
        for (const auto &row : outboxRows(a)) {
            QVERIFY(!row.not_before);
            QVERIFY(!row.sealed);
            queued.insert(row.id);
        }
        const std::set<std::string> expected = {prepared->migration.id, prepared->decoyProfile.id,
                                                prepared->contactsHandoff.id};
        QVERIFY(std::includes(queued.begin(), queued.end(), expected.begin(), expected.end()));
        // The decoy session tries again every 30 s while they wait.
        QVERIFY(
            eventually([&] { return a.core->killSwitch().decoyWakeMs() == app::KillSwitch::kDecoyRetryMs; }));
        a.close();
    }

    // The alerts leave only once nothing of the old account is left: a program killed while they
    // wait for a relay finds no key that the secret code would open.
    void theAccountIsGoneBeforeTheAlertsLeave()
    {
        ChatProfile a(relay());
        prepare(a, someKeys(2));
        const std::string old = a.pubkey;
        // A relay that takes every event in and never answers: the alerts wait out their time.
        bool migrationSent = false;
        bool accountLeft = false;
        ScriptedRelay silent([&](QWebSocket &client, const QString &text) {
            const auto frame = nlohmann::json::parse(text.toStdString(), nullptr, false);
            if (!frame.is_array() || frame.empty())
                return;
            if (frame[0] == "REQ" && frame.size() > 1)
                client.sendTextMessage(QString::fromStdString(nlohmann::json({"EOSE", frame[1]}).dump()));
            if (frame[0] == "EVENT" && frame.size() > 1 && frame[1].is_object() &&
                frame[1].value("kind", 0) == 1776 && !migrationSent) {
                migrationSent = true;
                auto &db = a.core->account().database();
                accountLeft = db.vault().get("nsec-pin").has_value() ||
                              db.getMeta("pubkey", nullptr) == nlohmann::json(old);
            }
        });
        a.relay = silent.url();
        a.restart();
        panic(a);
        QVERIFY(migrationSent);
        QVERIFY(!accountLeft);
        QVERIFY(a.core->app().state()["decoy"].get<bool>());
        a.close();
    }

    void deferredAlertsWaitSealedAndLeaveAfterARestart()
    {
        ChatProfile a(relay());
        prepare(a, someKeys(2));
        const std::string old = a.pubkey;
        const Json set = call(a, "useApp.setDuressAlertDelay", {{"seconds", 21600}});
        QVERIFY2(set.contains("result") && set["result"].is_null(), set.dump().c_str());
        QCOMPARE(a.core->app().state()["emergency"]["alertDelayS"].get<int>(), 21600);
        // The clock of the stores runs six hours minus eight seconds late: the alerts fall due eight
        // seconds from now on the outbox's own clock.
        const int64_t realNow = QDateTime::currentMSecsSinceEpoch();
        a.clock.setMs(realNow - 6 * kHourMs + 8000);
        const auto prepared = identity::PreparedKillSwitch::fromJson(
            a.core->account().database().getMeta(identity::kPreparedKey, nullptr));
        QVERIFY(prepared);
        panic(a);
        const std::set<std::string> alerts = {prepared->migration.id, prepared->decoyProfile.id,
                                              prepared->contactsHandoff.id};
        QCOMPARE(deferred(a), alerts);
        for (const auto &row : outboxRows(a)) {
            if (!row.not_before)
                continue;
            QVERIFY(row.sealed);
            QVERIFY(row.event.content.empty() && row.event.sig.empty());
            QCOMPARE(*row.not_before, a.clock.nowS() + 21600);
        }
        await(a.core->account().flushOutbox());
        QCOMPARE(deferred(a), alerts);
        // Nothing is due: the decoy session sleeps until the alerts are.
        QVERIFY(
            eventually([&] { return a.core->killSwitch().decoyWakeMs() > app::KillSwitch::kDecoyRetryMs; }));
        QVERIFY(onRelay(relay(), old, {1776}).empty());

        // After a restart the decoy session wakes at the earliest deferred time and sends them.
        a.close();
        a.clock.setMs(QDateTime::currentMSecsSinceEpoch());
        a.open();
        await(a.core->app().boot());
        QCOMPARE(a.core->app().phase(), std::string("pins"));
        await(a.core->app().finishLaunchPins(kChatCode, kChatPanic));
        QVERIFY(a.core->app().state()["decoy"].get<bool>());
        QVERIFY(a.core->app().state()["emergency"].is_null());
        QVERIFY(eventually([&] { return !onRelay(relay(), old, {1776}).empty(); }, 20000));
        QVERIFY(eventually([&] { return deferred(a).empty(); }, 20000));
        // Once the outbox is empty the timer stops.
        QVERIFY(eventually([&] { return a.core->killSwitch().decoyWakeMs() == -1; }, 20000));
        a.close();
    }

    void followerMovesOnlyUnderTheCommitmentRule()
    {
        ChatProfile a(relay());
        ChatProfile f(relay());
        createBare(f);
        const std::vector<std::string> follows = someKeys(4);
        prepare(a, follows);
        const Json phrases = await(a.core->app().revealMnemonic(kChatCode));
        f.core->social().follows().replace({a.pubkey});
        // The follower sees the commitment now.
        await(f.core->migrations().catchUp());
        panic(a);
        QVERIFY(!onRelay(relay(), a.pubkey, {1776}).empty());

        f.clock.advanceMs(71 * kHourMs);
        await(f.core->migrations().catchUp());
        const auto before = f.core->social().follows().follows();
        QCOMPARE(before.size(), size_t(1));
        f.clock.advanceMs(1 * kHourMs);
        await(f.core->migrations().catchUp());
        // The successor is offered, never followed without the user's word.
        QCOMPARE(f.core->social().follows().follows().size(), size_t(1));
        const Json offers = f.core->app().state()["migrationSuggestions"];
        QCOMPARE(offers.size(), size_t(1));
        QCOMPARE(offers[0]["from"].get<std::string>(), a.pubkey);
        QVERIFY(call(f, "useApp.followSuccessor", {{"from", a.pubkey}})["result"].get<bool>());
        QVERIFY(f.core->app().state()["migrationSuggestions"].empty());
        const auto after = f.core->social().follows().follows();
        QCOMPARE(after.size(), size_t(2));
        QCOMPARE(after[0], a.pubkey);
        QCOMPARE(after[1], offers[0]["to"].get<std::string>());

        // An older client's move (no commitment) of someone followed is offered too, and can be
        // set aside; a stranger's is not even offered.
        const Bytes32 friendKey = nostr::generateSecretKey();
        const std::string elsewhere = someKeys(1)[0];
        nostr::EventTemplate friendMove;
        friendMove.kind = nostr::Kind::MIGRATION;
        friendMove.tags = {{"p", elsewhere}};
        const nostr::Event strangerMove = nostr::finalizeEvent(friendMove, nostr::generateSecretKey());
        await(f.core->migrations().ingest(strangerMove));
        QCOMPARE(f.core->app().state()["migrationSuggestions"].size(), size_t(0));
        f.core->social().follows().replace({a.pubkey, after[1], nostr::getPublicKey(friendKey)});
        await(f.core->migrations().ingest(nostr::finalizeEvent(friendMove, friendKey)));
        QCOMPARE(f.core->app().state()["migrationSuggestions"].size(), size_t(1));
        call(f, "useApp.dismissSuccessor", {{"from", nostr::getPublicKey(friendKey)}});
        QCOMPARE(f.core->app().state()["migrationSuggestions"].size(), size_t(0));
        QVERIFY(!f.core->social().follows().isFollowed(elsewhere));

        // The backup account, opened from its words elsewhere, takes over the old follows.
        ChatProfile b(relay());
        b.open();
        await(b.core->app().boot());
        await(b.core->app().restoreAccount(phrases["backup"].get<std::string>(), "", kChatCode, kChatPanic));
        QCOMPARE(after[1], b.core->app().state()["pubkey"].get<std::string>());
        const Json preview = call(b, "useApp.previewHandoffFollows", {{"pubkey", a.pubkey}});
        QCOMPARE(QString::fromStdString(preview["result"].dump()),
                 QString::fromStdString(Json(follows).dump()));
        const Json applied = call(b, "useApp.applyHandoffFollows", {{"keys", follows}});
        QCOMPARE(applied["result"].get<int>(), int(b.core->social().follows().follows().size()));
        for (const auto &key : follows)
            QVERIFY(b.core->social().follows().isFollowed(key));

        // A migration that names this account, from an author without commitments and without a
        // commitment tag (an older client's), is ignored from a stranger; from an account this one
        // follows it is kept and shown on one's own page.
        const Bytes32 oldKey = nostr::generateSecretKey();
        nostr::EventTemplate legacy;
        legacy.kind = nostr::Kind::MIGRATION;
        legacy.tags = {{"p", b.core->app().state()["pubkey"].get<std::string>()}};
        const nostr::Event moved = nostr::finalizeEvent(legacy, oldKey);
        await(b.core->migrations().ingest(moved));
        QVERIFY(b.core->app().state()["migrationFrom"].is_null());
        QVERIFY(!b.core->account().database().events().get(moved.id));
        auto withOld = b.core->social().follows().follows();
        withOld.push_back(moved.pubkey);
        b.core->social().follows().replace(withOld);
        await(b.core->migrations().ingest(moved));
        QCOMPARE(b.core->app().state()["migrationFrom"].get<std::string>(), moved.pubkey);
        const auto incoming = b.core->account().database().getMeta(identity::kIncomingMigrationKey, nullptr);
        QCOMPARE(incoming["from"].get<std::string>(), moved.pubkey);
        QCOMPARE(incoming["id"].get<std::string>(), moved.id);
        const auto kept = b.core->account().database().events().get(moved.id);
        QVERIFY(kept && kept->score == 0);
        a.close();
        f.close();
        b.close();
    }
};

QTEST_GUILESS_MAIN(TestKillSwitch)
#include "test_kill_switch.moc"
