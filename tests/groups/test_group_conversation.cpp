// Three friends and a stranger run groups through the fixture relay on 127.0.0.1, each with a
// real ProfileCore and its own data folder: every control and every group line crosses the real
// wraps, outbox, relay and inbox subscription.
#include "chat/chat_profile.h"

#include "client/common/user_error.h"
#include "client/discovery/relay_routes.h"
#include "client/groups/group_chat.h"
#include "client/groups/group_store.h"
#include "client/messaging/payload.h"
#include "client/nostr/event.h"
#include "client/nostr/keys.h"
#include "client/store/records.h"
#include "support/relay_fixture.h"

using namespace vestrel;
using messaging::MessageType;
using vestrel::test::await;
using vestrel::test::ChatProfile;
using vestrel::test::eventually;
using Json = nlohmann::ordered_json;

// JSON values compared through their text, so a failure shows both.
#define QCOMPARE_JSON(actual, expected)                                                                      \
    QCOMPARE(QString::fromStdString(Json(actual).dump()), QString::fromStdString(Json(expected).dump()))

namespace {

// A call of the page, answered at once (the group operations do not wait).
Json call(ChatProfile &p, const std::string &op, const Json &args)
{
    // The fixed id 1 is enough because the answer is collected in the callback during handle(); if
    // handle() returns without calling back, the result stays null and the caller's ["result"] or
    // ["error"] reads as null.
    Json answer;
    const Json message = {{"id", 1}, {"op", op}, {"args", args}};
    p.core->router().handle(message.dump(), [&](const std::string &text) { answer = Json::parse(text); });
    return answer;
}

// Looks in the profile's log of every unwrapped message, whether or not it became a visible line.
// This lets the tests tell a delivered rumor from a displayed one.
bool receivedRumor(const ChatProfile &p, const std::string &id)
{
    return std::any_of(p.received.begin(), p.received.end(),
                       [&](const messaging::UnwrappedMessage &m) { return m.rumor.id == id; });
}

// The recipients (`p`) of the gift wraps that reached `relay`, read from its log of frames.
std::set<std::string> wrapRecipientsOn(test::RelayFixture &relay)
{
    // Each distinct `p` value appears once, so the tests can only ask whether a key received some
    // wrap on this relay, not how many.
    std::set<std::string> out;
    // Parsing with exceptions off turns unreadable log text into a discarded value that fails
    // is_array(), so the result is an empty set rather than a throw.
    const Json log = Json::parse(relay.log().toStdString(), nullptr, false);
    if (!log.is_array())
        return out;
    for (const auto &frame : log) {
        // Each logged frame is itself JSON text. Only `["EVENT", {...}]` frames with an object
        // payload are considered; anything shorter or of another kind is skipped.
        const Json message = Json::parse(frame.get<std::string>(), nullptr, false);
        if (!message.is_array() || message.size() < 2 || message[0] != "EVENT" || !message[1].is_object())
            continue;
        // The payload is dumped and parsed again to move it from the ordered JSON type into the
        // nlohmann::json that eventFromJson takes.
        const auto event = nostr::eventFromJson(nlohmann::json::parse(message[1].dump()));
        // Only kind 1059 events with a `p` tag contribute; other events, and events that fail to
        // parse, add nothing.
        if (event && event->kind == 1059)
            if (auto p = event->tagValue("p"))
                out.insert(*p);
    }
    return out;
}

// Matches a group control by its rumor author and its "action" field. A control without "action"
// reads as "", so it never matches a real action name.
bool receivedControlFrom(const ChatProfile &p, const std::string &author, const std::string &action)
{
    return std::any_of(p.received.begin(), p.received.end(), [&](const messaging::UnwrappedMessage &m) {
        return m.cls.type == MessageType::GroupControl && m.rumor.pubkey == author && m.cls.control &&
               m.cls.control->value("action", "") == action;
    });
}

} // namespace

// The slots share one relay and four profiles. QTest runs them in declaration order, so groups,
// follow rules and blocks made by one slot are still present in the next.
class TestGroupConversation : public QObject {
    Q_OBJECT

    test::RelayFixture m_relay;
    // a, b and c follow one another; stranger is followed by nobody and follows nobody, which
    // sends invitations to stranger into the pending list.
    std::unique_ptr<ChatProfile> a, b, c, stranger;

