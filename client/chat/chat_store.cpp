/*
 * ChatStore keeps each conversation's message lines in memory, keyed by peer or group key, and
 * mirrors every change to stored rows through m_rows and to the page through m_patches, which
 * callers flush. Per-conversation settings (vestrel, vanish, blocked, cleared, hidden ids) live in
 * maps that are saved whole as meta values after each change. hydrate reads the newest lines
 * first, publishes the small fields, then loadRest fills in and publishes the conversations a
 * batch at a time. Conversations in m_unpublished change silently until their whole thread is put.
 * m_generation and the weak m_life pointer let every coroutine and callback stop once reset or the
 * destructor has run. sweep runs each second to retire typing marks and due lines.
 */
#include "client/chat/chat_store.h"

#include "client/chat/chat_sender.h"
#include "client/chat/message_json.h"
#include "client/chat/rumor_keeper.h"
#include "client/common/hex.h"
#include "client/messaging/conversation.h"
#include "client/nostr/keys.h"
#include "client/nostr/nip19.h"
#include "client/store/database.h"
#include "client/store/sealed_data.h"
#include "client/store/sealing_worker.h"

#include <algorithm>
#include <cctype>

namespace vestrel::chat {

namespace {

// Meta keys of the persisted settings maps: each save* writes its whole map as one JSON value, and
// hydrate reads it back.
constexpr const char *kVestrelMeta = "chat.vestrel";
constexpr const char *kVanishMeta = "chat.vanish";
constexpr const char *kBlockedMeta = "chat.blocked";
constexpr const char *kClearedMeta = "chat.cleared";
constexpr const char *kHiddenMeta = "chat.hidden";
// Plain setting: received lines stored before read receipts existed count as viewed, once.
constexpr const char *kViewedMigration = "chat.viewed.v1";

// Copies a map into a JSON object, one member per key; an empty map gives {} rather than null.
template <typename V> nlohmann::json mapJson(const std::map<std::string, V> &values)
{
    nlohmann::json out = nlohmann::json::object();
    for (const auto &[key, value] : values)
        out[key] = value;
    return out;
}

// Same as mapJson, but the ordered JSON keeps the map's sorted key order for the page.
template <typename V> nlohmann::ordered_json orderedMapJson(const std::map<std::string, V> &values)
{
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto &[key, value] : values)
        out[key] = value;
    return out;
}

// Reads a JSON object back into a map. A value that is not an object gives an empty map. A member
// whose value does not convert to V is dropped on its own, so {"a":true,"b":"x"} read as bool
// keeps only "a".
template <typename V> std::map<std::string, V> mapOf(const nlohmann::json &value)
{
    std::map<std::string, V> out;
    if (!value.is_object())
        return out;
    for (const auto &[key, v] : value.items()) {
        try {
            out[key] = v.template get<V>();
        } catch (const std::exception &) {
        }
    }
    return out;
}

bool isMedia(const Message &line)
{
    return line.type == "media";
}

} // namespace

// Turns what the user typed into a conversation key. The typed-hex form is tried first, then a
// group key, then an npub; anything else, including text the NIP-19 decoder rejects or a decoded
// type other than npub, gives nullopt.
std::optional<std::string> conversationKeyOf(const std::string &given)
{
    if (auto hex = normalizeTypedHex64(given))
        return hex;
    // A group: "g:" and its 32 hexadecimal digits.
    const std::string_view prefix = messaging::GROUP_KEY_PREFIX;
    // rfind with position 0 only tests whether the text starts with the prefix. The length check
    // means exactly 32 characters follow it.
    if (given.size() == prefix.size() + 32 && given.rfind(prefix, 0) == 0) {
        std::string key = given;
        for (size_t i = prefix.size(); i < key.size(); ++i) {
            // The cast to unsigned char keeps tolower and isxdigit defined for bytes above 127.
            // The group key comes back with its hex digits lowercased.
            const char c = char(std::tolower(static_cast<unsigned char>(key[i])));
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            key[i] = c;
        }
        return key;
    }
    try {
        const auto decoded = nostr::nip19Decode(given);
        if (decoded.type == "npub")
            return std::get<std::string>(decoded.data);
    } catch (const std::exception &) {
    }
    return std::nullopt;
}

