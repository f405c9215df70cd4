// The public feed from the command line: the same feed store as the desktop program. The profile
// is unlocked (its code read with --pin-stdin), the services of the application start (indexes,
// stored notes, live subscription), then the command runs.
#include "src/cli/cli.h"
#include "src/cli/running_core.h"

#include "client/app/app_services.h"
#include "client/app/profile_core.h"
#include "client/nostr/kinds.h"
#include "client/nostr/nip19.h"
#include "client/social/feed/feed_store.h"

#include <QDateTime>

#include <iostream>

namespace vestrel::cli {
namespace {

std::string noteId(const std::string &given)
{
    if (given.size() == 64 && given.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        std::string id = given;
        for (char &c : id)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        return id;
    }
    throw CliError("invalid note id (64 hex characters): " + given);
}

// The profile's core, unlocked, with the application's services running and the feed loaded.
QCoro::Task<std::unique_ptr<app::ProfileCore>> openFeed(const Args &args)
{
    return openRunningCore(
        args, [](app::ProfileCore &core) { return core.feed().ready(); },
        "the stored feed could not be loaded");
}

// "npub1abcdefg…wxyz": enough of the key to tell people apart on one line.
std::string shortKey(const std::string &pubkey)
{
    const std::string npub = nostr::displayKey(pubkey);
    return npub.size() > 16 ? npub.substr(0, 11) + "…" + npub.substr(npub.size() - 4) : npub;
}

// One note on one line: its time (UTC), its author and its text with line breaks and tabs as spaces.
std::string noteLine(const nlohmann::ordered_json &item)
{
    const nlohmann::ordered_json *note = &item;
    std::string text;
    if (item.value("kind", 0) == nostr::Kind::REPOST) {
        text = "↻ ";
        if (item.contains("original") && item["original"].is_object())
            note = &item["original"];
    }
    text += note->value("content", std::string());
    for (char &c : text)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    const QDateTime at = QDateTime::fromSecsSinceEpoch(item.value("created_at", int64_t(0)), Qt::UTC);
    return at.toString(Qt::ISODate).toStdString() + "\t" + shortKey(item.value("pubkey", std::string())) +
           "\t" + text;
}

void printNotes(const nlohmann::ordered_json &items)
{
    for (const auto &item : items)
        std::cout << noteLine(item) << '\n';
    std::cout.flush();
}

QCoro::Task<int> feedShow(Args args)
{
    const int seconds = secondsOption(args);
    auto core = co_await openFeed(args);
    if (seconds > 0)
        co_await waitMs(seconds * 1000);
    core->feed().setSort("chrono");
    printNotes(core->feed().state()["notes"]);
    co_await core->account().settle();
    co_return 0;
}

QCoro::Task<int> feedPost(Args args)
{
    const std::string text = args.positionalAt(0, "TEXT");
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
        throw CliError("the text is empty");
    auto core = co_await openFeed(args);
    const std::string id = co_await core->feed().publishNote(text, {});
    std::cout << id << '\n';
    std::cout.flush();
    co_await core->account().settle();
    co_return 0;
}

QCoro::Task<int> feedThread(Args args)
{
    const std::string id = noteId(args.positionalAt(0, "ID"));
    auto core = co_await openFeed(args);
    co_await core->feed().openThread(id, "read", std::nullopt);
    const nlohmann::ordered_json &state = core->feed().state();
    if (state["threadRoot"].is_object())
        printNotes(nlohmann::ordered_json::array({state["threadRoot"]}));
    printNotes(state["threadReplies"]);
    co_await core->account().settle();
    co_return state["threadRoot"].is_object() ? 0 : 1;
}

const CommandRegistrar registrars[] = {
    CommandRegistrar({"feed",
                      "[--seconds N] [--pin-stdin]",
                      "the newest notes of the feed, one a line: time, author, text (after listening N s)",
                      {"pin-stdin"},
                      [](const Args &a) { return runTask(feedShow(a)); }}),
    CommandRegistrar({"feed post",
                      "TEXT [--pin-stdin]",
                      "publishes a note (with its proof of work) and prints its id",
                      {"pin-stdin"},
                      [](const Args &a) { return runTask(feedPost(a)); }}),
    CommandRegistrar({"feed thread",
                      "ID [--pin-stdin]",
                      "a note and its replies, oldest first, one a line (exit 1 when the note is unknown)",
                      {"pin-stdin"},
                      [](const Args &a) { return runTask(feedThread(a)); }}),
};

} // namespace
} // namespace vestrel::cli
