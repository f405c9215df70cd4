// The group store alone over a real database file: the rules by which every member's device
// applies the same controls, the pending invitations, and the invitation codes.
#include "client/chat/chat_store.h"
#include "client/chat/orphan_buffer.h"
#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/common/user_error.h"
#include "client/groups/group_store.h"
#include "client/groups/invite_code.h"
#include "client/store/database.h"
#include "client/store/sealed_data.h"
#include "client/store/sealing.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace vestrel;
using groups::GroupStore;
using Json = nlohmann::ordered_json;

// JSON values compared through their text, so a failure shows both.
#define QCOMPARE_JSON(actual, expected)                                                                      \
    QCOMPARE(QString::fromStdString(Json(actual).dump()), QString::fromStdString(Json(expected).dump()))

namespace {

// Gives a 64-digit lowercase hex key with n zero-padded; for example, key(10) is 63 zeros followed
// by "a". The 65th byte holds the terminator.
std::string key(int n)
{
    char buf[65];
    std::snprintf(buf, sizeof buf, "%064x", n);
    return buf;
}

// kMe is the key the store is told belongs to the device owner, through the callback in
// Fixture::open.
const std::string kMe = key(1);
const std::string kAdmin = key(2);
// A 32-character hex group id; kKey is the conversation key built from it.
const std::string kGid = std::string(32, 'c');
const std::string kKey = "g:" + kGid;

// Builds a roster control that carries the full member list, name and group id; `members` is taken
// by value.
Json roster(const char *action, std::vector<std::string> members, const std::string &name = "Les amis")
{
    return {{"action", action}, {"gid", kGid}, {"members", members}, {"name", name}};
}

// A roster control that adds or removes one person by name, as this program sends them.
Json naming(const char *action, std::vector<std::string> members, const std::string &pubkey,
            const std::string &name = "Les amis")
{
    // Adds "pubkey" to a roster control, naming the one person it adds or removes.
    Json control = roster(action, std::move(members), name);
    control["pubkey"] = pubkey;
    return control;
}

// Each fixture has its own temporary folder and database. The members are declared in the order
// their initialisers need: dir before db, db and sealing before data.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<store::Database> db = store::Database::openInFolder(dir.path());
    store::Sealing sealing;
    store::SealedData data{*db, sealing};
    // The manual clock starts at a fixed value and moves only when advanceMs is called.
    ManualClock clock{1'760'000'000'000};
    std::unique_ptr<GroupStore> groups;

    Fixture()
    {
        // A random data key is set before open(), since the store is hydrated from sealed data.
        sealing.setDataKey(randomBytes32());
        open();
    }
    // Calling open() again builds a fresh store over the same database and hydrates it, which the
    // tests use as a restart.
    void open()
    {
        groups = std::make_unique<GroupStore>(
            data, [] { return kMe; }, clock);
        groups->hydrate();
    }
    // Returns null when the store has no group under kKey.
    const groups::Group *group() const { return groups->group(kKey); }
};

// The record without its creation time (which is the time of whichever control made it).
Json comparable(const groups::Group &group)
{
    // created_at depends on which control happened to create the record, so it is removed before
    // comparing devices.
    Json out = groups::groupJson(group);
    out.erase("created_at");
    return out;
}

} // namespace