// The sweep timer gets its one-second interval here but is only started by hydrate. The scan timer
// fires once per start.
ChatStore::ChatStore(ChatDeps deps)
    : m_data(deps.data), m_sender(std::move(deps.sender)), m_secretKey(std::move(deps.secretKey)),
      m_clock(deps.clock), m_keeper(deps.keeper), m_rows(deps.data, deps.clock), m_tasks(deps.tasks)
{
    m_sweepTimer.setInterval(1000);
    QObject::connect(&m_sweepTimer, &QTimer::timeout, [this] { sweep(); });
    m_scanTimer.setSingleShot(true);
    QObject::connect(&m_scanTimer, &QTimer::timeout, [this] { startScans(); });
    if (m_sender)
        m_stopDelivered =
            m_sender->onDelivered([this, life = std::weak_ptr<int>(m_life)](const nostr::Event &wrap) {
                if (!life.expired())
                    wrapDelivered(wrap);
            });
}

// Unsubscribes from deliveries before anything else, stops both timers, then resets m_life so that
// every weak pointer held by a pending coroutine or callback reads as expired.
ChatStore::~ChatStore()
{
    if (m_stopDelivered)
        m_stopDelivered();
    m_sweepTimer.stop();
    m_scanTimer.stop();
    m_life.reset();
}

// Gives an empty string when no secret key is available, so comparisons with a conversation key
// then never match.
std::string ChatStore::ownPubkey() const
{
    const auto sec = m_secretKey();
    if (!sec)
        return {};
    Wiped<Bytes32> key(*sec);
    return nostr::getPublicKey(*key);
}

// A full snapshot of everything the page shows. reset publishes it field by field, and hydrate
// sends the same fields apart from threads.
ChatStore::Json ChatStore::state() const
{
    Json threads = Json::object();
    for (const auto &[key, lines] : m_threads)
        threads[key] = threadJson(key);
    return {{"threads", std::move(threads)},
            {"typing", orderedMapJson(m_typing)},
            {"vestrel", orderedMapJson(m_vestrel)},
            {"vanish", orderedMapJson(m_vanish)},
            {"blocked", orderedMapJson(m_blocked)},
            {"cleared", orderedMapJson(m_cleared)},
            {"active", m_active ? Json(*m_active) : Json(nullptr)},
            {"discreet", m_finds.json()}};
}

// An unknown key gives an empty array. Each line carries whether it is in its vanish animation.
ChatStore::Json ChatStore::threadJson(const std::string &key) const
{
    Json list = Json::array();
    if (const auto *lines = thread(key))
        for (const auto &line : *lines)
            list.push_back(messageJson(line, m_animating.count(line.id) > 0));
    return list;
}

// Events go nowhere until a handler is set.
void ChatStore::event(const std::string &name, Json fields)
{
    if (m_onEvent)
        m_onEvent(name, fields);
}

// ---- settings ----

void ChatStore::saveVestrel()
{
    // A failed write is swallowed: the in-memory map keeps the change, but it is lost at the next
    // start. The same holds for each save below.
    try {
        m_data.setMeta(kVestrelMeta, mapJson(m_vestrel));
    } catch (const std::exception &) {
    }
}

void ChatStore::saveVanish()
{
    try {
        m_data.setMeta(kVanishMeta, mapJson(m_vanish));
    } catch (const std::exception &) {
    }
}

void ChatStore::saveBlocked()
{
    try {
        m_data.setMeta(kBlockedMeta, mapJson(m_blocked));
    } catch (const std::exception &) {
    }
}

void ChatStore::saveCleared()
{
    try {
        m_data.setMeta(kClearedMeta, mapJson(m_cleared));
    } catch (const std::exception &) {
    }
}

void ChatStore::saveHidden()
{
    try {
        m_data.setMeta(kHiddenMeta, m_hidden.toJson());
    } catch (const std::exception &) {
    }
}

// ---- lines ----

const std::vector<Message> *ChatStore::thread(const std::string &key) const
{
    // The pointer stays valid until that key is erased from m_threads or its vector changes size.
    const auto it = m_threads.find(key);
    return it == m_threads.end() ? nullptr : &it->second;
}

const Message *ChatStore::find(const std::string &key, const std::string &id) const
{
    const auto *lines = thread(key);
    if (!lines)
        return nullptr;
    for (const auto &line : *lines)
        if (line.id == id)
            return &line;
    return nullptr;
}

// Same lookup as find but mutable, and it can report the line's position; the index is written
// only when the line is found.
Message *ChatStore::findLine(const std::string &key, const std::string &id, size_t *index)
{
    const auto it = m_threads.find(key);
    if (it == m_threads.end())
        return nullptr;
    // Recent lines are the ones that change: look from the end.
    auto &lines = it->second;
    for (size_t i = lines.size(); i-- > 0;) {
        if (lines[i].id == id) {
            if (index)
                *index = i;
            return &lines[i];
        }
    }
    return nullptr;
}

