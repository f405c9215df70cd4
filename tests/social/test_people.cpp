// People against a real relay on 127.0.0.1, on real accounts in temporary folders: what the
// follow list looks like on the relays, which lists of one's own are taken, mutes, statuses,
// onboarding from community lists, profiles; and the lists read back by another library.
#include "chat/chat_profile.h"
#include "client/app/account_session.h"
#include "client/app/app_store.h"
#include "client/app/profile_core.h"
#include "client/bridge/bridge_router.h"
#include "client/common/hex.h"
#include "client/common/user_error.h"
#include "client/identity/vault.h"
#include "client/nostr/keys.h"
#include "client/nostr/kinds.h"
#include "client/nostr/network_tags.h"
#include "client/nostr/nip19.h"
#include "client/nostr/nip44.h"
#include "client/relays/relay_hub.h"
#include "client/social/communities.h"
#include "client/social/feed/feed_store.h"
#include "client/social/names.h"
#include "client/social/social_core.h"
#include "client/store/database.h"
#include "support/await_task.h"
#include "support/cli_runner.h"
#include "support/relay_fixture.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <set>

using namespace vestrel;
using vestrel::test::await;

namespace {

// One account on disk with its session and its people, on a clock the test moves.
struct Person {
    // Drives the social layer of real accounts against a local test relay, then reads what
    // actually reached the relay through a separate RelayHub. Each Person creates an account
    // folder with the CLI init command, unlocks an AccountSession and builds a SocialCore from its
    // parts, on a ManualClock the test can move forward. appFields collects whatever SocialCore
    // reports through onAppFields. The TestPeople slots cover the encrypted follow set published
    // beside an empty contact list, adoption or refusal of one's own lists, mutes, expiring
    // statuses, onboarding from community lists, profile editing and fetching, close people and
    // bridge calls. m_relay and m_reader are shared by every slot and are set up in initTestCase.
    QTemporaryDir dir;
    // Starts at the wall clock in milliseconds; tests move it with advanceMs so that time rules
    // such as status expiry can be checked without waiting.
    ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
    std::unique_ptr<app::AccountSession> session;
    std::unique_ptr<social::SocialCore> social;
    nlohmann::ordered_json appFields = nlohmann::ordered_json::object();
    std::string self;
    // Copied from the vault after unlocking; sign uses it, and so does the conversation key that
    // decrypts one's own follow set.
    Bytes32 secret{};

    explicit Person(const QString &relay)
    {
        // The account folder must exist before the session opens it; QCOMPARE_EQ leaves the
        // constructor early on failure.
        QCOMPARE_EQ(test::runCli({"--data", dir.path(), "init"}).exitCode, 0);
        app::AccountOptions options;
        options.dataFolder = dir.path();
        options.relays = {relay.toStdString()};
        session = std::make_unique<app::AccountSession>(options);
        // Unlock must finish before pubkey and the secret key are read.
        await(session->unlock());
        self = session->pubkey();
        secret = session->vault().getSecretKey();
        // Background tasks of the social core run on the session's runner; the destructor resets
        // social before the session goes, so owner outlives every task it starts.
        app::AccountSession *owner = session.get();
        social = std::make_unique<social::SocialCore>(social::SocialParts{
            session->database(), session->sealedData(), session->vault(), session->hub(),
            session->publisher(), [owner](QCoro::Task<> task) { owner->background().start(std::move(task)); },
            clock});
        // Merges each reported field, so a later report of the same key replaces the earlier one;
        // tests read follows, mutes and profiles from here.
        social->onAppFields([this](const nlohmann::ordered_json &fields) {
            for (const auto &[key, value] : fields.items())
                appFields[key] = value;
        });
    }
    ~Person()
    {
        // The social core goes first, so no new work is started, then the session's pending work
        // is awaited with a bound of 5000.
        social.reset();
        await(session->settle(5000));
    }