class TestGroupRules : public QObject {
    Q_OBJECT

private slots:
    void rosterControlsConvergeInAnyOrder()
    {
        // One admin's history: made, grown, someone removed, grown again. Every order of arrival
        // leaves the same record on every device.
        const std::vector<std::pair<Json, int64_t>> history = {
            {roster("add-member", {kAdmin, kMe, key(3)}, "Un"), 100},
            {roster("add-member", {kAdmin, kMe, key(3), key(4)}, "Deux"), 110},
            {naming("remove-member", {kAdmin, kMe, key(4)}, key(3), "Deux"), 120},
            {roster("add-member", {kAdmin, kMe, key(4), key(5)}, "Trois"), 130},
        };
        Fixture inOrder;
        for (const auto &[control, at] : history)
            inOrder.groups->applyControl(kAdmin, control, at, true);
        const Json expected = comparable(*inOrder.group());
        // In order, the record ends as key(3) removed at 120, then key(4) and key(5) at 130; kMe
        // is never stored in members, and the name is that of the newest control.
        QCOMPARE_JSON(expected["members"], Json({kAdmin, key(4), key(5)}));
        QCOMPARE_JSON(expected["name"], Json("Trois"));

        // The order starts sorted so that next_permutation walks through all 4! = 24 orders.
        std::vector<size_t> order{0, 1, 2, 3};
        int orders = 0;
        do {
            // A fresh fixture per order keeps each order independent of the others.
            Fixture device;
            for (size_t i : order)
                device.groups->applyControl(kAdmin, history[i].first, history[i].second, true);
            QVERIFY(device.group());
            QCOMPARE_JSON(comparable(*device.group()), expected);
            ++orders;
        } while (std::next_permutation(order.begin(), order.end()));
        // The count proves every permutation was checked.
        QCOMPARE(orders, 24);
    }

    void sameSecondControlsOfTwoAdminsMerge()
    {
        Fixture f;
        QVERIFY(f.groups->applyControl(kAdmin, roster("add-member", {kAdmin, kMe, key(3)}), 100, true));
        // key(3) is made admin in the same second the group is created.
        QVERIFY(f.groups->applyControl(kAdmin, {{"action", "set-admin"}, {"gid", kGid}, {"pubkey", key(3)}},
                                       100, true));
        QVERIFY(
            f.groups->applyControl(kAdmin, roster("add-member", {kAdmin, kMe, key(3), key(4)}), 101, true));
        QVERIFY(
            f.groups->applyControl(key(3), roster("add-member", {key(3), kMe, kAdmin, key(5)}), 101, true));
        // Two admins sending rosters in the same second merge: neither roster drops key(4) or
        // key(5).
        QCOMPARE_JSON(Json(f.group()->members), Json({kAdmin, key(3), key(4), key(5)}));
    }

    void controlRules_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("control");
        QTest::addColumn<qint64>("at");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");

