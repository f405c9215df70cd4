// The command-line messaging client: a profile (--data DIR) sends and receives private messages
// through the same chat store, inbox and wrap intake as the desktop program, on its own vault,
// database, outbox and relay routing.
#include "src/cli/cli.h"

#include "client/app/account_session.h"
#include "client/app/profile_core.h"
#include "client/chat/chat_store.h"
#include "client/common/clock.h"
#include "client/groups/group_store.h"
#include "client/inbox/live_subscriptions.h"
#include "client/messaging/payload.h"
#include "client/nostr/kinds.h"
#include "client/nostr/nip19.h"
#include "client/relays/outbox.h"
#include "client/relays/relay_hub.h"

#include <QCoro/QCoroTimer>
#include <QTimer>

#include <iostream>
#include <sstream>

namespace vestrel::cli {
namespace {

using nlohmann::ordered_json;

// The code of a protected profile, when the command was asked to read one.
std::optional<std::string> codeFromStdin(const Args &args)
{
    // Standard input is read for a code only with --pin-stdin; otherwise nullopt goes to unlock.
    if (!args.flag("pin-stdin"))
        return std::nullopt;
    return readCodeLine();
}

app::AccountOptions accountOptions(const Args &args)
{
    // Only --data is required, since profileFolder throws without it; --endpoints passes through
    // as given, and --relay, a comma-separated list, sets options.relays only when present.
    app::AccountOptions options;
    options.dataFolder = profileFolder(args);
    options.endpointsFile = args.option("endpoints");
    if (auto relays = args.option("relay"))
        options.relays = splitList(*relays);
    return options;
}

int64_t integerOption(const Args &args, const std::string &name, int64_t fallback)
{
    const auto value = args.option(name);
    if (!value)
        return fallback;
    // std::stoll accepts a prefix and reports how much of the text it used, so "12x" parses as 12
    // with used 2 and is rejected; that rejection and stoll's own invalid or out-of-range errors
    // all become the same CliError.
    try {
        size_t used = 0;
        const int64_t n = std::stoll(*value, &used);
        if (used != value->size())
            throw std::invalid_argument(name);
        return n;
    } catch (const std::exception &) {
        throw CliError("--" + name + " expects a whole number");
    }
}

QCoro::Task<void> sleepMs(int ms)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
}

// The profile unlocked and its conversations loaded, as on entering the window (the groups first:
// the lines loaded may belong to them). Nothing else starts.
QCoro::Task<void> openConversations(app::ProfileCore &core, std::optional<std::string> code)
{
    co_await core.account().unlock(std::move(code));
    core.groups().hydrate();
    co_await core.chat().hydrate();
}

QCoro::Task<int> dmSend(Args args)
{
    const std::string peer = parsePubkeyArg(args.require("to"));
    messaging::TextPayload text;
    text.text = args.require("text");
    // An empty --text is refused, but a text of only spaces is sent as given.
    if (text.text.empty())
        throw CliError("--text is empty");
    // --ttl is checked only when present and must equal TTL_SHORT or TTL_LONG; the error text
    // gives these as 60 and 300.
    if (auto ttl = args.option("ttl")) {
        text.ttl = int(integerOption(args, "ttl", 0));
        if (text.ttl != messaging::TTL_SHORT && text.ttl != messaging::TTL_LONG)
            throw CliError("--ttl must be 60 or 300");
    }
    app::ProfileCore core(accountOptions(args));
    co_await openConversations(core, codeFromStdin(args));
    std::optional<int> ttl;
    // Only a nonzero ttl is handed to sendTextCounted; otherwise the optional stays empty.
    if (text.ttl)
        ttl = text.ttl;
    const auto sent = co_await core.chat().sendTextCounted(peer, text.text, ttl);
    printJson({{"id", sent.id}, {"accepted", sent.accepted}});
    co_await core.account().settle();
    co_return 0;
}

QCoro::Task<int> dmInbox(Args args)
{
    app::ProfileCore core(accountOptions(args));
    app::AccountSession &account = core.account();
    co_await openConversations(core, codeFromStdin(args));
    // The default since is now minus kInboxLookBackS seconds; --seconds defaults to -1, which
    // selects the endless loop below.
    const int64_t since =
        integerOption(args, "since", systemClock().nowS() - inbox::LiveSubscriptions::kInboxLookBackS);
    const int64_t seconds = integerOption(args, "seconds", -1);
    // Outbox delivery and relay upkeep are switched on before the inbox opens and stay on for the
    // whole listening time.
    account.keepOutboxFlowing();
    account.keepRelaysReachable();
    // Every message the intake opens, as the window's chat receives it (and stores it).
    core.onDirectMessage([](const messaging::UnwrappedMessage &m) {
        ordered_json line;
        line["from"] = m.rumor.pubkey;
        line["peer"] = m.peer;
        line["cls"] = messaging::messageTypeText(m.cls.type);
        line["text"] = m.rumor.content;
        line["created_at"] = m.rumor.created_at;
        printJson(line);
        // Flushed for each message, so a process reading the pipe gets each line as it arrives
        // rather than when a buffer fills.
        std::cout.flush();
    });
    account.live().openInbox(account.pubkey(), since);
    core.chat().subscriptionStarted();
    if (seconds < 0) {
        // Runs until the process is stopped: the way a bot listens.
        for (;;)
            co_await sleepMs(60'000);
    }
    // A finite wait is capped at one day: --seconds 100000 sleeps 86 400 000 ms, which still fits
    // in int; 0 closes the inbox after a zero-length timer.
    co_await sleepMs(int(std::min<int64_t>(seconds, 86'400) * 1000));
    account.live().closeInbox();
    co_await account.settle();
    co_return 0;
}

QCoro::Task<int> relays(Args args)
{
    // No unlock is needed here: an AccountSession alone gives the hub and its relays.
    app::AccountSession account(accountOptions(args));
    // A short live subscription opens the connections, so the statuses say which relays answer.
    nostr::Filter probe;
    probe.kinds = std::vector<int>{nostr::Kind::PROFILE};
    probe.limit = 1;
    auto close = account.hub().subscribe({probe}, [](const nostr::Event &, const std::string &) {});
    const auto settled = [&] {
        const auto statuses = account.hub().snapshot();
        return std::none_of(statuses.begin(), statuses.end(),
                            [](const auto &s) { return s.second == nostr::RelayStatus::Connecting; });
    };
    // Polls every 100 ms until no relay reports Connecting, for at most 50 polls (about 5 s);
    // relays still connecting then are printed with that status.
    for (int waited = 0; waited < 5000 && !settled(); waited += 100)
        co_await sleepMs(100);
    ordered_json out = ordered_json::array();
    for (const auto &[url, status] : account.hub().snapshot())
        out.push_back({{"url", url}, {"status", nostr::relayStatusText(status)}});
    // The probe subscription is closed before printing; the statuses were already copied out by
    // snapshot.
    close();
    printJson(out);
    co_return 0;
}

QCoro::Task<int> outboxFlush(Args args)
{
    app::AccountSession account(accountOptions(args));
    co_await account.unlock(codeFromStdin(args));
    // The outbox needs the unlocked profile; queued is the outbox size read after the flush, so it
    // counts what is still waiting.
    const int delivered = co_await account.flushOutbox();
    printJson({{"delivered", delivered}, {"queued", account.outbox().size()}});
    co_return 0;
}

const CommandRegistrar registrars[] = {
    CommandRegistrar({"dm send",
                      "--to NPUB|HEX --text TEXT [--ttl 60|300] [--pin-stdin]",
                      "sends a private message from the profile: {id,accepted}",
                      {"pin-stdin"},
                      [](const Args &a) { return runTask(dmSend(a)); }}),
    CommandRegistrar({"dm inbox",
                      "[--since S] [--seconds N] [--pin-stdin]",
                      "prints the profile's private messages as they arrive, one a line",
                      {"pin-stdin"},
                      [](const Args &a) { return runTask(dmInbox(a)); }}),
    CommandRegistrar({"relays",
                      "",
                      "the working relay list with statuses",
                      {},
                      [](const Args &a) { return runTask(relays(a)); }}),
    CommandRegistrar({"outbox flush",
                      "[--pin-stdin]",
                      "delivers what waits in the profile's outbox: {delivered,queued}",
                      {"pin-stdin"},
                      [](const Args &a) { return runTask(outboxFlush(a)); }}),
};

} // namespace
} // namespace vestrel::cli
