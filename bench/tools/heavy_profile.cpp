// Makes a profile folder as heavy as a long-used one, for the start-up benchmark: private
// conversations, followed people with their profiles, and their public notes, all written by the
// program's own stores (the lines sealed with the account's data key, the notes through the
// feed's intake, the profiles through the people's intake), behind an unlock code given here.
//
// Usage: heavy_profile --data DIR --code CODE [--panic CODE] [--messages N]
//                      [--conversations N] [--notes N] [--people N]
// DIR must not hold a profile yet. Every outside endpoint is off (the benchmark's offline file).
#include "client/app/app_store.h"
#include "client/app/profile_core.h"
#include "client/chat/chat_store.h"
#include "client/common/clock.h"
#include "client/common/hex.h"
#include "client/identity/vault.h"
#include "client/messaging/open_message.h"
#include "client/messaging/payload.h"
#include "client/messaging/rumor_builder.h"
#include "client/nostr/event.h"
#include "client/nostr/keys.h"
#include "client/nostr/kinds.h"
#include "client/nostr/network_tags.h"
#include "client/social/feed/feed_store.h"
#include "client/social/social_core.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace vestrel;

namespace {

struct Options {
    QString data;
    std::string code;
    std::string panic;
    int messages = 20'000;
    int conversations = 200;
    int notes = 5'000;
    int people = 300;
};

[[noreturn]] void usage(const std::string &complaint)
{
    std::cerr << "heavy_profile: " << complaint << "\n"
              << "usage: heavy_profile --data DIR --code CODE [--panic CODE] [--messages N] "
                 "[--conversations N] [--notes N] [--people N]\n";
    std::exit(2);
}

Options parse(const QStringList &args)
{
    Options o;
    std::map<QString, int *> counts{{"--messages", &o.messages},
                                    {"--conversations", &o.conversations},
                                    {"--notes", &o.notes},
                                    {"--people", &o.people}};
    for (int i = 1; i < args.size(); ++i) {
        const QString &name = args[i];
        if (i + 1 >= args.size())
            usage("missing value after " + name.toStdString());
        const QString value = args[++i];
        if (name == "--data")
            o.data = value;
        else if (name == "--code")
            o.code = value.toStdString();
        else if (name == "--panic")
            o.panic = value.toStdString();
        else if (auto it = counts.find(name); it != counts.end()) {
            bool ok = false;
            *it->second = value.toInt(&ok);
            if (!ok || *it->second < 0)
                usage("not a count: " + value.toStdString());
        } else
            usage("unknown option " + name.toStdString());
    }
    if (o.data.isEmpty() || o.code.empty())
        usage("--data and --code are required");
    if (o.conversations > o.people)
        usage("every conversation is with one of the people: --conversations <= --people");
    if (o.messages > 0 && o.conversations == 0)
        usage("messages need at least one conversation");
    if (o.panic.empty()) {
        // A panic code nobody needs later, only different from the code.
        std::random_device random;
        do
            o.panic = std::to_string(10'000'000 + random() % 90'000'000);
        while (o.panic == o.code);
    }
    return o;
}

// A clock standing at one chosen moment, so every rumor gets the time it is given.
class FixedClock final : public Clock {
public:
    int64_t ms = 0;
    int64_t nowMs() const override { return ms; }
};

QCoro::Task<> pause(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

QCoro::Task<bool> waitUntil(const std::function<bool()> &ready, int limitMs)
{
    for (int waited = 0; !ready() && waited < limitMs; waited += 20)
        co_await pause(20);
    co_return ready();
}

const char *const kWords[] = {"bonjour", "demain",  "soleil",   "réunion",  "café",   "train",     "livre",
                              "musique", "photo",   "vacances", "projet",   "marché", "pluie",     "jardin",
                              "concert", "ce soir", "merci",    "d'accord", "à plus", "on se voit"};

std::string sentence(std::mt19937 &random, int words)
{
    std::string out;
    for (int i = 0; i < words; ++i)
        out += (out.empty() ? "" : " ") + std::string(kWords[random() % std::size(kWords)]);
    return out;
}

QCoro::Task<int> make(Options o)
{
    if (QDir(o.data).exists(QStringLiteral("client")))
        usage("the folder already holds a profile");
    QDir().mkpath(o.data);
    app::AccountOptions account;
    account.dataFolder = o.data;
    app::ProfileCore core(std::move(account));
    co_await core.app().boot();
    co_await core.app().completeOnboarding({}, o.code, o.panic);
    if (!co_await waitUntil([&] { return core.chat().hydrated() && core.feed().ready(); }, 30'000)) {
        std::cerr << "heavy_profile: the application did not open\n";
        co_return 1;
    }
    const std::string self = core.account().vault().getLocalPubkey();
    const Bytes32 ownKey = core.account().vault().getSecretKey();
    std::mt19937 random(20'000);
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();

    // The people: a key, a profile and a place in the follow list each.
    std::vector<Bytes32> keys;
    std::vector<std::string> people;
    for (int i = 0; i < o.people; ++i) {
        keys.push_back(nostr::generateSecretKey());
        people.push_back(nostr::getPublicKey(keys.back()));
    }
    core.social().follows().replace(people);
    for (int i = 0; i < o.people; ++i) {
        const nlohmann::json profile = {{"name", "Personne " + std::to_string(i + 1)},
                                        {"about", sentence(random, 8)}};
        nostr::EventTemplate t{nostr::Kind::PROFILE, {}, profile.dump(), now - 86'400 * 40 + i};
        core.feed().ingest(nostr::finalizeEvent(t, keys[size_t(i)]));
    }

    // Their notes over the last two weeks, through the one intake of public events.
    int notesStored = 0;
    for (int i = 0; i < o.notes; ++i) {
        const size_t author = random() % size_t(o.people);
        nostr::EventTemplate t{nostr::Kind::NOTE, nostr::withNetworkTags({}),
                               sentence(random, 6 + int(random() % 30)),
                               now - 3'600 - int64_t(random() % (14 * 86'400))};
        if (core.feed().ingest(nostr::finalizeEvent(t, keys[author])) == social::IntakeOutcome::Stored)
            ++notesStored;
        if (i % 500 == 0)
            co_await pause(0); // the feed's timers get their turn
    }

    // The conversations: lines both ways over the last month, as the inbox hands them to the chat.
    FixedClock at;
    int linesStored = 0;
    for (int i = 0; i < o.messages; ++i) {
        const size_t peer = size_t(i % o.conversations);
        at.ms = (now - 3'600 - int64_t(random() % (30 * 86'400))) * 1000;
        const bool mine = random() % 2 == 0;
        const messaging::TextPayload text{sentence(random, 3 + int(random() % 15))};
        nostr::Event rumor = mine ? messaging::directRumor(ownKey, people[peer], text, true, at)
                                  : messaging::directRumor(keys[peer], self, text, true, at);
        const std::string wrapId = nostr::getEventHash(rumor); // stands in for the wrap's own id
        if (auto message = messaging::readMessage(std::move(rumor), self, wrapId)) {
            core.chat().absorbDm(*message);
            ++linesStored;
        }
        if (i % 500 == 0)
            co_await pause(0);
    }

    co_await core.account().settle(10'000);
    core.app().lockIfProtected();
    std::cout << nlohmann::json{{"folder", o.data.toStdString()},
                                {"pubkey", self},
                                {"people", o.people},
                                {"notes", notesStored},
                                {"conversations", o.conversations},
                                {"messages", linesStored}}
                     .dump()
              << std::endl;
    co_return notesStored == o.notes &&linesStored == o.messages ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parse(QCoreApplication::arguments());
    try {
        return QCoro::waitFor(make(options));
    } catch (const std::exception &error) {
        std::cerr << "heavy_profile: " << error.what() << "\n";
        return 1;
    }
}
