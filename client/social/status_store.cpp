/*
 * Keeps each person's mood and music statuses in memory, built from status events whose d tag is
 * "general" or "music". Every event goes through ingest, whether it was fetched from relays, built
 * locally by publish or handed in by a caller. Ingest keeps one timestamp per field, so an older
 * event never overwrites a newer one. Each accepted change calls changed(), which sends the whole
 * state() to the listener, and a one-minute timer clears music whose expiry has passed.
 */
#include "client/social/status_store.h"

#include "client/common/hex.h"
#include "client/relays/publisher.h"
#include "client/relays/relay_hub.h"

#include <QString>

#include <algorithm>

namespace vestrel::social {

namespace {
// fetch skips a key asked for within the last 120 s, and asks for at most 60 keys and 120 events
// at once. The sweep runs every 60 s.
constexpr int64_t kRefetchAfterS = 120;
constexpr size_t kFetchKeys = 60;
constexpr int kFetchLimit = 120;
constexpr int kSweepMs = 60'000;
} // namespace

// A space or control character only sets `blank`. A single space is added before the next visible
// character, and only when something precedes it, so "  a \n\t b " becomes "a b".
std::string cleanStatusText(const std::string &text)
{
    QString out;
    bool blank = false;
    for (const QChar c : QString::fromStdString(text)) {
        const bool space = c.isSpace() || c.category() == QChar::Other_Control;
        if (space) {
            blank = true;
            continue;
        }
        if (blank && !out.isEmpty())
            out += QLatin1Char(' ');
        blank = false;
        out += c;
    }
    // Cut by characters as the reader counts them, never inside a surrogate pair.
    const QList<uint> points = out.toUcs4();
    // Past 80 code points only the first 80 are kept, then the result is trimmed in case the cut
    // ends on a blank.
    if (points.size() > qsizetype(kStatusMaxChars))
        out = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), kStatusMaxChars)
                  .trimmed();
    return out.toStdString();
}

std::string statusDisplayText(const PersonStatus &status)
{
    if (!status.mood.empty() && !status.music.empty())
        return status.mood + " · 🎵 " + status.music;
    if (!status.mood.empty())
        return status.mood;
    if (!status.music.empty())
        return "🎵 " + status.music;
    return {};
}

StatusStore::StatusStore(relays::RelayHub &hub, relays::Publisher &publisher, const Clock &clock)
    : m_hub(hub), m_publisher(publisher), m_clock(clock)
{
    m_sweep.setInterval(kSweepMs);
    QObject::connect(&m_sweep, &QTimer::timeout, [this] { sweep(); });
    m_sweep.start();
}

StatusStore::~StatusStore() = default;

bool StatusStore::ingest(const nostr::Event &event)
{
    if (event.kind != nostr::Kind::STATUS || !isHex64(event.pubkey))
        return false;
    const std::string d = event.tagValue("d").value_or("");
    if (d != "general" && d != "music")
        return false;
    // operator[] creates a row for a new person. A refused event erases the row while its `at` is
    // still 0, so a stale event leaves no empty entry.
    PersonStatus &status = m_byPubkey[event.pubkey];
    int64_t &takenAt = d == "general" ? status.moodAt : status.musicAt;
    // Only an older event is refused; one with the same time replaces the field. So a mood at 100
    // takes another at 100, but not one at 99.
    if (event.created_at < takenAt) {
        if (status.at == 0)
            m_byPubkey.erase(event.pubkey);
        return false;
    }
    takenAt = event.created_at;
    int64_t expiresAt = 0;
    if (const auto expiration = event.tagValue("expiration"))
        expiresAt = std::strtoll(expiration->c_str(), nullptr, 10);
    const bool expired = expiresAt > 0 && expiresAt <= m_clock.nowS();
    // An event already past its expiry is still taken, with empty text: expiration 500 with now at
    // 600 records the time and clears the field. Only music keeps its expiry for the sweep.
    const std::string text = expired ? std::string() : cleanStatusText(event.content);
    if (d == "general") {
        status.mood = text;
    } else {
        status.music = text;
        status.musicExpiresAt = expired ? 0 : expiresAt;
    }
    status.at = std::max(status.at, event.created_at);
    changed();
    return true;
}

