// Discreet mode: hiding and revealing a 60-character secret with a cached key (goals: under 2 ms
// and under 20 ms), and scanning a 200-message conversation (goal: under 50 ms).
#include "client/discreet/hide.h"
#include "client/discreet/keys.h"
#include "client/discreet/reveal.h"
#include "client/discreet/scan.h"

#include <benchmark/benchmark.h>

using namespace vestrel;
using namespace vestrel::discreet;

namespace {

const std::string kSecret = "Rendez-vous demain 18h devant la gare, prends le sac bleu !!";
static_assert(sizeof("Rendez-vous demain 18h devant la gare, prends le sac bleu !!") - 1 == 60);

// The key as the session cache holds it once derived.
const DerivedKeys &cachedKeys()
{
    static KeyCache cache;
    static const DerivedKeys keys = cache.get(*Key::fromBinary(Bytes(32, 0x42)));
    return keys;
}

void HideSecret60(benchmark::State &state)
{
    const auto style = Style(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(hideSecret(kSecret, cachedKeys(), Language::French, style));
}
BENCHMARK(HideSecret60)->Arg(int(Style::Chat))->Arg(int(Style::Roman))->Unit(benchmark::kMillisecond);

void RevealSecret60(benchmark::State &state)
{
    const auto language = Language(state.range(0));
    const auto style = Style(state.range(1));
    const std::string cover = hideSecret(kSecret, cachedKeys(), language, style);
    for (auto _ : state)
        benchmark::DoNotOptimize(revealSecret(cover, cachedKeys()));
}
// Roman English is tried last, after the three other sets.
BENCHMARK(RevealSecret60)
    ->Args({int(Language::French), int(Style::Chat)})
    ->Args({int(Language::English), int(Style::Roman)})
    ->Unit(benchmark::kMillisecond);

// 200 messages of small talk, with three hidden secrets among them, one pasted in two pieces.
std::vector<ScanMessage> conversation()
{
    const char *plain[] = {"salut ça va ?",
                           "oui et toi",
                           "on se voit ce soir ?",
                           "ok à plus",
                           "mdr",
                           "tu as vu le match hier ?",
                           "j'arrive dans 10 min",
                           "bisous"};
    std::vector<ScanMessage> messages;
    auto add = [&](const std::string &author, const std::string &text) {
        messages.push_back({std::to_string(messages.size()), author, text, int64_t(messages.size())});
    };
    const std::string roman =
        hideSecret("le colis est chez la voisine", cachedKeys(), Language::French, Style::Roman);
    const size_t cut = roman.find("\n\n");
    for (int i = 0; messages.size() < 200; ++i) {
        if (i == 40)
            add("alice", hideSecret("ok pour demain", cachedKeys(), Language::French, Style::Chat));
        else if (i == 90)
            add("bob", roman.substr(0, cut));
        else if (i == 93)
            add("bob", roman.substr(cut + 2));
        else if (i == 150)
            add("bob", hideSecret(kSecret, cachedKeys(), Language::English, Style::Chat));
        else
            add(i % 2 ? "alice" : "bob", plain[i % 8]);
    }
    return messages;
}

void ScanConversation200(benchmark::State &state)
{
    const auto messages = conversation();
    size_t found = 0;
    for (auto _ : state)
        found = scanConversation(messages, cachedKeys()).size();
    state.counters["finds"] = double(found);
}
BENCHMARK(ScanConversation200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