// The row is stored before the bytes are dropped, so the media blob reaches storage even though
// the in-memory line never keeps it.
void ChatStore::insertLine(Message line)
{
    m_known.insert(line.id);
    m_rows.put(line);
    if (line.media)
        line.media->blob.reset(); // bytes are read when shown, never kept with the line
    const std::string key = line.peer;
    // Only text lines trigger a new secret scan of their conversation.
    if (line.type == "text")
        rescan(key);
    const auto [it, created] = m_threads.try_emplace(key);
    auto &lines = it->second;
    // upper_bound places the line after every line of the same second, so ties keep arrival order.
    // Given times [5,7,7,9], a new line at 7 goes in at index 3.
    const auto at = std::upper_bound(lines.begin(), lines.end(), line.created_at,
                                     [](int64_t t, const Message &m) { return t < m.created_at; });
    const size_t index = size_t(at - lines.begin());
    // An unpublished conversation is sent whole later, so no patch is made for it now.
    if (unpublished(key)) {
        lines.insert(at, std::move(line));
        return;
    }
    // The page copy is built before the line is moved into the vector.
    Json shown = messageJson(line);
    lines.insert(at, std::move(line));
    // A new conversation is published as a one-line array; otherwise the patch names the insertion
    // index and the new length.
    if (created)
        m_patches.put("threads", key, Json::array({std::move(shown)}), false);
    else
        m_patches.addLine(key, index, lines.size(), std::move(shown));
}

// Applies change to the in-memory line, then writes only the fields named in stored. For the known
// field names, the given value is a placeholder replaced by the line's value after the change, so
// markViewed can pass readAt 0. A missing line changes nothing, not even the row.
void ChatStore::changeLine(const std::string &key, const std::string &id,
                           const std::function<void(Message &)> &change, const nlohmann::json &stored)
{
    size_t index = 0;
    Message *line = findLine(key, id, &index);
    if (!line)
        return;
    change(*line);
    nlohmann::json fields = stored;
    // Fields with other names are stored exactly as given.
    for (auto &[field, value] : fields.items()) {
        if (field == "status")
            value = store::messageStatusText(line->status);
        else if (field == "reacts")
            value = reactsJson(*line);
        else if (field == "viewed")
            value = line->viewed;
        else if (field == "readAt")
            value = line->readAt ? nlohmann::json(*line->readAt) : nlohmann::json(nullptr);
        else if (field == "expiresAt")
            value = line->expiresAt ? nlohmann::json(*line->expiresAt) : nlohmann::json(nullptr);
        else if (field == "displayed")
            value = line->displayed ? nlohmann::json(*line->displayed) : nlohmann::json(nullptr);
    }
    m_rows.update(id, fields);
    if (!unpublished(key))
        m_patches.replaceLine(key, index, messageJson(*line, m_animating.count(id) > 0));
}

// Each id is first added to the hidden set, which admitStored checks, so a removed line is skipped
// by later loads even if its row survives. Rows are removed even when the conversation is not in
// memory, which hydrate and mergeStored rely on for due lines.
void ChatStore::removeLines(const std::string &key, const std::vector<std::string> &ids, bool dropThread)
{
    bool hiddenChanged = false;
    const int64_t nowS = m_clock.nowS();
    for (const auto &id : ids) {
        hiddenChanged |= m_hidden.add(id, nowS);
        m_animating.erase(id);
        m_freshMedia.erase(id);
    }
    if (hiddenChanged)
        saveHidden();
    m_rows.remove(ids);
    const auto it = m_threads.find(key);
    if (it == m_threads.end())
        return;
    const bool silent = unpublished(key);
    // Dropping the thread discards its secret finds. A partial removal rescans only a conversation
    // that was already scanned or holds finds.
    if (dropThread)
        forgetFinds(key);
    else if (!ids.empty() && (m_scanned.count(key) || m_finds.has(key)))
        rescan(key);
    if (dropThread) {
        m_threads.erase(it);
        // An unpublished conversation is unknown to the page, so it just leaves the pending set
        // and gets no patch.
        if (silent)
            m_unpublished.erase(key);
        else
            m_patches.erase("threads", key);
        return;
    }
    // A set, so each line's test is a lookup rather than a scan of ids.
    const std::set<std::string> gone(ids.begin(), ids.end());
    auto &lines = it->second;
    // From the end, so that each index names the line in the page's copy at that moment.
    for (size_t i = lines.size(); i-- > 0;) {
        if (gone.count(lines[i].id)) {
            lines.erase(lines.begin() + long(i));
            if (!silent)
                m_patches.removeLine(key, i);
        }
    }
}

// existed tells the patch whether this adds a new key or replaces a value.
void ChatStore::setTyping(const std::string &key, int64_t ms)
{
    const bool existed = m_typing.count(key) > 0;
    m_typing[key] = ms;
    m_patches.put("typing", key, ms, existed);
}

