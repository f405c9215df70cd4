#include "client/app/profile_core.h"

#include "client/app/app_operations.h"
#include "client/app/app_services.h"
#include "client/app/app_store.h"
#include "client/app/duress_operations.h"
#include "client/app/kill_switch.h"
#include "client/app/migration_watch.h"
#include "client/bridge/bridge_router.h"
#include "client/bridge/state_feed.h"
#include "client/chat/chat_operations.h"
#include "client/chat/chat_store.h"
#include "client/chat/relay_sender.h"
#include "client/chat/rumor_keeper.h"
#include "client/chat/wrap_intake.h"
#include "client/discovery/relay_routes.h"
#include "client/discreet/discreet_mode.h"
#include "client/discreet/discreet_operations.h"
#include "client/groups/group_chat.h"
#include "client/groups/group_operations.h"
#include "client/groups/group_store.h"
#include "client/i18n/language_operations.h"
#include "client/i18n/languages.h"
#include "client/identity/vault.h"
#include "client/inbox/live_subscriptions.h"
#include "client/look/look_operations.h"
#include "client/look/look_store.h"
#include "client/relays/outbox.h"
#include "client/relays/publisher.h"
#include "client/relays/relay_hub.h"
#include "client/relays/relay_operations.h"
#include "client/social/feed/feed_operations.h"
#include "client/social/feed/feed_store.h"
#include "client/social/social_core.h"
#include "client/social/social_operations.h"
#include "client/store/database.h"
#include "client/store/preference_keys.h"
#include "client/store/preferences.h"
#include "client/store/sealed_data.h"

#include <QLocale>