void StatusStore::sweep()
{
    const int64_t now = m_clock.nowS();
    bool any = false;
    for (auto &[pubkey, status] : m_byPubkey) {
        // musicAt is left as it was, so an older music event cannot bring back what the sweep
        // cleared.
        if (status.musicExpiresAt > 0 && status.musicExpiresAt <= now) {
            status.music.clear();
            status.musicExpiresAt = 0;
            any = true;
        }
    }
    if (any)
        changed();
}

QCoro::Task<> StatusStore::fetch(std::vector<std::string> pubkeys)
{
    const int64_t now = m_clock.nowS();
    std::vector<std::string> asked;
    for (const std::string &key : pubkeys) {
        if (asked.size() >= kFetchKeys)
            break;
        if (!isHex64(key) || std::find(asked.begin(), asked.end(), key) != asked.end())
            continue;
        const auto last = m_fetchedAtS.find(key);
        if (last != m_fetchedAtS.end() && now - last->second < kRefetchAfterS)
            continue;
        // The key is marked before the query, so a concurrent call does not ask for it again, and
        // an empty answer still counts for two minutes. Past 60 keys the loop stops and leaves the
        // rest unmarked for a later call.
        m_fetchedAtS[key] = now;
        asked.push_back(key);
    }
    if (asked.empty())
        co_return;
    nostr::Filter filter;
    filter.kinds = std::vector<int>{nostr::Kind::STATUS};
    filter.authors = asked;
    filter.tags["d"] = {"general", "music"};
    filter.limit = kFetchLimit;
    const LifeGuard alive = m_life.guard();
    std::vector<nostr::Event> found = co_await m_hub.query(filter);
    // The query may finish after the store is gone; in that case nothing is ingested.
    if (!alive)
        co_return;
    // Oldest first, each accepted event supersedes the one before, and changed() fires once per
    // accepted event.
    std::sort(found.begin(), found.end(),
              [](const nostr::Event &a, const nostr::Event &b) { return a.created_at < b.created_at; });
    for (const nostr::Event &event : found)
        ingest(event);
}

QCoro::Task<> StatusStore::publish(std::string mood, std::string music, std::string author, Bytes32 secretKey)
{
    Wiped<Bytes32> secret(secretKey);
    wipe(secretKey);
    const int64_t at = m_clock.nowS();
    nostr::EventTemplate general;
    general.kind = nostr::Kind::STATUS;
    general.tags = {{"d", "general"}};
    general.content = cleanStatusText(mood);
    general.created_at = at;
    nostr::EventTemplate listening;
    listening.kind = nostr::Kind::STATUS;
    listening.tags = {{"d", "music"}};
    listening.content = cleanStatusText(music);
    listening.created_at = at;
    // Only non-empty music gets an expiry: published at 1000, it expires at 1000 + 14400 = 15400.
    if (!listening.content.empty())
        listening.tags.push_back({"expiration", std::to_string(at + kMusicLifetimeS)});
    // Shown at once: the relays' answer only confirms it.
    for (const nostr::EventTemplate *tmpl : {&general, &listening}) {
        nostr::Event local;
        // ingest accepts these local events only when `author` is 64 hex digits.
        local.pubkey = author;
        local.kind = tmpl->kind;
        local.tags = tmpl->tags;
        local.content = tmpl->content;
        local.created_at = at;
        ingest(local);
    }
    relays::Publisher &publisher = m_publisher;
    const LifeGuard alive = m_life.guard();
    co_await publisher.publishEvent(std::move(general), *secret, 0);
    // If the store went away during the first publish, the music event is never sent.
    if (!alive)
        co_return;
    co_await publisher.publishEvent(std::move(listening), *secret, 0);
}

nlohmann::json StatusStore::state() const
{
    nlohmann::json byPubkey = nlohmann::json::object();
    for (const auto &[pubkey, status] : m_byPubkey) {
        byPubkey[pubkey] = {{"mood", status.mood},
                            {"music", status.music},
                            {"at", status.at},
                            {"text", statusDisplayText(status)}};
    }
    return {{"byPubkey", byPubkey}};
}

void StatusStore::changed()
{
    if (m_onChange)
        m_onChange(state());
}

} // namespace vestrel::social
