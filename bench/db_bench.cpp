// Local database: bulk insertion of kind-1 events and the two queries the feed leans on.
#include "client/common/hex.h"
#include "client/store/data_folder.h"
#include "client/store/database.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <memory>
#include <random>

using namespace vestrel;
using namespace vestrel::store;

namespace {

// 100 000 events are inserted in batches of 10 000, so insertAll makes 10 bulkPut calls.
constexpr int kEvents = 100'000;
constexpr int kBatch = 10'000;
constexpr int kAuthors = 1'000;

// Each random draw contributes its low byte, and the hex text is twice the byte count, so 32 bytes
// give 64 characters.
std::string hexOf(std::mt19937_64 &rng, size_t bytes)
{
    Bytes b(bytes);
    for (auto &x : b)
        x = static_cast<uint8_t>(rng());
    return toHex(b);
}

const std::vector<EventRecord> &sampleEvents()
{
    // Built on the first call with the fixed seed 7, so every benchmark and every run sees the
    // same 100 000 events.
    static const std::vector<EventRecord> events = [] {
        std::mt19937_64 rng(7);
        std::vector<std::string> authors;
        for (int i = 0; i < kAuthors; ++i)
            authors.push_back(hexOf(rng, 32));
        std::vector<EventRecord> out;
        out.reserve(kEvents);
        for (int i = 0; i < kEvents; ++i) {
            EventRecord e;
            e.id = hexOf(rng, 32);
            // The authors cycle with i, so each of the 1 000 authors signs exactly 100 events.
            e.pubkey = authors[i % kAuthors];
            e.created_at = 1'700'000'000 + i;
            e.kind = 1;
            e.tags = {{"t", "vestrel"},
                      {"net", "vestrel-v1"},
                      {"client", "VESTREL"},
                      {"p", authors[(i * 7) % kAuthors]}};
            e.content = "Une note du fil numéro " + std::to_string(i) +
                        ", assez longue pour ressembler à un vrai message.";
            e.sig = hexOf(rng, 64);
            e.score = static_cast<double>(i % 100);
            e.seen_at = 1'700'000'000'000LL + i;
            out.push_back(std::move(e));
        }
        return out;
    }();
    return events;
}

void insertAll(Database &db)
{
    const auto &events = sampleEvents();
    auto table = db.events();
    for (size_t start = 0; start < events.size(); start += kBatch) {
        const auto end = std::min(events.size(), start + kBatch);
        // min clips the last batch when the total is not a multiple of kBatch; each batch is a
        // copy of its slice.
        table.bulkPut(std::vector<EventRecord>(events.begin() + start, events.begin() + end));
    }
}

void BM_InsertKind1Events(benchmark::State &state)
{
    // Builds the sample events outside the timed loop, so generating them is never measured.
    sampleEvents();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        auto db = std::make_unique<Database>(databasePath(dir.path()));
        state.ResumeTiming();
        insertAll(*db);
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_InsertKind1Events)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One database of 100 000 events shared by the query benchmarks.
Database &filledDatabase()
{
    // dir is constructed before db, so as statics they are destroyed in reverse order: the
    // database closes before its folder is removed.
    static QTemporaryDir dir;
    static std::unique_ptr<Database> db = [] {
        auto d = std::make_unique<Database>(databasePath(dir.path()));
        insertAll(*d);
        return d;
    }();
    return *db;
}

void BM_Newest60OfKind(benchmark::State &state)
{
    auto events = filledDatabase().events();
    for (auto _ : state) {
        // Reads the newest 60 rows whose kind is 1 from the kind+created_at index. All 100 000
        // events are kind 1, so exactly 60 must come back.
        auto rows = events.range("kind+created_at", 1, Order::Descending, 60);
        benchmark::DoNotOptimize(rows);
        if (rows.size() != 60)
            state.SkipWithError("expected 60 rows");
    }
}
BENCHMARK(BM_Newest60OfKind)->Unit(benchmark::kMicrosecond);

void BM_TagEquality(benchmark::State &state)
{
    auto events = filledDatabase().events();
    const std::string author = sampleEvents()[0].pubkey;
    size_t found = 0;
    for (auto _ : state) {
        auto rows = events.where("tags", nlohmann::json::array({"p", author}));
        found = rows.size();
        benchmark::DoNotOptimize(rows);
    }
    // This reports the row count of the last iteration; for authors[0], the count of p tags gives
    // 100.
    state.counters["rows"] = static_cast<double>(found);
}
BENCHMARK(BM_TagEquality)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