void ChatStore::dropTyping(const std::string &key)
{
    if (m_typing.erase(key))
        m_patches.erase("typing", key);
}

// An explicit expiresAt wins. Otherwise a read line with a ttl in seconds is due ttl later: readAt
// 10000 with ttl 30 gives 40000 ms. An unread line, or one without a ttl, is never due.
std::optional<int64_t> ChatStore::dueAt(const Message &line) const
{
    if (line.expiresAt)
        return line.expiresAt;
    if (line.readAt && line.ttl > 0)
        return *line.readAt + line.ttl * 1000;
    return std::nullopt;
}

// ---- lifecycle ----

ChatStore::Stored ChatStore::admitStored(Message &line, int64_t nowMs, bool migrated, bool &rewrite) const
{
    rewrite = false;
    if (m_blocked.count(line.peer) || m_blocked.count(line.from) || m_hidden.contains(line.id))
        return Stored::Skip;
    if (auto cleared = m_cleared.find(line.peer);
        cleared != m_cleared.end() && line.created_at <= cleared->second)
        return Stored::Skip;
    if (auto when = dueAt(line); when && *when <= nowMs)
        return Stored::Due;
    // Before the migration flag is set, every received line not yet viewed counts as viewed, so
    // old history raises no read receipts.
    if (!migrated && !line.mine && !line.viewed) {
        line.viewed = true;
        rewrite = true;
    }
    if (line.media && line.media->blob) {
        // A line of an older layout with its bytes inside: the bytes move to their own row.
        rewrite = true;
    }
    return Stored::Keep;
}

