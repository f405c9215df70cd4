#pragma once
#include "client/app/account_session.h"
#include "client/common/clock.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vestrel::bridge {
class BridgeRouter;
class StateFeed;
} // namespace vestrel::bridge

namespace vestrel::store {
class Preferences;
}

namespace vestrel::look {
class LookStore;
}

namespace vestrel::chat {
class ChatSender;
class ChatStore;
class RumorKeeper;
class WrapIntake;
} // namespace vestrel::chat
namespace vestrel::discreet {
class DiscreetMode;
}
namespace vestrel::social {
class FeedStore;
class SocialCore;
} // namespace vestrel::social
namespace vestrel::groups {
class GroupChat;
class GroupStore;
} // namespace vestrel::groups
namespace vestrel::relays {
class RelayOperations;
}

namespace vestrel::app {

class AppServices;
class AppStore;
class KillSwitch;
class MigrationWatch;

// The whole core of one profile, assembled in one place for the desktop window, the headless
// mode and `vestrel-cli bridge`: the account (database, vault, sealing, relays, routes, outbox,
// publisher), the preferences, the application store and the look, the services started on
// entering the application, and the bridge router that reaches them all.
class ProfileCore {
public:
    // `clock` is the time of the stores that keep conversations (tests move it).
    explicit ProfileCore(AccountOptions options, const Clock &clock = systemClock());
    ~ProfileCore();
    ProfileCore(const ProfileCore &) = delete;
    ProfileCore &operator=(const ProfileCore &) = delete;

    bridge::BridgeRouter &router() { return *m_router; }
    AccountSession &account() { return *m_account; }
    store::Preferences &preferences() { return *m_prefs; }
    AppStore &app() { return *m_app; }
    look::LookStore &look() { return *m_look; }
    AppServices &services() { return *m_services; }
    chat::ChatStore &chat() { return *m_chat; }
    groups::GroupStore &groups() { return *m_groups; }
    groups::GroupChat &groupChat() { return *m_groupChat; }
    discreet::DiscreetMode &discreet() { return *m_discreet; }
    social::SocialCore &social() { return *m_social; }
    KillSwitch &killSwitch() { return *m_killSwitch; }
    MigrationWatch &migrations() { return *m_migrations; }
    social::FeedStore &feed() { return *m_feed; }

    // A file the page loads beside its own that the core makes (identicons), by its name in the
    // page's address ("identicon-<key>-<size>.png"); nothing for any other name.
    std::optional<QByteArray> pageFile(const QString &name);

    // Opened private messages of the signed-in account, once the application was entered.
    void onDirectMessage(std::function<void(const messaging::UnwrappedMessage &)> listener);

private:
    void registerServices(const Clock &clock);
    void assembleChat(const Clock &clock);
    void assembleGroups(const Clock &clock, std::shared_ptr<chat::ChatSender> sender);
    void assembleDuress(const Clock &clock);
    void assembleFeed(const Clock &clock);
    void assembleLock();
    void assembleRelayPage();
    // The user's relay lists (kind 10002 and 10050) from the working list, when unlocked.
    void publishRelayLists();
    // The people of the account, then (a new account's packs followed) its onboarding step done.
    QCoro::Task<> openSocial();

    std::unique_ptr<AccountSession> m_account;
    std::unique_ptr<store::Preferences> m_prefs;
    std::unique_ptr<AppServices> m_services;
    std::unique_ptr<AppStore> m_app;
    std::unique_ptr<look::LookStore> m_look;
    std::unique_ptr<discreet::DiscreetMode> m_discreet;
    std::unique_ptr<bridge::BridgeRouter> m_router;
    std::unique_ptr<bridge::StateFeed> m_appFeed;
    std::unique_ptr<bridge::StateFeed> m_lookFeed;
    std::unique_ptr<bridge::StateFeed> m_statusFeed;
    std::unique_ptr<relays::RelayOperations> m_relayPage;
    std::unique_ptr<social::SocialCore> m_social;
    // After the people it reads: gone first.
    std::unique_ptr<social::FeedStore> m_feed;
    std::shared_ptr<chat::RumorKeeper> m_rumorKeeper;
    std::unique_ptr<chat::ChatStore> m_chat;
    std::unique_ptr<groups::GroupStore> m_groups;
    std::unique_ptr<groups::GroupChat> m_groupChat;
    std::unique_ptr<bridge::StateFeed> m_groupsFeed;
    std::unique_ptr<KillSwitch> m_killSwitch;
    std::unique_ptr<MigrationWatch> m_migrations;
    // Last: gone first, so no opened message is handed over during the teardown.
    std::unique_ptr<chat::WrapIntake> m_intake;
    std::vector<std::function<void(const messaging::UnwrappedMessage &)>> m_messageListeners;
    // Checked by this object's own tasks after each wait.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vestrel::app