    nostr::Event sign(int kind, nostr::Tags tags, std::string content, int64_t at) const
    {
        nostr::EventTemplate t;
        t.kind = kind;
        t.tags = std::move(tags);
        t.content = std::move(content);
        t.created_at = at;
        // Signed with this account's secret, so the event passes as one of its own: it can be
        // loaded into the relay or ingested as if it came from another device.
        return nostr::finalizeEvent(t, secret);
    }
    // Seconds of the manual clock, the same time base as created_at.
    int64_t now() const { return clock.nowS(); }
};

std::string randomKey()
{
    // A key with no account behind it, used as a stranger to follow, mute or block.
    return nostr::getPublicKey(nostr::generateSecretKey());
}

// A PNG of one solid colour as a data URL, the form of picture that updateProfile is given.
std::string pngDataUrl(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + png.toBase64().toStdString();
}

} // namespace

class TestPeople : public QObject {
    Q_OBJECT

    test::RelayFixture m_relay;
    // A hub of its own on the system clock, so reads through it show what the relay stored rather
    // than what any Person holds locally.
    std::unique_ptr<relays::RelayHub> m_reader;

    // What the relay keeps of one author's events of a kind, newest first.
    std::vector<nostr::Event> stored(const std::string &author, int kind)
    {
        nostr::Filter filter;
        filter.authors = std::vector<std::string>{author};
        filter.kinds = std::vector<int>{kind};
        std::vector<nostr::Event> found = await(m_reader->query(filter));
        // Newest first, so front() is the latest; std::sort is not stable, so events with the same
        // created_at come in no fixed order.
        std::sort(found.begin(), found.end(),
                  [](const nostr::Event &a, const nostr::Event &b) { return a.created_at > b.created_at; });
        return found;
    }

    std::vector<std::string> privateListOnRelay(const Person &person)
    {
        const auto lists = stored(person.self, nostr::Kind::FOLLOW_SET);
        if (lists.empty())
            return {};
        // The follow set is encrypted to oneself, from one's own secret and public key; if it
        // cannot be read, the result is an empty list.
        const Bytes32 conversation = nostr::nip44::getConversationKey(person.secret, person.self);
        return social::readPrivateList(lists.front().content, conversation, {})
            .value_or(std::vector<std::string>{});
    }