// Loads settings, then the newest lines of each conversation, and publishes them. It then hands
// off to loadRest for the older lines. Each await is followed by a check of m_life and
// m_generation, because reset or destruction may run while the coroutine waits.
QCoro::Task<> ChatStore::hydrate()
{
    const std::weak_ptr<int> life = m_life;
    m_vestrel = mapOf<bool>(m_data.getMeta(kVestrelMeta, nlohmann::json::object()));
    m_vanish = mapOf<int>(m_data.getMeta(kVanishMeta, nlohmann::json::object()));
    // A vanish delay that normalizes to zero is dropped, so stored bad values do not survive.
    for (auto it = m_vanish.begin(); it != m_vanish.end();)
        it = messaging::normalizeTtl(it->second) == 0 ? m_vanish.erase(it) : std::next(it);
    m_blocked = mapOf<int64_t>(m_data.getMeta(kBlockedMeta, nlohmann::json::object()));
    m_cleared = mapOf<int64_t>(m_data.getMeta(kClearedMeta, nlohmann::json::object()));
    // A mark set ahead of its time (by a message from the future) silences nobody past now.
    bool clearedAhead = false;
    for (auto &[key, until] : m_cleared) {
        // A mark is pulled back only when it lies beyond now plus kFutureSlackS, and it becomes
        // now.
        if (until > m_clock.nowS() + kFutureSlackS) {
            until = m_clock.nowS();
            clearedAhead = true;
        }
    }
    if (clearedAhead)
        saveCleared();
    size_t expired = 0;
    // fromJson counts ids too old to keep; any such drop is saved at once.
    m_hidden =
        HiddenIds::fromJson(m_data.getMeta(kHiddenMeta, nlohmann::json::array()), m_clock.nowS(), &expired);
    if (expired > 0)
        saveHidden();
    bool migrated = false;
    try {
        // A failed read leaves migrated false, so the viewed migration is applied again on this
        // load.
        migrated = !m_data.database().getMeta(kViewedMigration, nullptr).is_null();
    } catch (const std::exception &) {
    }

    // The newest lines of each conversation now; every stored id is known at once, so that
    // nothing a relay sends again is taken for new while the rest loads.
    const uint64_t generation = m_generation;
    MessageRows::Recent recent = co_await m_rows.loadRecent(kFirstLines);
    // Gone, or emptied meanwhile (the account changed): what was read belongs to no one.
    if (life.expired() || generation != m_generation)
        co_return;

    const int64_t now = m_clock.nowMs();
    std::map<std::string, std::vector<std::string>> due;
    std::vector<Message> rewrite;
    // Lines added while the file was read (the user's own, sent at once) stay, after the stored
    // lines of the same second.
    std::map<std::string, std::vector<Message>> meanwhile = std::exchange(m_threads, {});
    // Every returned id becomes known, including lines that will be skipped or removed below.
    m_known.insert(std::make_move_iterator(recent.ids.begin()), std::make_move_iterator(recent.ids.end()));
    for (auto &line : recent.lines) {
        bool again = false;
        switch (admitStored(line, now, migrated, again)) {
        case Stored::Skip:
            continue;
        case Stored::Due:
            due[line.peer].push_back(line.id);
            continue;
        case Stored::Keep:
            break;
        }
        if (again)
            rewrite.push_back(line);
        if (line.media)
            line.media->blob.reset();
        m_threads[line.peer].push_back(std::move(line));
    }
    // Lines that arrived meanwhile are appended unless the load already returned the same id.
    for (auto &[key, lines] : meanwhile) {
        std::set<std::string> have;
        for (const auto &line : m_threads[key])
            have.insert(line.id);
        for (auto &line : lines)
            if (!have.count(line.id))
                m_threads[key].push_back(std::move(line));
    }
    // A stable sort keeps loaded lines ahead of lines added meanwhile within the same second,
    // since those were appended later.
    for (auto &[key, lines] : m_threads)
        std::stable_sort(lines.begin(), lines.end(),
                         [](const Message &a, const Message &b) { return a.created_at < b.created_at; });
    // Lines already due vanish through the one removal path, so the inbox's look-back never
    // brings them back.
    for (const auto &[key, ids] : due)
        removeLines(key, ids);
    // Rewritten lines still carry any blob, so the bytes reach their own row.
    for (auto &line : rewrite)
        m_rows.put(std::move(line));
    if (m_keeper) {
        store::Database &db = m_data.database();
        // The keeper drops whatever is not tied to a wrap that is still queued in the outbox.
        m_keeper->prune(
            [&db](const std::string &wrapId) { return db.outboxQueue().get(wrapId).has_value(); });
    }
    m_hydrated = true;
    m_patches.flush(); // the removals above concern lines the page never had
    // The small fields at once, the conversations once each is whole: the store is usable now
    // and the loop stays free while the rest of the history is read and sent to the page.
    const Json whole = {{"typing", orderedMapJson(m_typing)},
                        {"vestrel", orderedMapJson(m_vestrel)},
                        {"vanish", orderedMapJson(m_vanish)},
                        {"blocked", orderedMapJson(m_blocked)},
                        {"cleared", orderedMapJson(m_cleared)},
                        {"active", m_active ? Json(*m_active) : Json(nullptr)},
                        {"discreet", m_finds.json()}};
    for (const auto &[field, value] : whole.items())
        m_patches.replace(field, value);
    // The page gets an empty threads object, and every loaded conversation is marked unpublished.
    // loadRest then sends each one whole exactly once.
    m_patches.replace("threads", Json::object());
    for (const auto &[key, lines] : m_threads)
        m_unpublished.insert(key);
    // Lines whose wraps the outbox delivered while the file was read.
    for (const auto &[key, lines] : m_threads)
        applySentEarly(key);
    m_patches.flush();
    // Messages that came before hydration finished are handled only now, against the loaded
    // threads.
    for (const auto &early : std::exchange(m_early, {}))
        absorbDm(early);
    sweep();
    m_sweepTimer.start();
    // Conversations the first load returned only in part are read fully by loadRest.
    co_await loadRest(std::set<std::string>(recent.partial.begin(), recent.partial.end()), migrated);
}

// Publishes every unpublished conversation and completes those whose first load was partial. Each
// round takes up to kTogether keys and starts all their loads before awaiting any, so the reads
// overlap. It yields to the event loop after every kLinesPerSlice lines sent and after each round.
// The viewed migration flag is written only when every pending conversation was handled without a
// reset or destruction.
QCoro::Task<> ChatStore::loadRest(std::set<std::string> partial, bool migrated)
{
    const std::weak_ptr<int> life = m_life;
    const uint64_t generation = m_generation;
    std::set<std::string> pending = partial;
    pending.insert(m_unpublished.begin(), m_unpublished.end());
    // A few conversations at a time: while the worker opens the lines of one, the loop reads
    // the rows of the next.
    constexpr size_t kTogether = 8;
    constexpr size_t kLinesPerSlice = 400;
    size_t sent = 0;
    while (!pending.empty()) {
        // The conversation on screen first, then the newest.
        std::vector<std::pair<int64_t, std::string>> order;
        for (const auto &key : pending) {
            const auto *lines = thread(key);
            const int64_t newest = lines && !lines->empty() ? lines->back().created_at : 0;
            // The active conversation sorts above all others. Sorting through reverse iterators
            // gives descending order, newest first, with ties broken by key in descending order.
            order.emplace_back(m_active == key ? INT64_MAX : newest, key);
        }
        std::sort(order.rbegin(), order.rend());
        if (order.size() > kTogether)
            order.resize(kTogether);
        std::vector<std::pair<std::string, std::optional<QCoro::Task<std::vector<Message>>>>> batch;
        for (const auto &[newest, key] : order) {
            pending.erase(key);
            batch.emplace_back(key, std::nullopt);
            if (partial.count(key))
                batch.back().second.emplace(m_rows.loadConversation(key));
        }
        for (auto &[key, loading] : batch) {
            bool added = false;
            if (loading) {
                std::vector<Message> stored = co_await std::move(*loading);
                if (life.expired() || generation != m_generation)
                    co_return;
                added = mergeStored(key, std::move(stored), migrated);
                if (added && m_scanned.count(key))
                    rescan(key);
            }
            // A conversation is sent the first time it leaves the unpublished set even if nothing
            // was added; later it is sent again only when stored lines were added.
            const bool first = m_unpublished.erase(key) > 0;
            if (const auto *lines = thread(key); lines && (first || added)) {
                sent += lines->size();
                m_patches.put("threads", key, threadJson(key), false);
            }
            m_patches.flush();
            // The loop gets its turn once a slice of lines went to the page.
            if (sent >= kLinesPerSlice) {
                sent = 0;
                co_await store::yieldToLoop();
                if (life.expired() || generation != m_generation)
                    co_return;
            }
        }
        co_await store::yieldToLoop();
        if (life.expired() || generation != m_generation)
            co_return;
    }
    if (!migrated) {
        try {
            m_data.database().setMeta(kViewedMigration, 1);
        } catch (const std::exception &) {
        }
    }
}

