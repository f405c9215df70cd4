// Discreet mode in direct conversations: sending a secret hidden in a cover text, and finding
// the secrets hidden in a conversation's lines.
#include "client/chat/chat_store.h"

#include "client/common/user_error.h"
#include "client/discreet/discreet_mode.h"
#include "client/discreet/format.h"
#include "client/messaging/conversation.h"
#include "client/messaging/payload.h"
#include "client/nostr/nip44.h"

namespace vestrel::chat {

namespace {
// Error key thrown by sendDiscreet in three cases: when the secret's code points cannot be
// counted, when hiding fails with anything but a UserError, and when the store is gone once the
// cover is ready.
constexpr const char *kDiscreetFailed = "discret:failed";
// Arrivals come in slices: one scan of a conversation follows a burst of them.
constexpr int kScanDelayMs = 50;

// rfind from position 0 only tests whether the key starts with the group prefix; the prefix
// appearing later in the key does not make it a group.
bool isGroup(const std::string &key)
{
    return key.rfind(messaging::GROUP_KEY_PREFIX, 0) == 0;
}
} // namespace

// Without a mode, sendDiscreet refuses with kNoKey and rescan does nothing. Without a language
// function, French is used.
void ChatStore::setDiscreet(discreet::DiscreetMode *mode, std::function<discreet::Language()> language)
{
    m_discreet = mode;
    m_discreetLanguage = std::move(language);
}

// Derives the NIP-44 conversation key between the user's secret and the peer's key. Returns
// nullopt when the vault yields no secret or when the derivation throws, for example on an
// unusable peer key.
std::optional<Bytes> ChatStore::sharedKey(const std::string &peer) const
{
    const auto sec = m_secretKey();
    if (!sec)
        return std::nullopt;
    Wiped<Bytes32> secret(*sec);
    try {
        Wiped<Bytes32> shared(nostr::nip44::getConversationKey(*secret, peer));
        return Bytes(shared->begin(), shared->end());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QCoro::Task<std::string> ChatStore::sendDiscreet(std::string key, std::string text)
{
    // Taken before any await: once the store is destroyed the weak pointer expires, and the send
    // stops before anything leaves.
    const std::weak_ptr<int> life = m_life;
    Wiped<std::string> secret(std::move(text));
    if (!m_discreet || isGroup(key))
        throw UserError(discreet::kNoKey);
    // A text whose code points cannot be counted is reported as a failure, not as too long.
    const auto characters = messaging::codePointCount(*secret);
    if (!characters)
        throw UserError(kDiscreetFailed);
    if (*characters > kDiscreetMaxChars)
        throw UserError(discreet::kTooLong);
    std::optional<discreet::Key> hideKey;
    // The shared conversation key becomes the hiding key. A locked vault and key material that
    // fromBinary rejects both surface as kNoKey.
    if (auto shared = sharedKey(key)) {
        Wiped<Bytes> material(std::move(*shared));
        hideKey = discreet::Key::fromBinary(*material);
    }
    if (!hideKey)
        throw UserError(discreet::kNoKey);
    const discreet::Language language =
        m_discreetLanguage ? m_discreetLanguage() : discreet::Language::French;
    std::string cover;
    // UserErrors from hiding pass through unchanged. Any other exception becomes the generic
    // failure key.
    try {
        cover = co_await m_discreet->hide(*secret, std::move(*hideKey), language, std::nullopt);
    } catch (const UserError &) {
        throw;
    } catch (const std::exception &) {
        throw UserError(kDiscreetFailed);
    }
    if (life.expired())
        throw UserError(kDiscreetFailed);
    // The cover leaves as an ordinary text line with the discreet TTL, so on the wire it is just
    // another text.
    co_return co_await sendText(std::move(key), std::move(cover), kDiscreetTtl);
}

// Only marks the conversation dirty. The timer starts only if it is idle, so a burst of arrivals
// within 50 ms yields one scan.
void ChatStore::rescan(const std::string &key)
{
    if (!m_discreet || !m_hydrated || isGroup(key))
        return;
    m_scanDirty.insert(key);
    if (!m_scanTimer.isActive())
        m_scanTimer.start(kScanDelayMs);
}

void ChatStore::startScans()
{
    // scanThread erases its key from m_scanDirty before its first await, so the ready keys are
    // copied out first rather than iterating a set that is being erased from. Keys already being
    // scanned stay dirty for a later pass.
    std::vector<std::string> ready;
    for (const auto &key : m_scanDirty)
        if (!m_scanning.count(key))
            ready.push_back(key);
    for (const auto &key : ready)
        m_tasks.start(scanThread(key));
}

QCoro::Task<> ChatStore::scanThread(std::string key)
{
    const std::weak_ptr<int> life = m_life;
    // If m_generation changes during the await, the result belongs to an older state and is
    // dropped.
    const uint64_t generation = m_generation;
    // Erased before scanning, so arrivals during the scan mark the key dirty again and cause
    // another pass.
    m_scanDirty.erase(key);
    auto shared = sharedKey(key);
    if (!shared || !m_discreet)
        co_return; // locked: the finds stay as they were until a later change
    std::vector<discreet::ScanMessage> messages;
    if (const auto *lines = thread(key))
        for (const auto &line : *lines)
            if (line.type == "text" && !line.text.empty())
                messages.push_back({line.id, line.from, line.text, line.created_at});
    m_scanning.insert(key);
    m_scanned.insert(key);
    std::vector<discreet::Find> found;
    // With no text lines the key material is wiped here instead of being moved into scan. The
    // empty find list still reaches applyFinds, which clears earlier finds.
    if (!messages.empty())
        found = co_await m_discreet->scan(std::move(messages), std::move(*shared));
    else
        wipe(*shared);
    if (life.expired() || generation != m_generation)
        co_return;
    m_scanning.erase(key);
    applyFinds(key, found);
    // Restarts the timer for keys that became dirty while this scan ran.
    if (!m_scanDirty.empty() && !m_scanTimer.isActive())
        m_scanTimer.start(kScanDelayMs);
}

// update reports whether anything changed; only then is a patch queued. The patch is "add" when
// the key had no finds before, "replace" when it had, and "remove" when none remain. ttlOf gives
// the scanner each found line's TTL, or nullopt when the line is gone.
void ChatStore::applyFinds(const std::string &key, const std::vector<discreet::Find> &found)
{
    const bool had = m_finds.has(key);
    const auto ttlOf = [this, &key](const std::string &id) -> std::optional<int> {
        const Message *line = find(key, id);
        return line ? std::optional<int>(line->ttl) : std::nullopt;
    };
    if (!m_finds.update(key, found, ownPubkey(), ttlOf, m_clock.nowMs()))
        return;
    if (m_finds.has(key))
        m_patches.put("discreet", key, m_finds.json(key), had);
    else
        m_patches.erase("discreet", key);
    m_patches.flush();
}

// Drops any pending scan and the finds. The removal patch is queued but not flushed here.
void ChatStore::forgetFinds(const std::string &key)
{
    m_scanDirty.erase(key);
    m_scanned.erase(key);
    if (m_finds.erase(key))
        m_patches.erase("discreet", key);
}

} // namespace vestrel::chat
