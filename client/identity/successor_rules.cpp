/*
 * Records successor commitments per author in database meta and decides whether a migration event
 * names a successor that may be followed. noteCommitment verifies a commitment event and appends
 * its lower-case hash with the time it was seen; decideMigration reads those records back and
 * accepts a successor only when its hash was seen at least kCommitmentWaitS before. It then pins
 * that successor in meta, so every later migration from the author is judged against it alone.
 */
#include "client/identity/successor_rules.h"

#include "client/identity/duress_account.h"
#include "client/store/database.h"

#include <algorithm>

namespace vestrel::identity {

namespace {

std::string lower(std::string text)
{
    // Only ASCII 'A' to 'Z' are shifted, e.g. 'F' (70) becomes 'f' (102); bytes above 127 pass
    // unchanged.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

bool isLowerHex64(const std::string &text)
{
    // Exactly 64 characters of 0-9 and a-f; upper case is refused here, so callers lowercase
    // first.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string commitsKey(const std::string &author)
{
    return "successor.commits." + author;
}

std::string migratedKey(const std::string &author)
{
    return "successor.migrated." + author;
}

// Stored records of one author, those of the right shape only.
nlohmann::json commitments(store::Database &db, const std::string &author)
{
    nlohmann::json kept = nlohmann::json::array();
    // A missing key reads as an empty array; a stored value of any other type yields no records.
    const nlohmann::json stored = db.getMeta(commitsKey(author), nlohmann::json::array());
    if (!stored.is_array())
        return kept;
    // Malformed records are skipped rather than failing the whole list, and the next setMeta drops
    // them from storage.
    for (const auto &record : stored)
        if (record.is_object() && record.contains("hash") && record["hash"].is_string() &&
            record.contains("seenAt") && record["seenAt"].is_number())
            kept.push_back(record);
    return kept;
}

} // namespace

SuccessorRules::SuccessorRules(store::Database &db) : m_db(db) {}

bool SuccessorRules::noteCommitment(const nostr::Event &event, int64_t nowS)
{
    if (event.kind != nostr::Kind::APP_DATA || !event.hasTag("d", kSuccessorId) || !nostr::verifyEvent(event))
        return false;
    const auto commit = event.tagValue("commit");
    if (!commit)
        return false;
    const std::string hash = lower(*commit);
    if (!isLowerHex64(hash))
        return false;
    nlohmann::json records = commitments(m_db, event.pubkey);
    // A known hash keeps its first seenAt, so repeating a commitment never restarts its wait.
    for (const auto &record : records)
        if (record["hash"] == hash)
            return false;
    records.push_back({{"hash", hash}, {"seenAt", nowS}, {"createdAt", event.created_at}});
    // Records are appended, so the front is the oldest and the first to go.
    while (records.size() > kCommitmentsKept)
        records.erase(records.begin());
    m_db.setMeta(commitsKey(event.pubkey), records);
    return true;
}

SuccessorRules::Decision SuccessorRules::decideMigration(const nostr::Event &event, int64_t nowS)
{
    Decision decision;
    if (event.kind != nostr::Kind::MIGRATION || !nostr::verifyEvent(event))
        return decision;
    const auto named = event.tagValue("p");
    // A missing `p` gives an empty string, which fails the check below and leaves the verdict
    // Rejected.
    decision.successor = named ? lower(*named) : std::string();
    if (!isLowerHex64(decision.successor))
        return decision;
    const std::string author = event.pubkey;
    const nlohmann::json accepted = m_db.getMeta(migratedKey(author), nullptr);
    // Once a successor is pinned, a migration naming it is Accepted and any other is Rejected;
    // nothing is written again.
    if (accepted.is_string()) {
        if (accepted.get<std::string>() == decision.successor)
            decision.verdict = Verdict::Accepted;
        return decision;
    }
    const nlohmann::json records = commitments(m_db, author);
    // An author with no commitments gets Legacy only for a migration without a `commit` tag; one
    // carrying it is Rejected.
    if (records.empty()) {
        if (!event.tagValue("commit"))
            decision.verdict = Verdict::Legacy;
        return decision;
    }
    const std::string hash = successorHash(decision.successor);
    for (const auto &record : records) {
        // Example: seenAt 1000 with nowS equal to 1000 + kCommitmentWaitS accepts; one second
        // earlier stays Rejected, and a later call with a later nowS can still accept.
        if (record["hash"] == hash && nowS - record["seenAt"].get<int64_t>() >= kCommitmentWaitS) {
            decision.verdict = Verdict::Accepted;
            m_db.setMeta(migratedKey(author), decision.successor);
            return decision;
        }
    }
    return decision;
}

} // namespace vestrel::identity