// Merges a fully read conversation into memory. Ids already present and rows whose peer differs
// from key are ignored. Due lines are removed from storage, and kept lines go before the in-memory
// lines before a stable sort. Returns whether any stored line was added.
bool ChatStore::mergeStored(const std::string &key, std::vector<Message> stored, bool migrated)
{
    std::set<std::string> have;
    if (const auto *lines = thread(key))
        for (const auto &line : *lines)
            have.insert(line.id);
    const int64_t now = m_clock.nowMs();
    std::vector<std::string> due;
    std::vector<Message> kept;
    for (auto &line : stored) {
        if (have.count(line.id) || line.peer != key)
            continue;
        bool again = false;
        const Stored fate = admitStored(line, now, migrated, again);
        if (fate == Stored::Skip)
            continue;
        if (fate == Stored::Due) {
            due.push_back(line.id);
            continue;
        }
        if (again)
            m_rows.put(line);
        if (line.media)
            line.media->blob.reset();
        kept.push_back(std::move(line));
    }
    // Due lines may sit in the file only: their rows go all the same.
    removeLines(key, due);
    if (kept.empty())
        return false;
    // The stored lines first: a line of the same second that came since stays after them.
    auto &lines = m_threads[key];
    for (auto &line : lines)
        kept.push_back(std::move(line));
    lines = std::move(kept);
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Message &a, const Message &b) { return a.created_at < b.created_at; });
    applySentEarly(key, true);
    return true;
}

// Empties every map and set and republishes the empty state. Bumping m_generation makes any
// running hydrate or loadRest stop at its next check. Stored rows and meta values are left alone.
void ChatStore::reset()
{
    m_sweepTimer.stop();
    m_threads.clear();
    m_typing.clear();
    m_vestrel.clear();
    m_vanish.clear();
    m_blocked.clear();
    m_cleared.clear();
    m_active.reset();
    m_hidden.clear();
    m_known.clear();
    m_animating.clear();
    m_freshMedia.clear();
    m_early.clear();
    m_orphans.clear();
    m_unpublished.clear();
    m_sentEarly.clear();
    m_finds.clear();
    m_scanDirty.clear();
    m_scanning.clear();
    m_scanned.clear();
    m_scanTimer.stop();
    ++m_generation;
    m_hydrated = false;
    const Json whole = state();
    for (const auto &[field, value] : whole.items())
        m_patches.replace(field, value);
    m_patches.flush();
}

// ---- viewing ----

void ChatStore::setActive(std::optional<std::string> key)
{
    if (m_active != key) {
        m_active = key;
        m_patches.replace("active", key ? Json(*key) : Json(nullptr));
    }
    if (key) {
        markViewed(*key);
        // A conversation is searched for secrets once it is opened, then on every change.
        if (!m_scanned.count(*key))
            rescan(*key);
    }
    m_patches.flush();
}

// Lists direct conversations with the newest created_at of each. Empty threads, the user's own key
// and group keys are left out. The newest time is the maximum over all lines rather than the last
// line.
std::vector<std::pair<std::string, int64_t>> ChatStore::directPartners() const
{
    const std::string self = ownPubkey();
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto &[key, lines] : m_threads) {
        if (lines.empty() || key == self || key.rfind(messaging::GROUP_KEY_PREFIX, 0) == 0)
            continue;
        int64_t newest = 0;
        for (const auto &line : lines)
            newest = std::max(newest, line.created_at);
        out.emplace_back(key, newest);
    }
    return out;
}

