/*
 * Stores, per outgoing wrap id, the sealed rumor and its recipient as a meta entry under a
 * prefixed key, and later rebuilds the wrap with a fresh time. keep writes one entry per wrap with
 * a p tag in one transaction. renew reads an entry, wraps again and moves the entry to the new
 * wrap id. forget and prune delete entries. Every method catches its exceptions: a failed write
 * leaves the store as it was, and a failed read answers nothing.
 */
#include "client/chat/rumor_keeper.h"

#include "client/nostr/gift_wrap.h"
#include "client/store/database.h"
#include "client/store/sealing.h"

namespace vestrel::chat {

namespace {
constexpr const char *kPrefix = "chat.rewrap.";
} // namespace

RumorKeeper::RumorKeeper(store::Database &db, const store::Sealing &sealing,
                         std::function<std::optional<Bytes32>()> secretKey, const Clock &clock)
    : m_db(db), m_sealing(sealing), m_secretKey(std::move(secretKey)), m_clock(clock)
{}

std::string RumorKeeper::metaKey(const std::string &wrapId)
{
    return kPrefix + wrapId;
}

void RumorKeeper::keep(const nostr::Event &rumor, const std::vector<nostr::Event> &wraps)
{
    // Without a data key nothing is written, and renew later finds no entry for these wraps.
    if (!m_sealing.hasDataKey())
        return;
    try {
        m_db.transaction([&] {
            for (const auto &wrap : wraps) {
                const auto to = wrap.tagValue("p");
                // A wrap without a `p` tag has no recipient to wrap for again, so nothing is kept
                // for it.
                if (!to)
                    continue;
                const auto box = m_sealing.sealJson({{"rumor", nostr::eventToJson(rumor)}, {"to", *to}});
                // The entry holds the sealed ciphertext and its IV as JSON binary values.
                m_db.setMeta(metaKey(wrap.id), {{"s", 1},
                                                {"data", nlohmann::json::binary(box.data)},
                                                {"iv", nlohmann::json::binary(box.iv)}});
            }
        });
    } catch (const std::exception &) {
        // Best effort: without it a very late wrap is simply sent as it is.
    }
}

void RumorKeeper::forget(const std::string &wrapId)
{
    try {
        m_db.removeMeta(metaKey(wrapId));
    } catch (const std::exception &) {
    }
}

bool RumorKeeper::keeps(const std::string &wrapId)
{
    try {
        // Any stored value counts, even one that kept() cannot open.
        return !m_db.getMeta(metaKey(wrapId)).is_null();
    } catch (const std::exception &) {
        return false;
    }
}

std::optional<RumorKeeper::Kept> RumorKeeper::kept(const std::string &wrapId)
{
    try {
        const nlohmann::json stored = m_db.getMeta(metaKey(wrapId));
        // A missing or misshapen entry gives nothing; a failed open or a missing field throws and
        // ends in the catch, also with nothing.
        if (!stored.is_object() || !stored.contains("data") || !stored.contains("iv"))
            return std::nullopt;
        const auto opened = m_sealing.openJson(store::bytesOf(stored["data"]), store::bytesOf(stored["iv"]));
        auto rumor = nostr::eventFromJson(opened.at("rumor"));
        if (!rumor)
            return std::nullopt;
        return Kept{std::move(*rumor), opened.at("to").get<std::string>()};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<nostr::Event> RumorKeeper::renew(const nostr::Event &wrap)
{
    const int64_t now = m_clock.nowS();
    // Only gift wraps made at least kRewrapAfterS ago: with now = 200000, a wrap created at 113600
    // is renewed and one at 113601 is not.
    if (wrap.kind != nostr::Kind::GIFT_WRAP || wrap.created_at > now - kRewrapAfterS)
        return std::nullopt;
    try {
        const auto found = kept(wrap.id);
        if (!found)
            return std::nullopt;
        const auto sec = m_secretKey();
        if (!sec)
            return std::nullopt;
        Wiped<Bytes32> key(*sec);
        const nostr::Event &rumor = found->rumor;
        // The same rumor goes to the same recipient; only the wrap time (now) and the expiry
        // derived from rumor and now change.
        nostr::Event fresh = nostr::wrapFor(rumor, *key, found->to, nostr::wrapExpiry(rumor, now), now);
        // The entry moves from the old wrap id to the fresh one, so a later retry of the fresh
        // wrap can be renewed in turn.
        m_db.transaction([&] {
            keep(rumor, {fresh});
            forget(wrap.id);
        });
        return fresh;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void RumorKeeper::prune(const std::function<bool(const std::string &wrapId)> &queued)
{
    try {
        std::vector<std::string> gone;
        for (const auto &entry : m_db.meta().all()) {
            // rfind at position 0 tests whether the key starts with the prefix.
            if (entry.key.rfind(kPrefix, 0) != 0)
                continue;
            // The wrap id is whatever follows the prefix; keys are collected here and removed only
            // after the walk over all().
            if (!queued(entry.key.substr(std::char_traits<char>::length(kPrefix))))
                gone.push_back(entry.key);
        }
        for (const auto &key : gone)
            m_db.removeMeta(key);
    } catch (const std::exception &) {
    }
}

} // namespace vestrel::chat