    static groups::GroupStore &store(ChatProfile &p) { return p.core->groups(); }
    static groups::GroupChat &group(ChatProfile &p) { return p.core->groupChat(); }
    // Returns nullptr when this profile has no group under `key`; eventually() treats that as "not
    // yet".
    static const groups::Group *record(ChatProfile &p, const std::string &key) { return store(p).group(key); }
    // Goes through groups::roster computed for this profile's own key, rather than the raw members
    // list. It is false when the group is absent.
    static bool listed(ChatProfile &p, const std::string &key, const std::string &pubkey)
    {
        const auto *g = record(p, key);
        return g && groups::contains(groups::roster(*g, p.pubkey), pubkey);
    }
    // The returned id is used both as the line id (line()) and as the rumor id (receivedRumor()).
    std::string say(ChatProfile &from, const std::string &key, const std::string &text,
                    std::optional<std::string> topic = std::nullopt)
    {
        return await(from.chat().sendText(key, text, std::nullopt, topic));
    }

private slots:
    // The relay must be up before the profiles are made, since each profile is built with its URL.
    void initTestCase()
    {
        QVERIFY(m_relay.start());
        for (auto *p : {&a, &b, &c, &stranger}) {
            *p = std::make_unique<ChatProfile>(m_relay.url().toStdString());
            (*p)->create();
        }
        // The three friends follow one another; nobody follows the stranger, who follows nobody.
        for (auto *p : {a.get(), b.get(), c.get()}) {
            // The set includes each profile's own key as well as the other two.
            const std::set<std::string> friends = {a->pubkey, b->pubkey, c->pubkey};
            // The set is captured by value, so the predicate stays valid after this loop iteration
            // ends.
            store(*p).setFollows([friends](const std::string &key) { return friends.count(key) > 0; });
        }
    }

    // Each profile is checked for null because initTestCase can stop at a failed QVERIFY before
    // all four exist.
    void cleanupTestCase()
    {
        for (auto *p : {&a, &b, &c, &stranger})
            if (*p)
                (*p)->close();
    }