    // After a follow change the public contact list is empty and not earlier than the private list.
    void checkPublicListIsEmpty(const Person &person)
    {
        const auto contacts = stored(person.self, nostr::Kind::CONTACT_LIST);
        const auto lists = stored(person.self, nostr::Kind::FOLLOW_SET);
        QVERIFY(!contacts.empty() && !lists.empty());
        QVERIFY(contacts.front().tags.empty());
        QCOMPARE(contacts.front().content, std::string());
        // Equal timestamps pass: the contact list must only not be older than the follow set.
        QVERIFY(contacts.front().created_at >= lists.front().created_at);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_relay.start());
        relays::RelayHubSettings settings;
        settings.initialRelays = {m_relay.url().toStdString()};
        // The reader knows only the test relay.
        m_reader = std::make_unique<relays::RelayHub>(systemClock(), settings);
    }
    // Closes the reader while the relay is still running.
    void cleanupTestCase() { m_reader.reset(); }

    void followChangesPublishOnlyThePrivateForm()
    {
        Person person(m_relay.url());
        await(person.social->open());
        const std::string a = randomKey(), b = randomKey();
        // Two changes within one second of the clock.
        await(person.social->follow(a));
        const int64_t first = person.social->follows().privateAt();
        await(person.social->follow(b));
        const int64_t second = person.social->follows().privateAt();
        QVERIFY(first >= person.now());
        // Both follows fall in the same clock second, yet the second list is dated one second
        // later, so it replaces the first: with first = T, second = T + 1.
        QCOMPARE(second, first + 1);
        QCOMPARE(privateListOnRelay(person), (std::vector<std::string>{a, b}));
        // The newest follow set on the relay carries the second date.
        QCOMPARE(stored(person.self, nostr::Kind::FOLLOW_SET).front().created_at, second);
        checkPublicListIsEmpty(person);
        // Follows are reported in the order they were made.
        QVERIFY(person.appFields["follows"] == nlohmann::ordered_json::array({a, b}));

        await(person.social->unfollow(a));
        QCOMPARE(privateListOnRelay(person), (std::vector<std::string>{b}));
        checkPublicListIsEmpty(person);
        // Oneself, blanks and keys already there change nothing.
        await(person.social->follow(person.self));
        await(person.social->follow(b));
        // Following oneself and following b a second time both leave the list at {b}.
        QCOMPARE(person.social->follows().follows(), (std::vector<std::string>{b}));
    }

    void listsReadBackWithAnotherLibrary()
    {
#ifndef VESTREL_NODE
        // Skipped when the build has no node path.
        QSKIP("node or the interop packages (tests/social/interop) are missing");
#else
        Person person(m_relay.url());
        await(person.social->open());
        const std::string a = randomKey(), b = randomKey();
        await(person.social->follow(a));
        await(person.social->follow(b));
        nlohmann::ordered_json events = nlohmann::ordered_json::array();
        // The newest profile, contact list and follow set as the relay stores them.
        for (int kind : {nostr::Kind::PROFILE, nostr::Kind::CONTACT_LIST, nostr::Kind::FOLLOW_SET})
            events.push_back(nostr::eventToJson(stored(person.self, kind).front()));
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("events.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(events.dump()));
        file.close();
        QProcess node;
        node.start(QStringLiteral(VESTREL_NODE), {QStringLiteral(VESTREL_INTEROP_SCRIPT), file.fileName(),
                                                  QString::fromStdString(toHex(person.secret))});
        QVERIFY(node.waitForFinished(30000));
        QVERIFY2(node.exitCode() == 0, node.readAllStandardError().constData());
        const nlohmann::json read = nlohmann::json::parse(node.readAllStandardOutput().toStdString());
        // The follow set, decrypted by the other library, holds one p tag per follow, in follow
        // order.
        QVERIFY(read["follows"] ==
                nlohmann::json::array({nlohmann::json::array({"p", a}), nlohmann::json::array({"p", b})}));
        QVERIFY(read["contactList"]["tags"] == nlohmann::json::array());
        QVERIFY(read["contactList"]["content"] == "");
        // followsAt is the date of the follow set; the contact list is not older than it.
        QVERIFY(read["contactList"]["created_at"].get<int64_t>() >= read["followsAt"].get<int64_t>());
        const std::string name = social::generatedName(person.self);
        QVERIFY(read["profile"]["name"] == name);
        QVERIFY(read["profile"]["display_name"] == name);
        QVERIFY(read["profile"]["about"] == "sur Vestrel");
        // The profile read back carries the generated name, a fixed about text and a PNG data URL
        // as picture.
        QVERIFY(read["profile"]["picture"].get<std::string>().rfind("data:image/png;base64,", 0) == 0);
#endif
    }

    void ownListsTakenOrIgnored()
    {
        Person person(m_relay.url());
        const std::string a = randomKey(), b = randomKey(), c = randomKey(), d = randomKey();
        const int64_t t = person.now();
        // Before any private list, one's own contact list that names someone is taken.
        const nostr::Event legacy = person.sign(3, {{"p", a}, {"p", b}}, "", t - 40);
        QVERIFY(m_relay.load(
            QByteArray::fromStdString(nlohmann::ordered_json::array({nostr::eventToJson(legacy)}).dump())));
        await(person.social->open());
        QCOMPARE(person.social->follows().follows(), (std::vector<std::string>{a, b}));
        // Direct follows are at distance 1; in this test, someone outside one's own list is at
        // distance 3.
        QCOMPARE(person.social->graph().distance(a), 1);
        // One that names nobody changes nothing.
        person.social->ingest(person.sign(3, {}, "", t + 1));
        QCOMPARE(person.social->follows().follows(), (std::vector<std::string>{a, b}));
        // Once a private list exists, an own contact list with entries is ignored, even newer.
        await(person.social->follow(c));
        const int64_t at = person.social->follows().privateAt();
        QVERIFY(at > 0);
        // Dated 100 seconds after the private list and naming d, but ignored, so d stays at
        // distance 3.
        person.social->ingest(person.sign(3, {{"p", d}}, "", at + 100));
        QCOMPARE(person.social->follows().follows(), (std::vector<std::string>{a, b, c}));
        QCOMPARE(person.social->graph().distance(d), 3);
        // A newer private list of one's own (another device) is adopted; an older one is not.
        auto privateList = [&](const std::vector<std::string> &keys, int64_t when) {
            // Builds the encrypted follow set for these keys, then signs it with the template's
            // kind, tags and content at the given time.
            const nostr::EventTemplate list =
                social::privateListTemplate(keys, person.secret, person.self, when);
            return person.sign(list.kind, list.tags, list.content, when);
        };
        // Older than the current private list by one second, so it is not taken.
        person.social->ingest(privateList({d}, at - 1));
        QCOMPARE(person.social->follows().follows(), (std::vector<std::string>{a, b, c}));
        // Newer, so it is taken; the own key in it is dropped, leaving {d}, and a falls out of the
        // direct contacts.
        person.social->ingest(privateList({d, person.self}, at + 10));
        QCOMPARE(person.social->follows().follows(), (std::vector<std::string>{d}));
        QCOMPARE(person.social->follows().privateAt(), at + 10);
        QCOMPARE(person.social->graph().distance(d), 1);
        QCOMPARE(person.social->graph().distance(a), 3);
    }

    void muteSticksInTheGraph()
    {
        Person person(m_relay.url());
        await(person.social->open());
        const std::string a = randomKey(), b = randomKey();
        await(person.social->follow(a));
        await(person.social->follow(b));
        const int64_t at = person.social->follows().privateAt();
        // Muting removes a from the follows locally and adds it to the mutes.
        person.social->mutePerson(a);
        QCOMPARE(person.social->follows().follows(), (std::vector<std::string>{b}));
        QVERIFY(person.appFields["mutes"] == nlohmann::ordered_json::array({a}));
        // The contact graph took the list at once: a refresh does not bring the person back.
        QCOMPARE(person.social->graph().distance(a), 3);
        // A refresh of the account does not bring a back.
        person.social->follows().accountRefresh();
        QCOMPARE(person.social->graph().ownContacts(), (std::vector<std::string>{b}));
        QCOMPARE(person.social->follows().follows(), (std::vector<std::string>{b}));
        // Muting does not publish.
        QCOMPARE(person.social->follows().privateAt(), at);
        // The relay still holds the list from before the mute, {a, b}.
        QCOMPARE(privateListOnRelay(person), (std::vector<std::string>{a, b}));
        person.social->unmutePerson(a);
        QVERIFY(person.appFields["mutes"] == nlohmann::ordered_json::array());
        // Oneself is never muted.
        person.social->mutePerson(person.self);
        QVERIFY(person.appFields["mutes"] == nlohmann::ordered_json::array());
    }

    void musicStatusExpires()
    {
        Person person(m_relay.url());
        await(person.social->open());
        // The mood is trimmed; the music is kept as given.
        await(person.social->publishStatus("  En forme ", "Artiste – titre"));
        const auto &mine = person.social->status().byPubkey().at(person.self);
        QCOMPARE(mine.mood, std::string("En forme"));
        QCOMPARE(mine.music, std::string("Artiste – titre"));
        const auto statuses = stored(person.self, nostr::Kind::STATUS);
        QCOMPARE(statuses.size(), size_t(2));
        // One publish writes two status events with the same date.
        QCOMPARE(statuses[0].created_at, statuses[1].created_at);
        for (const auto &status : statuses) {
            if (status.tagValue("d") == "music")
                QCOMPARE(status.tagValue("expiration").value_or(""),
                         std::to_string(status.created_at + 4 * 3600));
            else
                QVERIFY(!status.tagValue("expiration"));
        }
        // Someone else fetches them.
        Person friend_(m_relay.url());
        await(friend_.social->status().fetch({person.self}));
        QCOMPARE(friend_.social->status().byPubkey().at(person.self).music, std::string("Artiste – titre"));
        // The music goes by itself four hours after it was set; the mood stays.
        person.clock.advanceMs((4 * 3600 - 1) * 1000);
        person.social->status().sweep();
        QCOMPARE(person.social->status().byPubkey().at(person.self).music, std::string("Artiste – titre"));
        // The last second reaches created_at + 14400 and the sweep clears the music, but not the
        // mood.
        person.clock.advanceMs(1000);
        person.social->status().sweep();
        QCOMPARE(person.social->status().byPubkey().at(person.self).music, std::string());
        QCOMPARE(person.social->status().byPubkey().at(person.self).mood, std::string("En forme"));
        // An expired status arriving late shows nothing.
        const std::string other = randomKey();
        // Its expiration is one second in the past, so ingesting it leaves the music empty.
        nostr::Event late = person.sign(nostr::Kind::STATUS,
                                        {{"d", "music"}, {"expiration", std::to_string(person.now() - 1)}},
                                        "Vieux titre", person.now() - 100);
        person.social->ingest(late);
        QCOMPARE(person.social->status().byPubkey().at(person.self).music, std::string());
    }

    void onboardingStartsFromCommunityLists()
    {
        const std::string x = randomKey(), y = randomKey(), z = randomKey();
        // A follow set signed by a fresh random key, carrying a d tag, then either the tags from
        // withNetworkTags or a plain t tag, and one p tag naming one person.
        auto list = [](const std::string &d, bool network, const std::string &person) {
            nostr::Tags tags = {{"d", d}};
            if (network)
                tags = nostr::withNetworkTags(tags);
            else
                tags.push_back({"t", "vestrel"});
            tags.push_back({"p", person});
            nostr::EventTemplate t;
            t.kind = nostr::Kind::FOLLOW_SET;
            t.tags = tags;
            return nostr::finalizeEvent(t, nostr::generateSecretKey());
        };
        nlohmann::ordered_json lists = nlohmann::ordered_json::array(
            {nostr::eventToJson(list("actu2025", true, x)), nostr::eventToJson(list("humour", true, y)),
             nostr::eventToJson(list("actu", false, z))});
        QVERIFY(m_relay.load(QByteArray::fromStdString(lists.dump())));
        Person person(m_relay.url());
        // Requested before open, so that opening applies it; with packs actu and tech, only x ends
        // up followed.
        person.social->startOnboarding({"actu", "tech"});
        await(person.social->open());
        QCOMPARE(person.social->follows().follows(), (std::vector<std::string>{x}));
        QCOMPARE(privateListOnRelay(person), (std::vector<std::string>{x}));
        checkPublicListIsEmpty(person);
        QCOMPARE(person.social->graph().distance(x), 1);
    }

    void profileEditing()
    {
        Person person(m_relay.url());
        await(person.social->open());
        // The name is trimmed, and the 300×200 PNG comes back as WebP.
        await(person.social->updateProfile("  Zoé ", pngDataUrl(300, 200)));
        auto own = person.social->profiles().profile(person.self);
        QVERIFY(own);
        QCOMPARE(own->name, std::string("Zoé"));
        QCOMPARE(own->display_name, std::string("Zoé"));
        QCOMPARE(own->about, std::string("sur Vestrel"));
        QVERIFY(own->picture.rfind("data:image/webp;base64,", 0) == 0);
        const std::string picture = own->picture;
        const QImage shown = QImage::fromData(
            QByteArray::fromBase64(QByteArray::fromStdString(picture.substr(picture.find(',') + 1))));
        // The payload after the comma decodes to a 160×160 image.
        QCOMPARE(shown.size(), QSize(160, 160));
        // A blank name is the generated one; without a new photo the picture stays. Within the
        // same second, the new profile still replaces the former one on the relays.
        await(person.social->updateProfile("   ", std::nullopt));
        own = person.social->profiles().profile(person.self);
        QCOMPARE(own->name, social::generatedName(person.self));
        QCOMPARE(own->picture, picture);
        // The newest kind 0 on the relay no longer carries the previous name.
        QCOMPARE(stored(person.self, 0).front().content.find("Zoé"), std::string::npos);
        // A path the user did not pick through the dialog is refused.
        QVERIFY_THROWS_EXCEPTION(UserError, await(person.social->updateProfile("x", "/etc/hostname")));
        QVERIFY_THROWS_EXCEPTION(UserError,
                                 await(person.social->updateProfile("x", "data:image/png;base64,AAAA")));
    }

    void openingKeepsAProfileFoundOnTheRelays()
    {
        Person person(m_relay.url());
        const nostr::Event mine = person.sign(
            0, {},
            nlohmann::json{{"name", "Alice"}, {"picture", "https://127.0.0.1/a.png"}, {"about", "ici"}}
                .dump(),
            person.now() - 100);
        // A profile dated 100 seconds ago is placed on the relay before the account opens.
        QVERIFY(m_relay.load(
            QByteArray::fromStdString(nlohmann::ordered_json::array({nostr::eventToJson(mine)}).dump())));
        await(person.social->open());
        QCOMPARE(person.social->displayName(person.self), std::string("Alice"));
        // The newest profile on the relay is still the loaded one, so opening published no
        // replacement.
        QCOMPARE(stored(person.self, 0).front().id, mine.id);
        QVERIFY(person.appFields["profiles"][person.self]["displayName"] == "Alice");
    }

    void peopleOnScreenAreFetched()
    {
        Person bob(m_relay.url());
        await(bob.social->open());
        await(bob.social->updateProfile("Bob", std::nullopt));
        Person person(m_relay.url());
        await(person.social->open());
        // An entry that is not a valid key is dropped; a valid one gets the generated name at
        // once, before any fetch.
        person.social->watch({bob.self, "not a key"});
        QVERIFY(person.appFields["profiles"][bob.self]["displayName"] == social::generatedName(bob.self));
        await(person.session->settle(10000));
        // Once the session's work settles, the fetched profile name replaces the generated one.
        QVERIFY(person.appFields["profiles"][bob.self]["displayName"] == "Bob");
        QCOMPARE(person.social->displayName(bob.self), std::string("Bob"));
        QVERIFY(!person.appFields["profiles"].contains("not a key"));
    }

    // Someone shown before any relay had their profile is asked for again: the name published in
    // the meantime replaces the generated one without the page asking twice.
    void peopleOnScreenAreAskedForAgain()
    {
        Person person(m_relay.url());
        await(person.social->open());
        Person carol(m_relay.url());
        person.social->watch({carol.self});
        // Settles before carol publishes, so the first answer for carol holds no profile.
        await(person.session->settle(10000));
        QVERIFY(person.appFields["profiles"][carol.self]["displayName"] == social::generatedName(carol.self));
        await(carol.social->open());
        await(carol.social->updateProfile("Carol", std::nullopt));
        // Polls for up to 15 s until the name carol published afterwards appears.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(person.social->displayName(carol.self)),
                                  QStringLiteral("Carol"), 15000);
    }

    // A profile fetched because its person is on screen can be found by the search at once, and
    // after a restart.
    void peopleOnScreenAreSearchable()
    {
        Person bob(m_relay.url());
        await(bob.social->open());
        await(bob.social->updateProfile("Bob Zéphyrin", std::nullopt));
        QTemporaryDir dir;
        app::AccountOptions options;
        options.dataFolder = dir.path();
        options.relays = {m_relay.url().toStdString()};
        // Sets the search text, then looks for a profile hit with bob's key in the app state.
        auto hitFor = [&bob](app::ProfileCore &core) {
            core.feed().setSearch("Zéphyrin");
            for (const auto &hit : core.app().state()["hits"])
                if (hit.value("type", "") == "profile" && hit.value("pubkey", "") == bob.self)
                    return true;
            return false;
        };
        {
            app::ProfileCore core(options);
            await(core.app().boot());
            // The first code is the one that unlock takes after the restart.
            await(core.app().completeOnboarding({}, "246810", "135790"));
            QVERIFY(!hitFor(core));
            core.social().watch({bob.self});
            // The fetch is bounded but not instant: a slow machine (or a sanitizer build) may
            // still be checking the profile's signature when the session's tasks settle.
            await(core.account().settle(10000));
            QTRY_COMPARE_WITH_TIMEOUT(QString::fromStdString(core.social().displayName(bob.self)),
                                      QStringLiteral("Bob Zéphyrin"), 15000);
            QVERIFY(hitFor(core));
            // The clean-up of strangers' stored profiles (run on entering the application) keeps
            // whoever is on screen.
            QCOMPARE(await(core.feed().purge()), size_t(0));
            QCOMPARE(core.social().displayName(bob.self), std::string("Bob Zéphyrin"));
        }
        // Same data folder, new core: booting and unlocking reads back what was stored, with no
        // fetch needed.
        app::ProfileCore again(options);
        await(again.app().boot());
        await(again.app().unlock("246810"));
        await(again.account().settle(10000));
        QVERIFY(hitFor(again));
    }

    // "Tes proches": someone the user only writes with stays there after a restart; someone
    // blocked is never there, followed or not.
    void closePeopleKeepPartnersAndLeaveOutTheBlocked()
    {
        // Two chat profiles on the test relay, a and b.
        test::ChatPair pair;
        pair.create(m_relay.url().toStdString());
        test::ChatProfile &a = *pair.a;
        test::ChatProfile &b = *pair.b;
        auto close = [&a] {
            std::set<std::string> keys;
            for (const auto &row : a.core->social().closePeople())
                keys.insert(row["pubkey"].get<std::string>());
            return keys;
        };
        const std::string line = await(b.chat().sendText(a.pubkey, "coucou"));
        // Waits until b's message appears on a's side.
        QVERIFY(test::eventually([&] { return a.line(b.pubkey, line) != nullptr; }));
        QVERIFY(close().count(b.pubkey));
        // After the restart, b is still among a's close people.
        a.restart();
        QVERIFY(close().count(b.pubkey));

        const std::string followed = randomKey();
        await(a.core->social().follow(followed));
        QVERIFY(close().count(followed));
        // Blocking removes both the followed key and the chat partner.
        a.chat().block(followed);
        a.chat().block(b.pubkey);
        QVERIFY(!close().count(followed));
        QVERIFY(!close().count(b.pubkey));
        pair.close();
    }

    // The whole core of a profile, as the page reaches it: onboarding, then follow and unfollow by
    // npub through the bridge, with the follows and the rows in `useApp`.
    void bridgeOperationsOnAWholeCore()
    {
        QTemporaryDir dir;
        app::AccountOptions options;
        options.dataFolder = dir.path();
        options.relays = {m_relay.url().toStdString()};
        app::ProfileCore core(options);
        await(core.app().boot());
        await(core.app().completeOnboarding({"actu", "tech"}, "246810", "135790"));
        QCOMPARE(core.app().phase(), std::string("app"));
        // Sends one request with id 1 through the router and waits in 20 ms steps for up to 20000
        // ms; on timeout it returns an empty object.
        auto call = [&core](const std::string &op, const nlohmann::json &args) -> nlohmann::json {
            std::optional<nlohmann::json> answer;
            core.router().handle(
                nlohmann::json{{"id", 1}, {"op", op}, {"args", args}}.dump(),
                [&answer](const std::string &text) { answer = nlohmann::json::parse(text); });
            for (int waited = 0; !answer && waited < 20000; waited += 20)
                QTest::qWait(20);
            return answer.value_or(nlohmann::json::object());
        };
        const Bytes32 secret = nostr::generateSecretKey();
        const std::string friendKey = nostr::getPublicKey(secret);
        // An npub is accepted; success puts a result key in the answer, failure an error key.
        QVERIFY(call("useApp.follow", {{"pubkey", nostr::npubEncode(friendKey)}}).contains("result"));
        const app::Json &state = core.app().state();
        // Beside whoever the community lists of the picked packs named.
        auto follows = [&core] { return core.app().state()["follows"].get<std::vector<std::string>>(); };
        // The new follow comes last, after whoever onboarding added from the picked packs.
        QVERIFY(follows().size() >= 1 && follows().back() == friendKey);
        const std::string self = state["pubkey"].get<std::string>();
        QVERIFY(state["profiles"].contains(self) && state["profiles"].contains(friendKey));
        QVERIFY(state["profiles"][self]["displayName"] == social::generatedName(self));
        // A key that cannot be read gets the display name "anonyme".
        QVERIFY(call("people.displayName", {{"pubkey", "nope"}})["result"] == "anonyme");
        QVERIFY(call("useApp.follow", {{"pubkey", "nope"}}).contains("error"));
        QVERIFY(call("useApp.unfollow", {{"pubkey", friendKey}}).contains("result"));
        const std::vector<std::string> after = follows();
        QVERIFY(std::find(after.begin(), after.end(), friendKey) == after.end());
        // Identicons are served by name with the hex key and a size of 40, while index.html is not
        // served by pageFile.
        QVERIFY(core.pageFile(QString::fromStdString("identicon-" + friendKey + "-40.png")).has_value());
        QVERIFY(!core.pageFile(QStringLiteral("index.html")).has_value());
        // Waits for the pending work to settle before the core is destroyed.
        await(core.account().settle(10000));
    }
};

QTEST_GUILESS_MAIN(TestPeople)
#include "test_people.moc"
