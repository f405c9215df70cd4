// Relay commands: publish, query and subscribe against relays given with --relay.
#include "src/cli/cli.h"

#include "client/common/bytes.h"
#include "client/common/user_error.h"
#include "client/nostr/event.h"
#include "client/nostr/filter.h"
#include "client/nostr/keys.h"
#include "client/nostr/relay_url.h"
#include "client/relays/relay_hub.h"

#include <QTimer>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <iostream>
#include <sstream>

namespace vestrel::cli {
namespace {

std::vector<std::string> relayList(const Args &args)
{
    const auto given = args.option("relay");
    if (!given || given->empty())
        throw CliError("--relay URL[,URL...] is required");
    std::vector<std::string> out;
    std::stringstream in(*given);
    std::string one;
    while (std::getline(in, one, ',')) {
        if (one.empty())
            continue;
        if (!nostr::isAcceptableRelayUrl(one))
            throw UserError(relays::kRelayInsecureText);
        out.push_back(one);
    }
    // Reached when the option held only commas.
    if (out.empty())
        throw CliError("--relay URL[,URL...] is required");
    return out;
}

// Returns the fallback when the option is absent. "2500" gives 2500; "0", "-3" or "abc" all end in
// the same CliError.
int positiveInt(const Args &args, const std::string &name, int fallback)
{
    const auto v = args.option(name);
    if (!v)
        return fallback;
    try {
        const int n = std::stoi(*v);
        if (n > 0)
            return n;
    } catch (const std::exception &) {
    }
    throw CliError("--" + name + " must be a positive number");
}

nostr::Event eventToPublish(const Args &args)
{
    const auto input = readStdinJson();
    // --signed takes priority over --sec. A signed event must have a non-empty sig and pass
    // verification, and it is published unchanged.
    if (args.flag("signed")) {
        auto event = nostr::eventFromJson(input);
        if (!event || event->sig.empty() || !nostr::verifyEvent(*event))
            throw CliError("invalid signed event");
        return *event;
    }
    // Checked here to give a message naming both ways to publish, instead of only the missing
    // --sec.
    if (!args.option("sec"))
        throw CliError("either --sec HEX (with a template) or --signed (with an event) is required");
    Wiped<Bytes32> sec(parseSecretArg(args.require("sec")));
    if (!nostr::isValidSecretKey(*sec))
        throw CliError("invalid secret key");
    auto tmpl = nostr::templateFromJson(input);
    if (!tmpl)
        throw CliError("malformed event template");
    return nostr::finalizeEvent(*tmpl, *sec);
}

QCoro::Task<int> publishTask(std::vector<std::string> relays, nostr::Event event)
{
    // A new hub is built for each command, with the given relays as its initial relays. publish
    // sends to that same list and returns the number of relays that accepted.
    relays::RelayHubSettings settings;
    settings.initialRelays = relays;
    relays::RelayHub hub(systemClock(), settings);
    const int accepted = co_await hub.publish(event, relays);
    nlohmann::ordered_json out;
    out["id"] = event.id;
    out["accepted"] = accepted;
    printJson(out);
    co_return 0;
}

int publish(const Args &args)
{
    auto relays = relayList(args);
    return runTask(publishTask(std::move(relays), eventToPublish(args)));
}

QCoro::Task<int> queryTask(std::vector<std::string> relays, nostr::Filter filter, int waitMs)
{
    relays::RelayHubSettings settings;
    settings.initialRelays = relays;
    // --wait, 5000 ms by default, is the hub's query wait setting.
    settings.queryWaitMs = waitMs;
    relays::RelayHub hub(systemClock(), settings);
    auto events = co_await hub.query(std::move(filter));
    std::sort(events.begin(), events.end(), [](const nostr::Event &a, const nostr::Event &b) {
        // Newest first. Equal created_at values are ordered by id ascending, so identical results
        // always print in the same order.
        return a.created_at != b.created_at ? a.created_at > b.created_at : a.id < b.id;
    });
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto &e : events)
        out.push_back(nostr::eventToJson(e));
    printJson(out);
    co_return 0;
}

int query(const Args &args)
{
    auto relays = relayList(args);
    const int wait = positiveInt(args, "wait", 5000);
    auto filter = nostr::filterFromJson(readStdinJson());
    if (!filter)
        throw CliError("malformed filter");
    return runTask(queryTask(std::move(relays), std::move(*filter), wait));
}

QCoro::Task<int> subscribeTask(std::vector<std::string> relays, std::vector<nostr::Filter> filters,
                               int seconds)
{
    relays::RelayHubSettings settings;
    settings.initialRelays = relays;
    relays::RelayHub hub(systemClock(), settings);
    // Each event is printed and flushed as it arrives, so a pipe reader sees it before the time
    // runs out. The second callback argument is ignored.
    auto close = hub.subscribe(std::move(filters), [](const nostr::Event &e, const std::string &) {
        std::cout << nostr::eventToJsonText(e) << '\n';
        std::cout.flush();
    });
    QTimer timer;
    timer.setSingleShot(true);
    // The subscription lasts as long as this timer. close() runs after it fires and before the hub
    // is destroyed.
    timer.start(seconds * 1000);
    co_await timer;
    close();
    co_return 0;
}

int subscribe(const Args &args)
{
    auto relays = relayList(args);
    const int seconds = positiveInt(args, "seconds", 10);
    const auto input = readStdinJson();
    std::vector<nostr::Filter> filters;
    // A single filter object is wrapped in an array. An empty array passes this step and is
    // rejected below.
    const auto list = input.is_array() ? input : nlohmann::json::array({input});
    for (const auto &f : list) {
        auto filter = nostr::filterFromJson(f);
        if (!filter)
            throw CliError("malformed filter");
        filters.push_back(std::move(*filter));
    }
    if (filters.empty())
        throw CliError("at least one filter is required");
    return runTask(subscribeTask(std::move(relays), std::move(filters), seconds));
}

// "signed" is the only name read as a flag here; the other options take values.
const CommandRegistrar registrars[] = {
    CommandRegistrar({"publish",
                      "--relay URL[,URL...] (--sec HEX < template | --signed < event)",
                      "publishes to the relays: {id,accepted}",
                      {"signed"},
                      publish}),
    CommandRegistrar({"query",
                      "--relay URL[,URL...] [--wait MS] < filter",
                      "stored events matching the filter, newest first",
                      {},
                      query}),
    CommandRegistrar({"subscribe",
                      "--relay URL[,URL...] --seconds S < [filters]",
                      "events as they arrive, one a line, for S seconds",
                      {},
                      subscribe}),
};

} // namespace
} // namespace vestrel::cli