    void friendsRunAGroup()
    {
        // Made through the page's operation.
        const Json made =
            call(*a, "useChat.createGroup", {{"name", "  Les copains "}, {"pubkeys", {b->pubkey}}});
        // An error answer has no "result"; the whole answer is printed on failure.
        QVERIFY2(made.contains("result"), made.dump().c_str());
        // The result is the group's conversation key, used by every later call in this slot.
        const std::string key = made["result"];
        // The name sent as "  Les copains " comes back trimmed on the creator's own device.
        QCOMPARE_JSON(call(*a, "groups.state", Json::object())["result"]["groups"][key]["name"],
                      Json("Les copains"));
        // Bob learns of the group only through the relay, so this waits rather than checking at
        // once.
        QVERIFY(eventually([&] { return record(*b, key); }));
        QCOMPARE(record(*b, key)->creator, a->pubkey);
        QCOMPARE(record(*b, key)->name, std::string("Les copains"));

        call(*a, "useChat.addMember", {{"key", key}, {"pubkey", c->pubkey}});
        // Waits for both sides of the addition: Bob's roster gains Carol, and Carol gets a record
        // of her own.
        QVERIFY(eventually([&] { return listed(*b, key, c->pubkey) && record(*c, key); }));
        // Carol's roster already lists Bob, so the addition carried the existing members and not
        // only her.
        QVERIFY(listed(*c, key, b->pubkey));

        // Lines reach everyone, with their author.
        const std::string hello = say(*a, key, "salut la bande");
        const std::string reply = say(*b, key, "coucou");
        for (auto *p : {b.get(), c.get()})
            QVERIFY(eventually([&] { return p->line(key, hello); }));
        for (auto *p : {a.get(), c.get()})
            QVERIFY(eventually([&] { return p->line(key, reply); }));
        // `from` is the author of the line, not the member who relayed it.
        QCOMPARE(c->line(key, hello)->from, a->pubkey);
        QCOMPARE(c->line(key, reply)->from, b->pubkey);
        QVERIFY(c->mirror["threads"][key].is_array());

        // Carol leaves the roster: she no longer receives, and what she still sends is dropped.
        call(*a, "useChat.removeMember", {{"key", key}, {"pubkey", c->pubkey}});
        // Alice's own removal applies at once on her device; Bob's copy is only awaited.
        QVERIFY(!listed(*a, key, c->pubkey));
        QVERIFY(eventually([&] { return !listed(*b, key, c->pubkey); }));
        const std::string after = say(*a, key, "entre nous");
        QVERIFY(eventually([&] { return b->line(key, after); }));
        // Carol still holds the group locally, so she can still send into it.
        const std::string intruder = say(*c, key, "je suis encore là ?");
        // The intruder's rumor is awaited as received on both devices first, so the missing lines
        // below mean "dropped", not "not yet arrived".
        QVERIFY(eventually([&] { return receivedRumor(*a, intruder) && receivedRumor(*b, intruder); }));
        QVERIFY(!a->line(key, intruder));
        QVERIFY(!b->line(key, intruder));
        // Carol never gets the line sent after her removal.
        QVERIFY(!c->line(key, after));

        // A control from someone who is not an admin changes nothing on the others' devices.
        call(*c, "useChat.createTopic", {{"key", key}, {"topic", "Pirate"}});
        // The check waits for the control to arrive before looking at the topics; otherwise an
        // empty list could just mean the control had not come yet.
        QVERIFY(eventually([&] { return receivedControlFrom(*a, c->pubkey, "create-topic"); }));
        QVERIFY(record(*a, key)->topics.empty());

        // Bob becomes admin and opens a topic; texts carry it.
        call(*a, "useChat.setAdmin", {{"key", key}, {"pubkey", b->pubkey}, {"on", true}});
        // Alice's device applies the change locally; Bob's device has to hear it over the relay
        // before Bob may act as an admin.
        QVERIFY(eventually([&] { return store(*b).isAdmin(key); }));
        // The topic " Sorties " is expected back trimmed as "Sorties".
        call(*b, "useChat.createTopic", {{"key", key}, {"topic", " Sorties "}});
        QVERIFY(eventually([&] { return record(*a, key)->topics == std::vector<std::string>{"Sorties"}; }));
        const std::string inTopic = say(*b, key, "ciné samedi ?", "Sorties");
        QVERIFY(eventually([&] { return a->line(key, inTopic); }));
        QCOMPARE(a->line(key, inTopic)->topic, std::optional<std::string>("Sorties"));

        // Bob, now admin, takes Alice's rights away: her device follows.
        call(*b, "useChat.setAdmin", {{"key", key}, {"pubkey", a->pubkey}, {"on", false}});
        // Bob's control reaches Alice over the relay; her own device then reports her as no longer
        // admin.
        QVERIFY(eventually([&] { return !store(*a).isAdmin(key); }));
        QCOMPARE(record(*a, key)->admins, std::vector<std::string>{b->pubkey});

        // Both devices hold the same group.
        auto same = [&](ChatProfile &p) {
            // Members are left out of the comparison. The roster is checked separately below
            // through groups::roster.
            Json j = groups::groupJson(*record(p, key));
            j.erase("members");
            return j;
        };
        QCOMPARE_JSON(same(*a), same(*b));
        // After Carol's removal the roster seen from Alice's key holds two people.
        QCOMPARE(groups::roster(*record(*a, key), a->pubkey).size(), size_t(2));

        // Carol leaves on her device: the conversation and the group go, and stay gone after a
        // restart.
        QVERIFY(c->lines(key) > 0);
        call(*c, "groups.leave", {{"key", key}});
        // Leaving is synchronous: the record is gone as soon as the call returns.
        QVERIFY(!record(*c, key));
        QCOMPARE(c->lines(key), size_t(0));
        // The restart rereads everything from the data folder, so the checks that follow show the
        // leave was stored.
        c->restart();
        QVERIFY(!record(*c, key));
        QCOMPARE(c->lines(key), size_t(0));
        // The follow predicate is installed again after the restart, as in initTestCase, so later
        // slots see Carol following the friends.
        const std::set<std::string> friends = {a->pubkey, b->pubkey, c->pubkey};
        store(*c).setFollows([friends](const std::string &k) { return friends.count(k) > 0; });
    }