namespace vestrel::app {

ProfileCore::ProfileCore(AccountOptions options, const Clock &clock)
    : m_account(std::make_unique<AccountSession>(std::move(options))),
      m_prefs(std::make_unique<store::Preferences>(&m_account->database())),
      m_services(std::make_unique<AppServices>()),
      m_app(std::make_unique<AppStore>(m_account->vault(), m_account->database(), *m_prefs, *m_services)),
      m_look(std::make_unique<look::LookStore>(*m_prefs)),
      m_discreet(std::make_unique<discreet::DiscreetMode>()),
      m_router(std::make_unique<bridge::BridgeRouter>())
{
    m_appFeed = std::make_unique<bridge::StateFeed>(*m_router, "useApp", m_app->state());
    m_lookFeed = std::make_unique<bridge::StateFeed>(*m_router, "look", m_look->state());
    registerAppOperations(*m_router, *m_app, *m_appFeed);
    look::registerLookOperations(*m_router, *m_look, *m_lookFeed);
    i18n::registerLanguageOperations(*m_router);
    assembleChat(clock);
    discreet::registerDiscreetOperations(*m_router, *m_discreet,
                                         [&vault = m_account->vault()] { return vault.getSecretKey(); });
    // Discreet messages in conversations: covers in French for a French interface, else English.
    m_chat->setDiscreet(m_discreet.get(), [&prefs = *m_prefs] {
        std::vector<std::string> system;
        for (const QString &tag : QLocale::system().uiLanguages())
            system.push_back(tag.toStdString());
        return i18n::chooseLanguage(store::prefs::lang(prefs), system) == "fr" ? discreet::Language::French
                                                                               : discreet::Language::English;
    });
    // The keys discreet mode derived leave memory with the vault's when the account locks.
    m_app->setOnChange([feed = m_appFeed.get(), discreet = m_discreet.get()](const bridge::Json &state) {
        if (state.value("phase", std::string()) != "app")
            discreet->forgetKeys();
        feed->publish(state);
    });
    AccountSession &account = *m_account;
    m_social = std::make_unique<social::SocialCore>(social::SocialParts{
        account.database(), account.sealedData(), account.vault(), account.hub(), account.publisher(),
        [&account](QCoro::Task<> task) { account.background().start(std::move(task)); }, clock});
    m_social->onAppFields([this](const nlohmann::ordered_json &fields) { m_app->setFields(fields); });
    m_statusFeed = std::make_unique<bridge::StateFeed>(*m_router, "status", Json(m_social->status().state()));
    social::registerSocialOperations(*m_router, *m_social, *m_statusFeed);
    assembleFeed(clock);
    assembleRelayPage();
    // Calls from people one does not follow are treated as from strangers.
    m_chat->setFollows([this](const std::string &key) { return m_social->follows().isFollowed(key); });
    // Groups offered by people one does not follow wait as invitations.
    m_groups->setFollows([this](const std::string &key) { return m_social->follows().isFollowed(key); });
    assembleDuress(clock);
    registerServices(clock);
    assembleLock();
}

void ProfileCore::assembleLock()
{
    // Behind the lock screen the stores hold nothing readable and the page reaches only what that
    // screen needs; entering the application again fills the stores from the database and opens
    // the subscriptions anew, which brings what arrived meanwhile (the inbox's look-back).
    m_router->setGate([&app = *m_app](std::string_view op) -> std::optional<std::string> {
        if (app.phase() != "lock")
            return std::nullopt;
        return lockedRefusal(op);
    });
    m_app->onLock([this] {
        m_account->live().closeInbox();
        m_feed->forgetAccount();
        m_social->forgetAccount();
        m_chat->reset();
        m_groups->reset();
        m_services->rearm({"chat.hydrate", "inbox.start", "social.open", "feed.open", "killswitch.enter",
                           "migrations.catchUp"});
    });
}

void ProfileCore::assembleDuress(const Clock &clock)
{
    KillSwitchHooks hooks;
    hooks.follows = [this] { return m_social->follows().follows(); };
    hooks.quiesce = [this] {
        m_account->live().closeInbox();
        m_feed->forgetAccount();
        m_social->forgetAccount();
    };
    hooks.resetStores = [this] {
        m_chat->reset();
        m_groups->reset();
    };
    hooks.restartServices = [this] { m_services->rearm(); };
    m_killSwitch = std::make_unique<KillSwitch>(*m_account, *m_app, std::move(hooks), clock);
    m_migrations = std::make_unique<MigrationWatch>(*m_account, *m_social, *m_app, clock);
    m_app->setPanic([this] { return m_killSwitch->fire(); });
    // Every change of the follow list prepares the kill switch again.
    m_social->follows().onAccountRefresh([this] { m_killSwitch->schedule(); });
    registerDuressOperations(*m_router, *m_killSwitch, *m_migrations);
    // The live feed brings the migrations and commitments of the people followed as they appear.
    social::IntakeHooks feedHooks;
    feedHooks.people = [this](const nostr::Event &event) {
        if (event.kind == 1776 || event.kind == 30078)
            m_account->background().start(m_migrations->ingest(event));
    };
    m_feed->setHandOver(std::move(feedHooks));
}

void ProfileCore::assembleChat(const Clock &clock)
{
    AccountSession &account = *m_account;
    auto secretKey = [&vault = account.vault()] { return vault.peekSecretKey(); };
    m_rumorKeeper = std::make_shared<chat::RumorKeeper>(account.database(), account.sealedData().sealing(),
                                                        secretKey, clock);
    // The outbox's retries may run after this core is gone: they hold the keeper themselves.
    account.outbox().setRenewal(
        [keeper = m_rumorKeeper](const nostr::Event &event) { return keeper->renew(event); });
    auto sender = std::make_shared<chat::RelaySender>(account.publisher(), m_rumorKeeper);
    m_chat = std::make_unique<chat::ChatStore>(chat::ChatDeps{account.sealedData(), sender, secretKey, clock,
                                                              m_rumorKeeper.get(), account.background()});
    assembleGroups(clock, std::move(sender));
    m_chat->setWindowVisible([&app = *m_app] { return !app.hidden(); });
    m_app->onVisibility([&chat = *m_chat](bool hidden) {
        if (!hidden)
            chat.windowShown();
    });
    chat::registerChatOperations(*m_router, *m_chat);
    m_intake = std::make_unique<chat::WrapIntake>(
        secretKey,
        [this](const messaging::UnwrappedMessage &message) {
            for (const auto &listener : m_messageListeners)
                listener(message);
        },
        // A slice of arrivals is written in one transaction.
        [&db = account.database()](const std::function<void()> &slice) { db.transaction(slice); });
    // The user's gift wraps go from the live subscriptions straight to the intake.
    m_intake->listen(account.events());
    onDirectMessage(
        [&chat = *m_chat](const messaging::UnwrappedMessage &message) { chat.absorbDm(message); });
}

void ProfileCore::assembleGroups(const Clock &clock, std::shared_ptr<chat::ChatSender> sender)
{
    AccountSession &account = *m_account;
    m_groups = std::make_unique<groups::GroupStore>(
        account.sealedData(),
        [&vault = account.vault()] { return vault.peekLocalPubkey().value_or(std::string()); }, clock);
    m_groupChat = std::make_unique<groups::GroupChat>(
        groups::GroupChatDeps{*m_groups, *m_chat, account.sealedData(), std::move(sender),
                              [&vault = account.vault()] { return vault.peekSecretKey(); }, clock,
                              m_rumorKeeper.get(), account.background()});
    m_groupsFeed = std::make_unique<bridge::StateFeed>(*m_router, "groups", m_groups->state());
    m_groups->setOnChange([feed = m_groupsFeed.get(), &store = *m_groups] { feed->publish(store.state()); });
    m_chat->setGroupHooks(m_groupChat.get());
    groups::registerGroupOperations(*m_router, *m_groups, *m_groupChat);
}

void ProfileCore::assembleFeed(const Clock &clock)
{
    AccountSession &account = *m_account;
    social::FeedParts parts{account.database(),
                            *m_prefs,
                            account.vault(),
                            account.hub(),
                            account.publisher(),
                            account.live(),
                            *m_social,
                            [&account](QCoro::Task<> task) { account.background().start(std::move(task)); },
                            clock};
    parts.routes = &account.routes();
    parts.widenPool = account.findsRelays();
    m_feed = std::make_unique<social::FeedStore>(std::move(parts));
    m_feed->onFields([this](const nlohmann::ordered_json &fields) { m_app->setFields(fields); });
    m_feed->onEvent([this](const std::string &name, const nlohmann::json &fields) {
        m_router->push(name, bridge::Json(fields));
    });
    m_app->setFields(m_feed->state());
    // A relay recovery reopened the inbox on the new working list; the feed's filters follow.
    account.setOnRelaysReplaced([&feed = *m_feed] { feed.resubscribe(); });
    // Leaving the window moves the feed's seen marker.
    m_app->onVisibility([&feed = *m_feed](bool hidden) {
        if (hidden)
            feed.markSeen();
    });
    social::registerFeedOperations(*m_router, *m_feed);
    // Every profile taken in joins the profile search, whichever way it came.
    m_social->onProfileStored([&feed = *m_feed](const std::string &pubkey) { feed.indexProfile(pubkey); });
}

void ProfileCore::assembleRelayPage()
{
    AccountSession &account = *m_account;
    relays::RelayPageHooks hooks;
    hooks.outboxCount = [&account] { return account.outbox().size(); };
    // A relay the user adds or removes changes where the user is read and reached: the lists
    // say so to others (and bring the added relay back at the next start), and the live
    // subscriptions move to the new list.
    hooks.listChanged = [this] {
        if (m_app->phase() != "app")
            return;
        publishRelayLists();
        m_account->live().reopenInbox();
        m_feed->resubscribe();
    };
    m_relayPage = std::make_unique<relays::RelayOperations>(*m_router, account.hub(), std::move(hooks));
}

QCoro::Task<> ProfileCore::openSocial()
{
    const std::weak_ptr<bool> alive = m_alive;
    co_await m_social->open();
    if (!alive.expired())
        m_app->onboardingStepDone("social.packs");
}

void ProfileCore::publishRelayLists()
{
    AccountSession &account = *m_account;
    const std::vector<std::string> pool = account.hub().list();
    Wiped<Bytes32> secret(account.vault().getSecretKey());
    account.background().start(
        account.publisher().publishEvent(discovery::relayListTemplate(pool), *secret, 0));
    account.background().start(
        account.publisher().publishEvent(discovery::inboxRelaysTemplate(pool), *secret, 0));
}

ProfileCore::~ProfileCore()
{
    m_account->setOnRelaysReplaced(nullptr);
    m_account->outbox().setRenewal(nullptr);
    // The stores stop telling the page before the feeds go.
    m_chat->setOnPatch(nullptr);
    m_chat->setOnEvent(nullptr);
    m_chat->setGroupHooks(nullptr);
    m_groups->setOnChange(nullptr);
    m_app->setOnChange(nullptr);
    m_app->setPanic(nullptr);
    m_look->setOnChange(nullptr);
    m_social->onAppFields(nullptr);
    m_feed->onFields(nullptr);
    m_feed->onEvent(nullptr);
    m_social->onProfileStored(nullptr);
    m_social->status().setOnChange(nullptr);
}

std::optional<QByteArray> ProfileCore::pageFile(const QString &name)
{
    return m_social->identicons().file(name);
}

void ProfileCore::onDirectMessage(std::function<void(const messaging::UnwrappedMessage &)> listener)
{
    m_messageListeners.push_back(std::move(listener));
}

void ProfileCore::registerServices(const Clock &clock)
{
    AccountSession &account = *m_account;
    // The conversations are loaded before anything can bring new messages.
    m_services->add("chat.hydrate", [this, &account] {
        // The groups first: the messages the chat store reloads may belong to them.
        m_groups->hydrate();
        account.background().start(m_chat->hydrate());
    });
    m_services->add("relays.ownReadRelays", [&account] { account.addOwnReadRelays(); });
    m_services->add("outbox.flow", [&account] {
        account.keepOutboxFlowing();
        account.background().start(account.flushOutbox());
    });
    // The inbox: the user's gift wraps, opened and handed to the chat whether or not the feed runs.
    // Messages older than its start raise no alert.
    m_services->add("inbox.start", [this, &account, &clock] {
        account.live().openInbox(account.pubkey(), clock.nowS() - inbox::LiveSubscriptions::kInboxLookBackS);
        m_chat->subscriptionStarted();
    });
    // Armed only now: a locked client sends no recovery traffic before anyone unlocked it.
    m_services->add("relays.dropRecovery",
                    [&account] { account.background().start(account.recoverOnEntry()); });
    // People: the follow list, one's own lists, the automatic profile and the account refresh.
    m_services->add("social.open", [this, &account] { account.background().start(openSocial()); });
    // The feed: indexes rebuilt, old strangers' events purged, the feed loaded, its live
    // subscription opened.
    m_services->add("feed.open", [this, &account] { account.background().start(m_feed->open()); });
    onDirectMessage([this](const messaging::UnwrappedMessage &message) {
        m_social->noteConversation(message.peer, message.rumor.created_at);
    });
    m_social->setConversations({[this] { return m_chat->directPartners(); },
                                [this](const std::string &key) { return m_chat->isBlocked(key); }});
    // The kill switch's state, its preparation once the follow list is read (the account refresh
    // schedules it), or the decoy session's outbox; the migrations of the people followed.
    m_services->add("killswitch.enter", [this] {
        m_killSwitch->enter();
        m_killSwitch->schedule();
    });
    m_services->add("migrations.catchUp",
                    [this, &account] { account.background().start(m_migrations->catchUp()); });
    // A new account starts its follow list from the packs it picked.
    m_services->addOnboarding("social.packs", [this, &account] {
        std::vector<std::string> packs;
        const nlohmann::json stored = account.database().getMeta("packs", nlohmann::json::array());
        for (const auto &pack : stored.is_array() ? stored : nlohmann::json::array()) {
            if (pack.is_string())
                packs.push_back(pack.get<std::string>());
        }
        m_social->startOnboarding(std::move(packs));
    });
    // The first lists of a new account: where it writes and where it receives private messages.
    // Signed without proof of work, both lists are in the outbox when this returns: the step is done.
    m_services->addOnboarding("relays.publishLists", [this] {
        publishRelayLists();
        m_app->onboardingStepDone("relays.publishLists");
    });
}

} // namespace vestrel::app
