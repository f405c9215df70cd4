#pragma once
// One user of the chat tests: a real ProfileCore over its own data folder and the fixture relay,
// brought into the application as the page would, with a clock the test moves. Every state push
// of `useChat` is applied to a mirror, so tests can check that the patches rebuild the state.
#include "client/app/app_store.h"
#include "client/app/profile_core.h"
#include "client/bridge/bridge_router.h"
#include "client/chat/chat_store.h"
#include "client/common/clock.h"
#include "client/identity/vault.h"
#include "support/await_task.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace vestrel::test {

inline constexpr const char *kChatCode = "246810";
inline constexpr const char *kChatPanic = "135790";

struct ChatProfile {
    using Json = nlohmann::ordered_json;

    QTemporaryDir dir;
    std::string relay;
    // When set: the outside addresses come from this file instead of the one relay above.
    std::string endpointsFile;
    ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
    std::unique_ptr<app::ProfileCore> core;
    Json mirror;
    std::vector<std::pair<std::string, Json>> events;
    std::vector<messaging::UnwrappedMessage> received;
    std::string pubkey;

    explicit ChatProfile(std::string relayUrl) : relay(std::move(relayUrl)) {}

    void open()
    {
        app::AccountOptions options;
        options.dataFolder = dir.path();
        if (endpointsFile.empty())
            options.relays = {relay};
        else
            options.endpointsFile = endpointsFile;
        core = std::make_unique<app::ProfileCore>(options, clock);
        mirror = core->chat().state();
        events.clear();
        received.clear();
        QObject::connect(&core->router(), &bridge::BridgeRouter::pushed, [this](const QString &text) {
            const Json message = Json::parse(text.toStdString());
            if (message["event"] == "state") {
                if (message["store"] == "useChat")
                    mirror = mirror.patch(message["patch"]);
            } else {
                Json fields = message;
                fields.erase("event");
                events.emplace_back(message["event"].get<std::string>(), fields);
            }
        });
        core->onDirectMessage([this](const messaging::UnwrappedMessage &m) { received.push_back(m); });
    }

    // A new account in the application (onboarding with both codes).
    void create()
    {
        open();
        await(core->app().boot());
        await(core->app().completeOnboarding({"actu"}, kChatCode, kChatPanic));
        pubkey = core->app().state()["pubkey"].get<std::string>();
        QVERIFY(QTest::qWaitFor([this] { return chat().hydrated(); }, 10000));
    }

    // The program starts again on the same folder: lock screen, then the code.
    void restart()
    {
        close();
        open();
        await(core->app().boot());
        await(core->app().unlock(kChatCode));
        QVERIFY(QTest::qWaitFor([this] { return chat().hydrated(); }, 10000));
    }

    void close()
    {
        if (!core)
            return;
        await(core->account().settle(10000));
        core.reset();
        // Wraps still being opened on the worker pool come back to the loop, find their intake
        // gone and end: let them, so that nothing is left in flight when the program exits.
        QTest::qWait(300);
    }

    chat::ChatStore &chat() { return core->chat(); }

    const chat::Message *line(const std::string &peer, const std::string &id)
    {
        return chat().find(peer, id);
    }
    size_t lines(const std::string &peer)
    {
        const auto *thread = chat().thread(peer);
        return thread ? thread->size() : 0;
    }
    size_t countReceived(messaging::MessageType type, std::optional<bool> legacy = std::nullopt) const
    {
        size_t n = 0;
        for (const auto &m : received)
            if (m.cls.type == type && (!legacy || m.cls.legacy == *legacy))
                ++n;
        return n;
    }
    bool mirrorMatches() const
    {
        return nlohmann::json::parse(mirror.dump()) == nlohmann::json::parse(core->chat().state().dump());
    }
};

// Two people on the same relay, both through onboarding: the two sides of a conversation test.
struct ChatPair {
    std::unique_ptr<ChatProfile> a;
    std::unique_ptr<ChatProfile> b;

    void create(const std::string &relay)
    {
        a = std::make_unique<ChatProfile>(relay);
        b = std::make_unique<ChatProfile>(relay);
        a->create();
        b->create();
    }
    void close()
    {
        if (a)
            a->close();
        if (b)
            b->close();
    }
};

inline bool eventually(const std::function<bool()> &condition, int ms = 8000)
{
    return QTest::qWaitFor(condition, ms);
}

} // namespace vestrel::test