    void groupLinesShowSeenAndVanishOnTheSendersSide()
    {
        // createGroup returns the conversation key at once; the members learn of the group through
        // the relay.
        const std::string key = group(*a).createGroup("Lecture", {b->pubkey, c->pubkey});
        QVERIFY(eventually([&] { return record(*b, key) && record(*c, key); }));
        // The third argument of 60 gives the line a 60-second lifetime, which by the check below
        // is counted in milliseconds once the line is read.
        const std::string line = await(a->chat().sendText(key, "lu ?", 60));
        QVERIFY(eventually([&] { return b->chat().find(key, line) && c->chat().find(key, line); }));
        QVERIFY(eventually([&] { return a->chat().find(key, line)->status == store::MessageStatus::Sent; }));
        // While unread, the sender's copy has no expiry yet.
        QVERIFY(!a->chat().find(key, line)->expiresAt);
        // Bob reads it: Alice sees "Vu", and her copy starts its 60 s from then.
        b->chat().markViewed(key);
        QVERIFY(b->chat().find(key, line)->expiresAt);
        QVERIFY(eventually([&] { return a->chat().find(key, line)->status == store::MessageStatus::Seen; }));
        const auto *seen = a->chat().find(key, line);
        QVERIFY(seen->readAt && seen->expiresAt);
        // Worked example: readAt + 60 s gives expiresAt - readAt = 60'000, so both fields are
        // milliseconds and the countdown starts from the reading.
        QCOMPARE(*seen->expiresAt - *seen->readAt, int64_t(60'000));
    }

    void strangersInvitationWaitsWithItsMessages()
    {
        // Alice writes at once into a new group with someone who does not follow her.
        const std::string key = group(*a).createGroup("Voisins", {stranger->pubkey});
        const std::string gid = record(*a, key)->gid;
        const std::string early = say(*a, key, "bienvenue !");
        // The stranger does not follow Alice, so her invitation is held pending, keyed by the
        // group id rather than the conversation key.
        QVERIFY(eventually([&] { return store(*stranger).pending().count(gid) > 0; }));
        // The early line has no group to land in yet, so it waits in the orphan buffer under the
        // conversation key.
        QVERIFY(eventually([&] { return stranger->chat().orphans().size(key) == 1; }));
        QVERIFY(!record(*stranger, key));
        QVERIFY(!stranger->line(key, early));
        // The pending entry records who invited.
        QCOMPARE(store(*stranger).pending().at(gid).sender, a->pubkey);

        // Accepting through the page returns true.
        QCOMPARE_JSON(call(*stranger, "groups.acceptPending", {{"gid", gid}})["result"], Json(true));
        QVERIFY(record(*stranger, key));
        // Accepting releases the buffered line into the conversation, and the buffer for this key
        // empties.
        QVERIFY(stranger->line(key, early));
        QCOMPARE(stranger->chat().orphans().size(key), size_t(0));
    }

    void invitationCodeAdmitsOneStranger()
    {
        const std::string key = group(*a).createGroup("Club", {b->pubkey});
        const std::string gid = record(*a, key)->gid;
        const Json invite = call(*a, "groups.createInvite", {{"key", key}})["result"];
        // Invite codes carry the "VST1-" prefix, the same one the parser accepts.
        QVERIFY(invite["code"].get<std::string>().rfind("VST1-", 0) == 0);
        const Json picture = call(*a, "groups.inviteQr", {{"code", invite["code"]}});
        // The QR code comes back as a base64 SVG data URI.
        QVERIFY(picture["result"].get<std::string>().rfind("data:image/svg+xml;base64,", 0) == 0);
        // Bob is not an admin of this group, so he gets a null result instead of a code.
        QCOMPARE_JSON(call(*b, "groups.createInvite", {{"key", key}})["result"],
                      Json(nullptr)); // not an admin

        QVERIFY(call(*stranger, "useChat.joinViaInvite", {{"code", invite["code"]}}).contains("result"));
        // Alice's device admits the stranger on its own once the join request reaches it.
        QVERIFY(eventually([&] { return listed(*a, key, stranger->pubkey); }));
        // The stranger does not follow Alice, so the group arrives as a pending invitation and
        // must still be accepted.
        QVERIFY(eventually([&] { return store(*stranger).pending().count(gid) > 0; }));
        store(*stranger).acceptPending(gid);
        // Once accepted, the stranger's roster already includes Bob.
        QVERIFY(listed(*stranger, key, b->pubkey));
        QVERIFY(eventually([&] { return listed(*b, key, stranger->pubkey); }));
        // A code that has been used is no longer listed.
        QCOMPARE_JSON(call(*a, "groups.listInvites", {{"key", key}})["result"], Json::array());

        // A used code and a revoked one admit nobody.
        const Json revoked = call(*a, "groups.createInvite", {{"key", key}})["result"];
        QCOMPARE_JSON(call(*a, "groups.listInvites", {{"key", key}})["result"].size(), size_t(1));
        // A code is revoked by its secret, not by its text.
        call(*a, "groups.revokeInvite", {{"secret", revoked["secret"]}});
        QCOMPARE_JSON(call(*a, "groups.listInvites", {{"key", key}})["result"], Json::array());
        // Only messages that arrive after this point are counted below.
        const size_t before = a->received.size();
        // Carol tries the code already used by the stranger and then the revoked one.
        group(*c).joinViaInvite(invite["code"]);
        group(*c).joinViaInvite(revoked["code"]);
        // Both join requests reach Alice, so the absence of Carol afterwards is a refusal and not
        // a loss in transit.
        QVERIFY(eventually([&] {
            return std::count_if(a->received.begin() + long(before), a->received.end(), [&](const auto &m) {
                       return m.rumor.pubkey == c->pubkey && m.cls.type == MessageType::GroupControl;
                   }) == 2;
        }));
        // The extra wait gives Alice's device time to act on the requests before the roster is
        // checked.
        QTest::qWait(300);
        QVERIFY(!listed(*a, key, c->pubkey));

        // A blocked member's lines stay hidden in the group.
        b->chat().block(stranger->pubkey);
        const std::string hidden = say(*stranger, key, "tu me vois ?");
        // Alice shows the line and Bob receives the rumor, so Bob's missing line comes from the
        // block and not from delivery.
        QVERIFY(eventually([&] { return a->line(key, hidden) && receivedRumor(*b, hidden); }));
        QVERIFY(!b->line(key, hidden));
    }

    void eachMemberIsReachedOnTheirOwnInboxRelays()
    {
        // Dana reads her private messages on a relay of her own, which she names in her inbox-relay
        // list on the shared relay; Bob named none, so his wraps go to the shared relay.
        test::RelayFixture danasRelay;
        QVERIFY(danasRelay.start());
        // Dana is only a key pair. No profile reads her relay; the test just inspects what landed
        // there.
        const Bytes32 dana = nostr::generateSecretKey();
        const std::string danaKey = nostr::getPublicKey(dana);
        const nostr::Event list =
            nostr::finalizeEvent(discovery::inboxRelaysTemplate({danasRelay.url().toStdString()}), dana);
        // Her inbox-relay list is placed on the shared relay, where Alice's client can look it up.
        QVERIFY(m_relay.load(QByteArray::fromStdString(Json::array({nostr::eventToJson(list)}).dump())));

        // Bob is the first recipient; Dana's list is looked up all the same.
        const std::string key = group(*a).createGroup("Deux relais", {b->pubkey, danaKey});
        QVERIFY(record(*a, key));
        const std::string line = say(*a, key, "chacun sa boîte");
        QVERIFY(eventually([&] { return b->line(key, line); }));
        QVERIFY(eventually([&] { return wrapRecipientsOn(danasRelay).count(danaKey) > 0; }));
        // Bob named no inbox relays, so his wraps must appear only on the shared relay and not on
        // Dana's.
        QVERIFY(wrapRecipientsOn(danasRelay).count(b->pubkey) == 0);
        QVERIFY(wrapRecipientsOn(m_relay).count(b->pubkey) > 0);
    }

    void membersAreCappedAtSixtyThreeOthers()
    {
        std::vector<std::string> keys;
        for (int i = 0; i < 63; ++i)
            keys.push_back(nostr::getPublicKey(nostr::generateSecretKey()));
        // Sixty-three other members, the most allowed, are accepted at creation.
        const std::string key = group(*a).createGroup("Foule", keys);
        QCOMPARE(record(*a, key)->members.size(), size_t(63));
        // A 64th other member is refused through the page, with the user-facing error text.
        const Json refused = call(*a, "useChat.addMember", {{"key", key}, {"pubkey", b->pubkey}});
        QCOMPARE_JSON(refused["error"], Json(groups::kTooManyMembersText));
        keys.push_back(b->pubkey);
        // With Bob appended the list holds 64 others, and creating such a group is refused with
        // the same text.
        const Json tooMany = call(*a, "useChat.createGroup", {{"name", "Trop"}, {"pubkeys", keys}});
        QCOMPARE_JSON(tooMany["error"], Json(groups::kTooManyMembersText));
    }

    void malformedCodeIsRefused()
    {
        // Each code is refused in the same way both by joining and by drawing its QR code.
        for (const char *code : {"VST1-", "VST1-!!!", "bonjour", "VST1-eyJ2IjoxfQ"}) {
            const Json answer = call(*stranger, "useChat.joinViaInvite", {{"code", code}});
            QCOMPARE_JSON(answer["error"], Json(groups::kBadInviteText));
            QCOMPARE_JSON(call(*stranger, "groups.inviteQr", {{"code", code}})["error"],
                          Json(groups::kBadInviteText));
        }
    }
};

// The test runs without a GUI, with its own event loop for the relay traffic and the eventually()
// waits.
QTEST_GUILESS_MAIN(TestGroupConversation)
#include "test_group_conversation.moc"
