// The public feed under load: intake of 20 000 network notes (verify, gate, score, store, index)
// in the slices the live subscription uses, with the longest slice (the longest the event loop
// waits); one feed reload over 100 000 stored events; local search over 50 000 notes.
// Goals: intake ≥ 3 000 events/s with no slice over 20 ms; reload < 50 ms; search < 20 ms.
#include "client/app/account_session.h"
#include "client/app/app_store.h"
#include "client/app/profile_core.h"
#include "client/nostr/keys.h"
#include "client/nostr/network_tags.h"
#include "client/social/contact_graph.h"
#include "client/social/feed/feed_indexes.h"
#include "client/social/feed/feed_intake.h"
#include "client/social/feed/feed_rules.h"
#include "client/social/feed/feed_store.h"
#include "client/social/feed/search_index.h"
#include "client/store/checkpoint_aside.h"
#include "client/store/database.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <random>

using namespace vestrel;
using namespace vestrel::social;

namespace {

// 20 000 notes go through intake, a reload runs over 100 000 stored events, and search covers 50
// 000 notes. kSliceMs is the time after which a slice stops taking new events.
constexpr int kIntakeNotes = 20'000;
constexpr int kStoredEvents = 100'000;
constexpr int kSearchedNotes = 50'000;
constexpr int kSliceMs = 8;

// Four 64-bit draws, each printed as 16 zero-padded hex digits, give 64 characters; the buffer
// holds those plus the terminator.
std::string hexId(std::mt19937_64 &random)
{
    char hex[65];
    std::snprintf(hex, sizeof hex, "%016llx%016llx%016llx%016llx", (unsigned long long)random(),
                  (unsigned long long)random(), (unsigned long long)random(), (unsigned long long)random());
    return hex;
}

// Words that look like a language: syllables put together.
std::vector<std::string> vocabulary(size_t count)
{
    // Each word is 2 to 4 of these syllables, so every word has at least four characters. The
    // fixed seed 11 makes the list repeatable, and a shorter list is a prefix of a longer one.
    static const char *syllables[] = {"ba", "lo", "mi",  "ra",  "to",  "ne",  "su",  "ka",  "vi",  "de",
                                      "po", "li", "cha", "gre", "mon", "tri", "ver", "sal", "pan", "dor"};
    std::mt19937_64 random(11);
    std::vector<std::string> words;
    for (size_t i = 0; i < count; ++i) {
        std::string word;
        const int parts = 2 + int(random() % 3);
        for (int p = 0; p < parts; ++p)
            word += syllables[random() % 20];
        words.push_back(word);
    }
    return words;
}

// Picks length random words from the list and joins them with single spaces, with none at either
// end.
std::string sentence(std::mt19937_64 &random, const std::vector<std::string> &words, int length)
{
    std::string text;
    for (int i = 0; i < length; ++i)
        text += (i ? " " : "") + words[random() % words.size()];
    return text;
}

void intake(benchmark::State &state)
{
    const std::vector<std::string> words = vocabulary(20'000);
    std::mt19937_64 random(3);
    // Two followed authors, as two relays would bring them.
    const Bytes32 a = nostr::generateSecretKey(), b = nostr::generateSecretKey();
    std::vector<nostr::Event> wire;
    for (int i = 0; i < kIntakeNotes; ++i) {
        nostr::EventTemplate t;
        t.kind = 1;
        // Timestamps count down one second per note from 1 800 000 000.
        t.created_at = 1'800'000'000 - i;
        t.tags = nostr::withNetworkTags({});
        t.content = sentence(random, words, 14);
        // Odd indices are signed by a and even ones by b, so each author has 10 000 notes.
        wire.push_back(nostr::finalizeEvent(t, i % 2 ? a : b));
    }
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = store::Database::openInFolder(dir.path());
        // Kept alive for the whole iteration alongside the database.
        store::CheckpointAside aside(*db); // as an account's database does
        ContactGraph graph;
        FeedIndexes indexes;
        SearchIndex notes;
        Weights weights;
        // The clock is fixed, so intake sees the same time on every run.
        ManualClock clock(1'800'000'000'000);
        FeedIntake feed(*db, graph, indexes, notes, weights, clock);
        const std::string self = nostr::getPublicKey(nostr::generateSecretKey());
        feed.setSelf(self);
        graph.setRoot(self);
        // Puts both signing keys in the self user's follow list, so their notes count as coming
        // from followed authors.
        graph.acceptAndRecompute(self, {nostr::getPublicKey(a), nostr::getPublicKey(b)}, 1);
        // Fresh copies: nothing verified yet.
        std::vector<nostr::Event> arriving;
        for (const nostr::Event &e : wire) {
            nostr::Event copy = e;
            // Clearing the verified mark makes verifyEvent do the full check during the timed
            // part.
            copy.verified.reset();
            arriving.push_back(std::move(copy));
        }
        state.ResumeTiming();
        QElapsedTimer whole;
        whole.start();
        qint64 longest = 0;
        size_t next = 0;
        // Each pass opens one transaction and keeps taking events until 8 ms have passed. A slice
        // can therefore run past 8 ms by the cost of its last event plus the commit, and longest
        // records exactly that.
        while (next < arriving.size()) {
            QElapsedTimer slice;
            slice.start();
            db->transaction([&] {
                while (next < arriving.size() && slice.elapsed() < kSliceMs) {
                    // Events that fail verification are skipped but still advance next, so the
                    // loop always ends.
                    if (nostr::verifyEvent(arriving[next]))
                        feed.ingest(arriving[next]);
                    ++next;
                }
            });
            longest = std::max(longest, slice.elapsed());
        }
        // The rate divides all 20 000 notes, including any rejected ones, by wall time spanning
        // every slice and commit.
        const double seconds = double(whole.nsecsElapsed()) / 1e9;
        state.counters["events_per_s"] = double(kIntakeNotes) / seconds;
        state.counters["longest_slice_ms"] = double(longest);
        // This can be under 20 000 if intake refuses some notes.
        state.counters["stored"] = double(db->events().count());
    }
}

void reload(benchmark::State &state)
{
    QTemporaryDir dir;
    app::AccountOptions options;
    options.dataFolder = dir.path();
    // The account reads its endpoints from the fixtures file rather than from the network.
    options.endpointsFile = std::string(VESTREL_FIXTURES_DIR) + "/offline-endpoints.json";
    app::ProfileCore core(options);
    QCoro::waitFor(core.app().boot());
    QCoro::waitFor(core.app().completeOnboarding({}, "246810", "135790"));
    store::Database &db = core.account().database();
    std::mt19937_64 random(5);
    const std::vector<std::string> words = vocabulary(5000);
    std::vector<std::string> authors;
    for (int i = 0; i < 200; ++i)
        authors.push_back(hexId(random));
    std::vector<std::string> notes;
    db.transaction([&] {
        for (int i = 0; i < kStoredEvents; ++i) {
            store::EventRecord e;
            e.id = hexId(random);
            e.pubkey = authors[random() % authors.size()];
            // Timestamps go down 7 seconds per event, so later rows are older.
            e.created_at = 1'800'000'000 - i * 7;
            e.seen_at = 1'800'000'000'000;
            const int pick = int(random() % 10);
            // pick 0 to 5 gives kind 1 (60%), 6 gives kind 6 (10%), 7 to 8 give kind 7 (20%), and
            // 9 gives kind 42 (10%).
            e.kind = pick < 6 ? 1 : pick < 7 ? 6 : pick < 9 ? 7 : 42;
            e.tags = nostr::withNetworkTags({});
            // A kind-7 event replaces its network tags with one e tag pointing to an earlier note,
            // but only once a note exists.
            if (e.kind == 7 && !notes.empty())
                e.tags = {{"e", notes[random() % notes.size()]}};
            // About one note in three adds a root e tag pointing to an earlier note, which builds
            // threads.
            if (e.kind == 1 && random() % 3 == 0 && !notes.empty())
                e.tags.push_back({"e", notes[random() % notes.size()], "", "root"});
            e.content = e.kind == 7 ? "+" : sentence(random, words, 12);
            if (e.kind == 1)
                notes.push_back(e.id);
            db.events().put(e);
        }
    });
    // The indexes are rebuilt once, before the loop, so only reloadFeed is timed.
    QCoro::waitFor(core.feed().rebuild());
    core.feed().setSort("edge");
    for (auto _ : state)
        core.feed().reloadFeed();
    // Counts the notes in the feed state after the last reload.
    state.counters["notes"] = double(core.feed().state()["notes"].size());
}

void search(benchmark::State &state)
{
    const std::vector<std::string> words = vocabulary(30'000);
    std::mt19937_64 random(9);
    SearchIndex index;
    for (int i = 0; i < kSearchedNotes; ++i)
        index.add(hexId(random), sentence(random, words, 14), i);
    // A whole word with a typo, as a user types it.
    std::string query = words[42];
    // Swaps the second and third characters; every word has at least four characters, so both
    // positions exist.
    std::swap(query[1], query[2]);
    size_t found = 0;
    for (auto _ : state)
        found = index.search(query, 20).size();
    state.counters["hits"] = double(found);
    // This reports the vocabulary size, not how many distinct words actually reached the index.
    state.counters["terms_indexed"] = double(words.size());
}

} // namespace

// One iteration only, because each one builds a fresh database and replays all 20 000 notes.
BENCHMARK(intake)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(reload)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(search)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv)
{
    // The Qt application object exists before any benchmark builds the Qt-based objects under
    // test.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
