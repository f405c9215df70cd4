// Trust distances over a large contact graph, and identicons: how long the feed waits for a
// recompute after a contact list arrives, and for the picture of a new face.
#include "client/social/contact_graph.h"
#include "client/social/identicon.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace vestrel::social;

namespace {

std::string hexKey(std::mt19937_64 &random)
{
    char hex[65];
    std::snprintf(hex, sizeof hex, "%016llx%016llx%016llx%016llx", (unsigned long long)random(),
                  (unsigned long long)random(), (unsigned long long)random(), (unsigned long long)random());
    return hex;
}

// `follows` followed people, each listing `contacts` keys drawn from a pool, so that lists overlap
// as they do among people of one network.
ContactGraph &bigGraph(int follows, int contacts)
{
    static ContactGraph graph;
    static bool built = false;
    if (built)
        return graph;
    built = true;
    std::mt19937_64 random(7);
    std::vector<std::string> pool;
    for (int i = 0; i < 100'000; ++i)
        pool.push_back(hexKey(random));
    const std::string self = hexKey(random);
    graph.setRoot(self);
    std::vector<std::string> own;
    for (int i = 0; i < follows; ++i)
        own.push_back(pool[size_t(i)]);
    graph.accept(self, own, 1);
    std::uniform_int_distribution<size_t> pick(0, pool.size() - 1);
    for (const std::string &followed : own) {
        std::vector<std::string> list;
        for (int i = 0; i < contacts; ++i)
            list.push_back(pool[pick(random)]);
        graph.accept(followed, list, 1);
    }
    return graph;
}

} // namespace

static void BM_TrustDistanceRecompute(benchmark::State &state)
{
    ContactGraph &graph = bigGraph(500, 1000);
    for (auto _ : state) {
        graph.recompute();
        benchmark::DoNotOptimize(graph.distance(graph.root()));
    }
    state.counters["entries"] = double(graph.entries());
}
BENCHMARK(BM_TrustDistanceRecompute)->Unit(benchmark::kMillisecond);

// A new contact list arriving: taken, then everything recomputed.
static void BM_ContactListAccepted(benchmark::State &state)
{
    ContactGraph &graph = bigGraph(500, 1000);
    std::mt19937_64 random(11);
    std::vector<std::string> list;
    for (int i = 0; i < 1000; ++i)
        list.push_back(hexKey(random));
    const std::string author = graph.ownContacts().front();
    int64_t at = 2;
    for (auto _ : state)
        graph.acceptAndRecompute(author, list, at++);
}
BENCHMARK(BM_ContactListAccepted)->Unit(benchmark::kMillisecond);

static void BM_IdenticonPng128(benchmark::State &state)
{
    std::mt19937_64 random(3);
    std::vector<std::string> keys;
    for (int i = 0; i < 1024; ++i)
        keys.push_back(hexKey(random));
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(identiconPng(keys[i++ % keys.size()], 128));
}
BENCHMARK(BM_IdenticonPng128)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
