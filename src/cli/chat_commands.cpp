// The conversations of a profile from the command line: the same chat store as the desktop
// program, for scripts. The profile is unlocked (its code read with --pin-stdin), the services of
// the application start (stored conversations, outbox, inbox subscription), then the command runs.
#include "src/cli/cli.h"
#include "src/cli/running_core.h"

#include "client/app/app_services.h"
#include "client/app/profile_core.h"
#include "client/chat/chat_store.h"
#include "client/chat/message_json.h"
#include "client/nostr/nip19.h"

namespace vestrel::cli {
namespace {

using nlohmann::ordered_json;

// Turns the given text into a conversation key with chat::conversationKeyOf; when that yields
// nothing, the command fails with a CliError that quotes the input.
std::string keyArg(const std::string &given)
{
    const auto key = chat::conversationKeyOf(given);
    if (!key)
        throw CliError("invalid conversation key (64 hex characters or an npub): " + given);
    return *key;
}

// The profile's core, unlocked, with the application's services running and the stored
// conversations loaded.
QCoro::Task<std::unique_ptr<app::ProfileCore>> openChat(const Args &args)
{
    // Hands openRunningCore a step that awaits the chat store's hydration, so each chat command
    // sees the stored conversations; the message is reported when that loading fails.
    return openRunningCore(
        args, [](app::ProfileCore &core) { return core.chat().hydrated(); },
        "the stored conversations could not be loaded");
}

ordered_json summary(const std::string &key, const std::vector<chat::Message> &lines)
{
    // Unread counts the peer's lines not yet viewed, leaving out effect and call lines: a thread
    // of one own text, one unviewed peer text and one unviewed peer call gives unread 1.
    int unread = 0;
    for (const auto &line : lines)
        if (!line.mine && !line.viewed && line.type != "effect" && line.type != "call")
            ++unread;
    ordered_json out = {
        {"peer", key}, {"npub", nostr::displayKey(key)}, {"lines", lines.size()}, {"unread", unread}};
    // An empty thread gives null for last; chatList never passes one, because it skips empty
    // threads.
    out["last"] = lines.empty() ? ordered_json(nullptr) : chat::messageJson(lines.back());
    return out;
}

QCoro::Task<int> chatSend(Args args)
{
    const std::string key = keyArg(args.require("to"));
    const std::string text = args.positionalAt(0, "TEXT");
    // Both arguments are checked before the profile is opened, so a bad key or a text of only
    // spaces and line ends fails without unlocking anything.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw CliError("the text is empty");
    auto core = co_await openChat(args);
    const std::string id = co_await core->chat().sendText(key, text);
    // The line is looked up again by the id that sendText returned; when it is not found, the
    // printed status falls back to sent.
    const chat::Message *line = core->chat().find(key, id);
    printJson({{"id", id},
               {"status", line ? store::messageStatusText(line->status) : "sent"},
               {"npub", nostr::displayKey(key)}});
    co_await core->account().settle();
    co_return 0;
}

QCoro::Task<int> chatList(Args args)
{
    const int seconds = secondsOption(args);
    auto core = co_await openChat(args);
    // With --seconds N the core listens for N seconds before the state is read, so lines that
    // arrive meanwhile are included; 0 or less reads at once.
    if (seconds > 0)
        co_await waitMs(seconds * 1000);
    const auto state = core->chat().state();
    std::vector<std::pair<int64_t, ordered_json>> rows;
    // Only the keys of the threads object are used; the lines come from thread(key), and a key
    // whose thread is missing or empty is left out.
    for (const auto &[key, value] : state["threads"].items()) {
        const auto *lines = core->chat().thread(key);
        if (!lines || lines->empty())
            continue;
        rows.emplace_back(lines->back().created_at, summary(key, *lines));
    }
    // Newest first by the created_at of each thread's last line; the stable sort keeps the state's
    // order for equal times, so two threads that both end at 100 stay in their listed order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto &x, const auto &y) { return x.first > y.first; });
    ordered_json out = ordered_json::array();
    for (auto &row : rows)
        out.push_back(std::move(row.second));
    printJson(out);
    co_await core->account().settle();
    co_return 0;
}

QCoro::Task<int> chatShow(Args args)
{
    const std::string key = keyArg(args.positionalAt(0, "NPUB"));
    const int seconds = secondsOption(args);
    auto core = co_await openChat(args);
    if (seconds > 0)
        co_await waitMs(seconds * 1000);
    ordered_json out = ordered_json::array();
    // A key with no thread prints an empty array rather than an error.
    if (const auto *lines = core->chat().thread(key))
        for (const auto &line : *lines)
            out.push_back(chat::messageJson(line));
    printJson(out);
    co_await core->account().settle();
    co_return 0;
}

const CommandRegistrar registrars[] = {
    CommandRegistrar({"chat send",
                      "--to NPUB|HEX TEXT [--pin-stdin]",
                      "sends a text in the conversation with NPUB: {id,status,npub}",
                      {"pin-stdin"},
                      [](const Args &a) { return runTask(chatSend(a)); }}),
    CommandRegistrar(
        {"chat list",
         "[--seconds N] [--pin-stdin]",
         "the conversations, newest first: [{peer,npub,lines,unread,last}] (after listening N s)",
         {"pin-stdin"},
         [](const Args &a) { return runTask(chatList(a)); }}),
    CommandRegistrar({"chat show",
                      "NPUB|HEX [--seconds N] [--pin-stdin]",
                      "the lines of one conversation, oldest first (after listening N s)",
                      {"pin-stdin"},
                      [](const Args &a) { return runTask(chatShow(a)); }}),
};

} // namespace
} // namespace vestrel::cli