// Ids are collected first and changed afterwards. Own lines, lines already viewed and call lines
// are never marked, and received media only once fully loaded and displayed. A media line's read
// time lies kMediaReadDelayMs ahead. A line with a ttl gets its expiry from that read time.
void ChatStore::markViewed(const std::string &key)
{
    const auto it = m_threads.find(key);
    if (it == m_threads.end())
        return;
    const int64_t now = m_clock.nowMs();
    std::vector<std::string> ids;
    for (const auto &line : it->second) {
        if (line.mine || line.viewed || line.type == "call")
            continue;
        // A received picture or video counts once it was shown.
        if (isMedia(line) && (!line.media || line.media->progress < 1 || !line.displayed))
            continue;
        ids.push_back(line.id);
    }
    for (const auto &id : ids) {
        changeLine(key, id,
                   [&](Message &line) {
                       line.viewed = true;
                       line.readAt = now + (isMedia(line) ? kMediaReadDelayMs : 0);
                       if (line.ttl > 0)
                           line.expiresAt = *line.readAt + line.ttl * 1000;
                   },
                   {{"viewed", true}, {"readAt", 0}, {"expiresAt", 0}});
    }
    m_patches.flush();
    // In a group the receipt goes to every member: the author's line shows "Vu" and a vanishing
    // line starts its time on the author's side too.
    if (ids.empty() || key == ownPubkey())
        return;
    for (auto &seen : messaging::seenPayloads(ids))
        sendInBackground(key, seen);
}

// Records the first display time of a received media line only; later calls and own lines change
// nothing. markViewed then counts the line as shown.
void ChatStore::mediaDisplayed(const std::string &key, const std::string &id)
{
    const Message *line = find(key, id);
    if (!line || line->mine || line->displayed)
        return;
    const int64_t now = m_clock.nowMs();
    changeLine(key, id, [now](Message &m) { m.displayed = now; }, {{"displayed", 0}});
    m_patches.flush();
}

// ---- removing ----

bool ChatStore::remove(const std::string &key, const std::string &id)
{
    const Message *line = find(key, id);
    if (!line || !line->mine)
        return false;
    removeLines(key, {id});
    m_patches.flush();
    event("toast", {{"key", "chat.deleted"}, {"text", "Message supprimé"}, {"kind", "ok"}});
    sendInBackground(key, messaging::DeletePayload{{id}});
    return true;
}

// Removes any line locally, own or received, and sends nothing to the peer.
bool ChatStore::hideMessage(const std::string &key, const std::string &id)
{
    if (!find(key, id))
        return false;
    removeLines(key, {id});
    m_patches.flush();
    event("toast", {{"key", "chat.deleted"}, {"text", "Message supprimé"}, {"kind", "ok"}});
    return true;
}

// Every line is removed and the thread dropped. The cleared mark then makes admitStored skip any
// stored or resent line dated at or before it.
void ChatStore::clearConversation(const std::string &key)
{
    // The later of now and the newest line, but never further ahead than a message may be dated:
    // a line stored with a time far ahead must not silence the conversation for ever.
    const int64_t now = m_clock.nowS();
    int64_t until = now;
    std::vector<std::string> ids;
    if (const auto *lines = thread(key)) {
        for (const auto &line : *lines) {
            ids.push_back(line.id);
            // With kFutureSlackS written S, a line dated now+2 raises the mark to now+2 when S is
            // at least 2, while a line dated now+10S raises it only to now+S.
            until = std::max(until, std::min(line.created_at, now + kFutureSlackS));
        }
    }
    const bool existed = m_cleared.count(key) > 0;
    m_cleared[key] = until;
    m_patches.put("cleared", key, until, existed);
    saveCleared();
    removeLines(key, ids, true);
    dropTyping(key);
    if (m_active == key) {
        m_active.reset();
        m_patches.replace("active", nullptr);
    }
    m_patches.flush();
}

// Removes the effect and call lines and returns how many went; 0 when the conversation is unknown.
int ChatStore::tidyConversation(const std::string &key)
{
    std::vector<std::string> ids;
    if (const auto *lines = thread(key))
        for (const auto &line : *lines)
            if (line.type == "effect" || line.type == "call")
                ids.push_back(line.id);
    removeLines(key, ids);
    m_patches.flush();
    return int(ids.size());
}

