#pragma once
#include "client/common/async.h"
#include "client/common/clock.h"
#include "client/identity/successor_rules.h"
#include "client/nostr/event.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::social {
class SocialCore;
}

namespace vestrel::app {

class AccountSession;
class AppStore;

// Migrations of accounts, seen from the other side: the successor commitments and migrations of
// the people followed, decided by the commitment rule (identity::SuccessorRules). Anything from
// an account the user does not follow is ignored, so that nobody can plant a move. An accepted
// migration of someone followed is offered, never applied: it waits in the sealed meta
// `migration.suggested` and in the state field `migrationSuggestions` ([{from, to, at}]) until the
// user follows the successor (`followSuccessor`) or sets it aside (`dismissSuccessor`). One that
// names the user is kept in meta `migration.incoming` and shown (`migrationFrom`), so that the
// user can take over the old account's follows from its hand-off list.
//
// Until the feed's live subscriptions exist, `catchUp` asks the relays once on entering the
// application; any later source hands its events to `ingest`.
//
// Coroutines guard after each resume (`Lifetime`). The account session outlives its tasks.
class MigrationWatch {
public:
    static constexpr int kMigrationLimit = 40;
    static constexpr int kCommitmentLimit = 80;
    static constexpr int kNamingLimit = 20;
    static constexpr int64_t kNamingLookBackS = 48 * 3600;
    static constexpr const char *kSuggestedKey = "migration.suggested";

    MigrationWatch(AccountSession &account, social::SocialCore &social, AppStore &app,
                   const Clock &clock = systemClock());
    ~MigrationWatch();
    MigrationWatch(const MigrationWatch &) = delete;
    MigrationWatch &operator=(const MigrationWatch &) = delete;

    // The commitments and migrations of the user and the people followed, and the migrations
    // that name the user from the last 48 hours: commitments first, oldest first.
    QCoro::Task<> catchUp();
    // A commitment or a migration, from any source. Other events are ignored.
    QCoro::Task<> ingest(nostr::Event event);

    // Follows the successor offered for `from` (which stays followed) and drops the offer; false
    // when there is none.
    QCoro::Task<bool> followSuccessor(std::string from);
    void dismissSuccessor(const std::string &from);

    // The keys of the old account's hand-off list, decrypted with the current key; nothing when
    // none was found or it holds no key.
    QCoro::Task<std::optional<std::vector<std::string>>> previewHandoffFollows(std::string oldPubkey);
    // Merges the keys into the follow list, publishes it; the new number of follows.
    QCoro::Task<int> applyHandoffFollows(std::vector<std::string> keys);

private:
    void keep(const nostr::Event &event);
    nlohmann::json suggestions() const;
    void setSuggestions(const nlohmann::json &suggestions);

    AccountSession &m_account;
    social::SocialCore &m_social;
    AppStore &m_app;
    const Clock &m_clock;
    identity::SuccessorRules m_rules;
    Lifetime m_life;
};

} // namespace vestrel::app