        const auto text = [](const Json &j) { return QString::fromStdString(j.dump()); };
        const auto k = [](int n) { return QString::fromStdString(key(n)); };
        // `many` holds the admin, kMe and 63 others, 65 in all, which is over the cap.
        std::vector<std::string> many{kAdmin, kMe};
        for (int i = 10; i < 73; ++i)
            many.push_back(key(i));
        // The group starts as {admin (creator, admin), me, key 3}, last control at 100.
        QTest::newRow("non-admin add ignored")
            << k(3) << text(roster("add-member", {key(3), kMe, kAdmin, key(9)})) << qint64(200) << false
            << "members" << text(Json({kAdmin, key(3)}));
        // A control at 99 is older than the last at 100 but still adds key(9).
        QTest::newRow("older addition still adds")
            << k(2) << text(roster("add-member", {kAdmin, kMe, key(3), key(9)}, "Vieux")) << qint64(99)
            << true << "members" << text(Json({kAdmin, key(3), key(9)}));
        // The same older control leaves the newer name in place.
        QTest::newRow("older addition keeps the newer name")
            << k(2) << text(roster("add-member", {kAdmin, kMe, key(3), key(9)}, "Vieux")) << qint64(99)
            << true << "name" << text(Json("Les amis"));
        // An older removal that names nobody is ignored.
        QTest::newRow("older removal naming nobody ignored")
            << k(2) << text(roster("remove-member", {kAdmin, kMe})) << qint64(99) << false << "members"
            << text(Json({kAdmin, key(3)}));
        QTest::newRow("older removal naming its member applies")
            << k(2) << text(naming("remove-member", {kAdmin, kMe}, key(3))) << qint64(99) << true << "members"
            << text(Json({kAdmin}));
        // Additions never remove anyone, so key(3) stays even though this list omits it.
        QTest::newRow("addition without me keeps me")
            << k(2) << text(roster("add-member", {kAdmin, key(9)})) << qint64(200) << true << "members"
            << text(Json({kAdmin, key(3), key(9)}));
        // Worked example: the list {admin} names key(3) as removed, which leaves members {admin},
        // while kMe keeps the group.
        QTest::newRow("removal of another with a list lacking me keeps me")
            << k(2) << text(naming("remove-member", {kAdmin}, key(3))) << qint64(200) << true << "members"
            << text(Json({kAdmin}));
        // An empty field column means the group must be gone.
        QTest::newRow("removal naming me forgets the group")
            << k(2) << text(naming("remove-member", {kAdmin, kMe, key(3)}, kMe)) << qint64(200) << true << ""
            << "";
        QTest::newRow("same second applies")
            << k(2) << text(roster("add-member", {kAdmin, kMe, key(9)})) << qint64(100) << true << "members"
            << text(Json({kAdmin, key(3), key(9)}));
        QTest::newRow("65 members ignored") << k(2) << text(roster("add-member", many)) << qint64(200)
                                            << false << "members" << text(Json({kAdmin, key(3)}));
        // No entry is a valid key, so the control is ignored.
        QTest::newRow("no valid member ignored")
            << k(2) << text(roster("add-member", {"zz", "x"})) << qint64(200) << false << "members"
            << text(Json({kAdmin, key(3)}));
        QTest::newRow("set-admin by an admin")
            << k(2) << text(Json{{"action", "set-admin"}, {"gid", kGid}, {"pubkey", key(3)}}) << qint64(150)
            << true << "admins" << text(Json({kAdmin, key(3)}));
        // Removing the only admin is refused.
        QTest::newRow("last admin stays")
            << k(2) << text(Json{{"action", "unset-admin"}, {"gid", kGid}, {"pubkey", kAdmin}}) << qint64(200)
            << false << "admins" << text(Json({kAdmin}));
        QTest::newRow("topic by an admin")
            << k(2) << text(Json{{"action", "create-topic"}, {"gid", kGid}, {"topic", "  Sorties  "}})
            << qint64(200) << true << "topics" << text(Json({"Sorties"}));
        QTest::newRow("topic by a member ignored")
            << k(3) << text(Json{{"action", "create-topic"}, {"gid", kGid}, {"topic", "Sorties"}})
            << qint64(200) << false << "topics" << text(Json::array());
        QTest::newRow("rename with a roster control")
            << k(2) << text(roster("add-member", {kAdmin, kMe, key(3)}, "  Nouveau nom ")) << qint64(200)
            << true << "name" << text(Json("Nouveau nom"));
        // A removal whose list lacks kMe counts as a removal of me and forgets the group.
        QTest::newRow("removal not naming me forgets the group")
            << k(2) << text(roster("remove-member", {kAdmin, key(3)})) << qint64(200) << true << ""
            << "";
    }

    void controlRules()
    {
        QFETCH(QString, sender);
        QFETCH(QString, control);
        QFETCH(qint64, at);
        QFETCH(bool, applied);
        QFETCH(QString, field);
        QFETCH(QString, value);
        Fixture f;
        // Every row starts from the same group: {admin, kMe, key(3)}, with its last control at
        // 100.
        QVERIFY(f.groups->applyControl(kAdmin, roster("add-member", {kAdmin, kMe, key(3)}), 100, true));
        QCOMPARE_JSON(
            f.groups->applyControl(sender.toStdString(), Json::parse(control.toStdString()), at, true),
            applied);
        // A forgotten group must be absent both from memory and from the database's "groups"
        // table.
        if (field.isEmpty()) {
            QVERIFY(!f.group());
            QVERIFY(!f.db->table("groups").get(kKey));
            return;
        }
        const Json record = groups::groupJson(*f.group());
        QCOMPARE_JSON(record[field.toStdString()], Json::parse(value.toStdString()));
        // What was applied is what a restart reads back.
        f.open();
        QCOMPARE_JSON(groups::groupJson(*f.group()), record);
    }

    void twoAdminsWithAStaleRosterLoseNobody()
    {
        // The creator A and a second admin B. B adds C; A never hears of it and re-announces its
        // stale roster, then removes D with a list that still lacks C. Every device keeps C.
        const std::string a = kAdmin, b = key(3), c = key(7), d = key(4);
        // A and B are both admins from 101; C is added by B only, and A's later controls never
        // mention C.
        const std::vector<std::pair<std::pair<std::string, Json>, int64_t>> history = {
            {{a, roster("add-member", {a, kMe, b, d})}, 100},
            {{a, Json{{"action", "set-admin"}, {"gid", kGid}, {"pubkey", b}}}, 101},
            {{b, naming("add-member", {b, kMe, a, d, c}, c)}, 110},
            {{a, roster("add-member", {a, kMe, b, d})}, 120},
            {{a, naming("remove-member", {a, kMe, b}, d)}, 130},
        };
        Fixture f;
        for (const auto &[control, at] : history)
            QVERIFY(f.groups->applyControl(control.first, control.second, at, true));
        QCOMPARE_JSON(Json(f.group()->members), Json({a, b, c}));
        QCOMPARE_JSON(Json(f.group()->admins), Json({a, b}));

        // B's stale announcement, made after the removal, does not bring D back, even after a
        // restart; only an addition that names D does.
        f.open();
        // The stale roster lists D at 140, after D's removal at 130, and is still ignored.
        f.groups->applyControl(b, roster("add-member", {b, kMe, a, c, d}), 140, true);
        QCOMPARE_JSON(Json(f.group()->members), Json({a, b, c}));
        // Only an addition that names D brings D back.
        QVERIFY(f.groups->applyControl(a, naming("add-member", {a, kMe, b, c, d}, d), 150, true));
        QCOMPARE_JSON(Json(f.group()->members), Json({a, b, c, d}));

        // Arriving in the reverse order gives the same roster.
        Fixture reverse;
        reverse.groups->applyControl(a, naming("add-member", {a, kMe, b, c, d}, d), 150, true);
        reverse.groups->applyControl(b, roster("add-member", {b, kMe, a, c, d}), 140, true);
        for (auto it = history.rbegin(); it != history.rend(); ++it)
            reverse.groups->applyControl(it->first.first, it->first.second, it->second, true);
        QCOMPARE_JSON(Json(reverse.group()->members), Json({a, b, c, d}));
    }

    void aGroupLeftComesBackOnlyByANamedAddition()
    {
        Fixture f;
        f.groups->applyControl(kAdmin, roster("add-member", {kAdmin, kMe, key(3)}), 100, true);
        // The clock moves on before leaving, so the leave is recorded at a later time.
        f.clock.advanceMs(60'000);
        f.groups->leave(kKey);
        QVERIFY(!f.group());
        // `later` falls after the leave, so the refusal below does not come from the control being
        // older than the leave.
        const int64_t later = f.clock.nowS() + 10;
        // The restart checks that having left is kept on disk.
        f.open();
        // A plain roster that lists kMe does not bring the group back.
        QVERIFY(!f.groups->applyControl(kAdmin, roster("add-member", {kAdmin, kMe, key(3)}), later, true));
        QVERIFY(!f.group());
        // A control that names kMe as added does bring it back.
        QVERIFY(
            f.groups->applyControl(kAdmin, naming("add-member", {kAdmin, kMe, key(3)}, kMe), later, true));
        QVERIFY(f.group());
    }

    void groupIdsOtherThan32HexAreRefused_data()
    {
        QTest::addColumn<QString>("gid");
        QTest::addColumn<bool>("made");
        QTest::newRow("32 hex") << QString::fromStdString(kGid) << true;
        // An upper-case id is accepted; by the row's name it is lower-cased.
        QTest::newRow("upper case is lower-cased") << QString(32, 'C') << true;
        QTest::newRow("31 hex") << QString(31, 'c') << false;
        QTest::newRow("33 hex") << QString(33, 'c') << false;
        QTest::newRow("not hex") << QString(32, 'g') << false;
        // Twenty-six hex digits after "../../" make 32 characters that are not all hex, so the id
        // is refused.
        QTest::newRow("a path") << QString("../../") + QString(26, 'c') << false;
        QTest::newRow("empty") << QString() << false;
    }

    void groupIdsOtherThan32HexAreRefused()
    {
        QFETCH(QString, gid);
        QFETCH(bool, made);
        Fixture f;
        Json control = roster("add-member", {kAdmin, kMe});
        control["gid"] = gid.toStdString();
        // The last argument true takes the path where the group is created directly.
        QCOMPARE(f.groups->applyControl(kAdmin, control, 100, true), made);
        QCOMPARE(f.groups->groups().size(), size_t(made ? 1 : 0));
        // With the last argument false, an id that was refused must be refused again.
        QVERIFY(!f.groups->applyControl(kAdmin, control, 100, false) || made);
        // Neither path leaves a pending invitation: a valid id already has its group from the
        // first call.
        QCOMPARE(f.groups->pending().size(), size_t(0));
        if (made)
            QVERIFY(f.group());
    }

    void orphanBufferIsBoundedAcrossGroups()
    {
        // Messages for thousands of invented groups: the buffer keeps a bounded number, and
        // what waited past its time makes room again.
        chat::OrphanBuffer buffer;
        const int64_t now = 1'760'000'000;
        // Each message goes to its own conversation ("g:" plus 32 hex digits of `group`), has id
        // key(n) and carries 200 bytes of content.
        const auto message = [](int group, int n, int64_t at) {
            messaging::UnwrappedMessage m;
            char gid[33];
            std::snprintf(gid, sizeof gid, "%032x", group);
            m.peer = std::string("g:") + gid;
            m.rumor.id = key(n);
            m.rumor.created_at = at;
            m.rumor.content = std::string(200, 'x');
            return m;
        };
        int held = 0;
        // 3000 distinct groups with one message each: exactly kTotal are held and the rest are
        // refused.
        for (int i = 0; i < 3000; ++i)
            held += buffer.hold(message(i, i, now), now);
        QCOMPARE(size_t(held), chat::OrphanBuffer::kTotal);
        QCOMPARE(buffer.total(), chat::OrphanBuffer::kTotal);
        // Once the total is reached, a new group's message is refused.
        QVERIFY(!buffer.hold(message(5000, 5000, now), now));
        // Taking a group's messages makes room.
        QCOMPARE(buffer.take(message(0, 0, now).peer).size(), size_t(1));
        QVERIFY(buffer.hold(message(5000, 5000, now), now));
        // Past the waiting time everything goes; the rules per group still hold.
        const int64_t later = now + chat::OrphanBuffer::kKeepS;
        // kPerKey + 5 messages go to one group, so the per-group cap drops 5 of them.
        for (size_t i = 0; i < chat::OrphanBuffer::kPerKey + 5; ++i)
            buffer.hold(message(7000, 7000 + int(i), later), later);
        QCOMPARE(buffer.size(message(7000, 0, later).peer), chat::OrphanBuffer::kPerKey);
        // The total equals kPerKey, which shows the earlier 3000 were dropped by age.
        QCOMPARE(buffer.total(), chat::OrphanBuffer::kPerKey);
        // A message created more than kMaxAgeS before the given time is refused.
        QVERIFY(!buffer.hold(message(7001, 7000, later - chat::OrphanBuffer::kMaxAgeS - 1), later));
        // A big message counts by its size.
        chat::OrphanBuffer sized;
        auto big = message(1, 1, now);
        // Content of exactly kMaxBytes is already refused.
        big.rumor.content = std::string(chat::OrphanBuffer::kMaxBytes, 'y');
        QVERIFY(!sized.hold(big, now));
    }

    void removingTheCreatorKeepsThemInTheRoster()
    {
        Fixture f;
        f.groups->applyControl(kAdmin, roster("add-member", {kAdmin, kMe, key(3)}), 100, true);
        f.groups->applyControl(kAdmin, {{"action", "set-admin"}, {"gid", kGid}, {"pubkey", key(3)}}, 101,
                               true);
        // key(3), now an admin, sends a roster without the creator and names nobody removed.
        QVERIFY(f.groups->applyControl(key(3), roster("remove-member", {key(3), kMe}), 102, true));
        // The creator stays in members, though it is no longer listed as admin.
        QCOMPARE_JSON(Json(f.group()->members), Json({key(3), kAdmin}));
        QCOMPARE_JSON(Json(f.group()->admins), Json({key(3)}));
    }

    void strangersInviteAndPendingIsReplaced()
    {
        Fixture f;
        // Passing false sends the roster into the pending list instead of making the group.
        QVERIFY(f.groups->applyControl(kAdmin, roster("add-member", {kAdmin, kMe}, "Premier"), 100, false));
        QVERIFY(!f.group());
        QCOMPARE(f.groups->pending().at(kGid).name, std::string("Premier"));
        // A newer invitation for the same gid replaces the older one rather than adding a second.
        QVERIFY(f.groups->applyControl(kAdmin, roster("add-member", {kAdmin, kMe, key(3)}, "Second"), 110,
                                       false));
        QCOMPARE(f.groups->pending().size(), size_t(1));
        QCOMPARE(f.groups->pending().at(kGid).name, std::string("Second"));
        // Kept sealed across a restart, then accepted.
        f.open();
        // After a restart the pending entry keeps the time of the control that replaced it.
        QCOMPARE(f.groups->pending().at(kGid).at, int64_t(110));
        // Accepting makes the group from the latest pending roster; members exclude kMe.
        QVERIFY(f.groups->acceptPending(kGid));
        QVERIFY(f.groups->pending().empty());
        QCOMPARE_JSON(Json(f.group()->members), Json({kAdmin, key(3)}));
        QCOMPARE(f.group()->creator, kAdmin);
        // A second restart shows the accepted group stored and the pending entry gone.
        f.open();
        QVERIFY(f.group());
        QVERIFY(f.groups->pending().empty());
        QCOMPARE_JSON(f.groups->state()["groups"][kKey]["name"], Json("Second"));
    }

    void subjectRenamesOnlyWhenNewer()
    {
        Fixture f;
        f.groups->applyControl(kAdmin, roster("add-member", {kAdmin, kMe}, "Avant"), 100, true);
        // A subject dated 99 is older than the name set at 100, so it is ignored.
        f.groups->noteSubject(kKey, "Trop vieux", 99);
        QCOMPARE(f.group()->name, std::string("Avant"));
        f.groups->noteSubject(kKey, "Après", 120);
        QCOMPARE(f.group()->name, std::string("Après"));
        // The accepted rename records its time as name_at.
        QCOMPARE(f.group()->name_at, int64_t(120));
    }

    void createGroupCapsOtherMembers()
    {
        Fixture f;
        // kMe is in the list; it does not count towards the 63 others.
        std::vector<std::string> keys{kMe};
        for (int i = 10; i < 73; ++i)
            keys.push_back(key(i));
        const std::string made = f.groups->createGroup("  Soixante-trois  ", keys);
        QCOMPARE(f.groups->group(made)->members.size(), size_t(63));
        // The name is stored trimmed.
        QCOMPARE(f.groups->group(made)->name, std::string("Soixante-trois"));
        // key(80) makes 64 others, and creation throws a UserError with the cap text.
        keys.push_back(key(80));
        try {
            f.groups->createGroup("Trop", keys);
            QFAIL("64 other members accepted");
        } catch (const UserError &e) {
            QCOMPARE(std::string(e.what()), std::string(groups::kTooManyMembersText));
        }
    }

    void groupConversationKeys()
    {
        // The page names a group by "g:" and its id, in any case; nothing else passes.
        QCOMPARE(chat::conversationKeyOf("g:" + std::string(32, 'C')), std::optional<std::string>(kKey));
        // These ids are refused: too short, too long, with a trailing "/", and with the wrong
        // prefix.
        for (const std::string bad : {"g:" + std::string(31, 'c'), "g:" + std::string(33, 'c'),
                                      "g:" + std::string(31, 'c') + "/", "h:" + std::string(32, 'c')})
            QVERIFY(!chat::conversationKeyOf(bad));
    }

    void inviteCodesRoundTrip()
    {
        // The secret is 12 random bytes in hex; the name includes a non-ASCII character to test
        // the encoding.
        const groups::InviteCode code{kAdmin, kGid, "Les amis ✨", toHex(randomBytes(12))};
        const std::string text = groups::formatInviteCode(code);
        QVERIFY(text.rfind("VST1-", 0) == 0);
        // The code contains no "=" padding.
        QVERIFY(text.find('=') == std::string::npos);
        // Whitespace around the code is ignored when parsing.
        const auto parsed = groups::parseInviteCode("  " + text + "\n");
        QVERIFY(parsed);
        QCOMPARE(parsed->creator, kAdmin);
        QCOMPARE(parsed->gid, kGid);
        QCOMPARE(parsed->name, code.name);
        QCOMPARE(parsed->secret, code.secret);
    }

    void malformedInviteCodes_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("prefix");
        const auto row = [](const char *name, Json j, const char *prefix = "VST1-") {
            QTest::newRow(name) << QString::fromStdString(j.dump()) << prefix;
        };
        // A valid object; each row breaks exactly one thing about it.
        const Json good = {{"v", 1}, {"c", kAdmin}, {"gid", kGid}, {"n", "x"}, {"s", "00aa"}};
        auto with = [&](const char *field, Json value) {
            Json j = good;
            j[field] = value;
            return j;
        };
        auto without = [&](const char *field) {
            Json j = good;
            j.erase(field);
            return j;
        };
        row("other prefix", good, "VST2-");
        row("version 2", with("v", 2));
        row("version as text", with("v", "1"));
        row("empty secret", with("s", ""));
        row("no name", without("n"));
        row("upper-case creator", with("c", std::string(64, 'A')));
        row("short creator", with("c", kAdmin.substr(2)));
        row("creator not hex", with("c", std::string(64, 'g')));
        row("empty group id", with("gid", ""));
        row("long group id", with("gid", std::string(65, 'a')));
        row("group id with a path", with("gid", "../../x"));
        row("not an object", Json::array({1}));
        QTest::newRow("broken base64") << QString("*not base64*") << "VST1-";
        // Nested brackets are base64-encoded like the other rows; they test that deep nesting is
        // refused.
        QTest::newRow("deep nesting") << QString(std::string(300, '[').c_str()) << "VST1-";
    }

    void malformedInviteCodes()
    {
        QFETCH(QString, json);
        QFETCH(QString, prefix);
        const QByteArray raw = json.toUtf8();
        // Only the row beginning with '*' is used as is. All others are base64url-encoded without
        // padding, as real codes are.
        const std::string body =
            json.startsWith('*')
                ? json.toStdString()
                : raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals).toStdString();
        // Every row must fail to parse.
        QVERIFY(!groups::parseInviteCode(prefix.toStdString() + body));
    }
};

// The rules run without a GUI; none of them needs an event loop.
QTEST_GUILESS_MAIN(TestGroupRules)
#include "test_group_rules.moc"