// Records when the block was set, then clears the conversation, which also flushes.
void ChatStore::block(const std::string &key)
{
    const bool existed = m_blocked.count(key) > 0;
    m_blocked[key] = m_clock.nowS();
    m_patches.put("blocked", key, m_blocked[key], existed);
    saveBlocked();
    clearConversation(key);
}

// Unblocking does not bring back lines removed by the block or by its cleared mark.
void ChatStore::unblock(const std::string &key)
{
    if (!m_blocked.erase(key))
        return;
    m_patches.erase("blocked", key);
    saveBlocked();
    m_patches.flush();
}

// A ttl of 0 turns vanishing off; any other ttl must normalize to a non-zero value or false is
// returned. The ttl is stored as given, not normalized. Turning off a conversation with no delay
// returns true without saving.
bool ChatStore::setVanish(const std::string &key, int ttl)
{
    if (ttl != 0 && messaging::normalizeTtl(ttl) == 0)
        return false;
    const bool existed = m_vanish.count(key) > 0;
    if (ttl == 0) {
        if (!existed)
            return true;
        m_vanish.erase(key);
        m_patches.erase("vanish", key);
    } else {
        m_vanish[key] = ttl;
        m_patches.put("vanish", key, ttl, existed);
    }
    saveVanish();
    m_patches.flush();
    return true;
}

// ---- vanishing and typing ----

void ChatStore::setVanishAnimator(bool on)
{
    m_animator = on;
    if (!on) {
        // Nobody animates any more: what was animating goes now.
        sweep();
    }
}

// Only ids still animating and still present are removed, so a late or repeated report does
// nothing.
void ChatStore::vanishDone(const std::string &key, const std::vector<std::string> &ids)
{
    std::vector<std::string> gone;
    for (const auto &id : ids)
        if (m_animating.count(id) && find(key, id))
            gone.push_back(id);
    removeLines(key, gone);
    m_patches.flush();
}

void ChatStore::windowShown()
{
    sweep();
}

// Typing marks older than kTypingShownMs go first, then due lines of discreet finds. The keys are
// copied and each thread looked up again, because removals and the event handler may change
// m_threads.
void ChatStore::sweep()
{
    const int64_t now = m_clock.nowMs();
    for (auto it = m_typing.begin(); it != m_typing.end();) {
        if (now - it->second >= kTypingShownMs) {
            m_patches.erase("typing", it->first);
            it = m_typing.erase(it);
        } else {
            ++it;
        }
    }
    // Lines of a discreet find that carry no vanish delay leave a minute after the find.
    for (const auto &[key, ids] : m_finds.takeDue(now))
        removeLines(key, ids);
    std::vector<std::string> keys;
    for (const auto &[key, lines] : m_threads)
        keys.push_back(key);
    for (const auto &key : keys) {
        const auto *lines = thread(key);
        if (!lines)
            continue;
        // Lines animate only with an animator, in the active conversation, while the window is
        // visible; otherwise due lines are removed at once.
        const bool animate = m_animator && m_active == key && visible();
        std::vector<std::string> now_gone;
        std::vector<std::string> to_animate;
        for (const auto &line : *lines) {
            if (auto started = m_animating.find(line.id); started != m_animating.end()) {
                // A line already animating goes once animation is no longer possible or
                // kVanishAnimationMs has passed since it started.
                if (!animate || now - started->second >= kVanishAnimationMs)
                    now_gone.push_back(line.id);
                continue;
            }
            const auto when = dueAt(line);
            if (!when || *when > now)
                continue;
            (animate ? to_animate : now_gone).push_back(line.id);
        }
        removeLines(key, now_gone);
        for (const auto &id : to_animate) {
            size_t index = 0;
            if (Message *line = findLine(key, id, &index)) {
                m_animating[id] = now;
                if (!unpublished(key))
                    m_patches.replaceLine(key, index, messageJson(*line, true));
            }
        }
        // The patches are flushed before the event so the page already holds the animating lines
        // it is told about.
        if (!to_animate.empty()) {
            m_patches.flush();
            event("chat.vanish", {{"key", key}, {"ids", to_animate}});
        }
    }
    m_patches.flush();
}

// A peer is not a stranger once followed, or once the user has written any line in that
// conversation.
bool ChatStore::isStranger(const std::string &key) const
{
    if (m_follows && m_follows(key))
        return false;
    if (const auto *lines = thread(key))
        for (const auto &line : *lines)
            if (line.mine)
                return false;
    return true;
}

// An arrival in the active, visible conversation is marked viewed at once and makes no sound.
void ChatStore::signalArrival(const std::string &key)
{
    if (m_active == key && visible()) {
        markViewed(key);
        return;
    }
    event("sound", {{"name", "ping"}, {"vibrate", 12}});
}

} // namespace vestrel::chat
