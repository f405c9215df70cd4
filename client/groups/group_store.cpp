/*
 * Keeps the user's groups, keyed by conversation key, and the invitations still waiting for an
 * answer, keyed by gid, in memory. It mirrors them to SealedData: the groups table and two meta
 * entries, one for pending invitations and one for m_changes, the per-group record of whose
 * membership changed and when. hydrate must run first; after that, local actions and controls from
 * admins (applyControl → applyRoster, applyAdmin or applyTopic) change the records through put.
 * Each change that is kept fires the change callback through changed(). Storage errors are caught
 * and ignored, so the maps stay the working state for the session even when a write fails.
 */
#include "client/groups/group_store.h"

#include "client/common/crypto.h"
#include "client/common/hex.h"
#include "client/common/user_error.h"
#include "client/messaging/conversation.h"
#include "client/store/database.h"
#include "client/store/sealed_data.h"

#include <algorithm>

namespace vestrel::groups {

namespace {

constexpr const char *kPendingMeta = "group.pending";
constexpr const char *kChangesMeta = "group.changes";
// Raised by createGroup if its group cannot be found right after it was put.
constexpr const char *kNotFoundText = "createGroup: groupe introuvable après écriture locale";

std::string stringField(const nlohmann::ordered_json &object, const char *name)
{
    // Missing and non-string fields both give "", which every caller treats as absent.
    const auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// This one shape is used both for the state sent out and for the saved meta entry.
nlohmann::ordered_json pendingJson(const PendingInvitation &p)
{
    return {{"gid", p.gid}, {"name", p.name}, {"members", p.members}, {"sender", p.sender}, {"at", p.at}};
}

std::vector<std::string> without(std::vector<std::string> keys, const std::string &key)
{
    keys.erase(std::remove(keys.begin(), keys.end(), key), keys.end());
    return keys;
}

} // namespace

// The same key serves as the map key and the record id, and it is what groupKeyArg accepts.
std::string groupKey(const std::string &gid)
{
    return std::string(messaging::GROUP_KEY_PREFIX) + gid;
}

GroupStore::GroupStore(store::SealedData &data, std::function<std::string()> me, const Clock &clock)
    : m_data(data), m_me(std::move(me)), m_clock(clock)
{}

GroupStore::Json GroupStore::state() const
{
    Json groups = Json::object();
    for (const auto &[key, group] : m_groups)
        groups[key] = groupJson(group);
    Json pending = Json::object();
    for (const auto &[gid, invitation] : m_pending)
        pending[gid] = pendingJson(invitation);
    return {{"groups", std::move(groups)}, {"pending", std::move(pending)}};
}

void GroupStore::changed()
{
    // The callback is optional; with none set, changes are only stored.
    if (m_onChange)
        m_onChange();
}

// ---- lifecycle ----

void GroupStore::hydrate()
{
    const std::string me = m_me();
    // Both maps are cleared first, so a second hydrate replaces what is loaded and does not merge
    // with it.
    m_groups.clear();
    m_pending.clear();
    std::vector<Group> rows;
    try {
        rows = m_data.groups();
    } catch (const std::exception &) {
    }
    for (auto &group : rows) {
        if (group.gid.empty() || (group.sealed && !group.blob.empty() && group.creator.empty()))
            continue; // a row this session cannot open
        // A copy of the row as read, so that only rows changed by the repairs below are written
        // back.
        const Group stored = group;
        if (group.id.empty())
            group.id = groupKey(group.gid);
        // A row without a creator is taken as one of the user's own groups.
        if (group.creator.empty())
            group.creator = me;
        group.admins = normalizeKeys(group.admins);
        if (group.admins.empty())
            group.admins = {group.creator.empty() ? me : group.creator};
        if (group.name_at == 0)
            group.name_at = group.created_at;
        if (group.control_at == 0)
            group.control_at = group.created_at;
        // Members are rebuilt as the roster without the user. For members {a}, admins {b}, creator
        // b and user m, the roster [m,a,b] becomes members [a,b].
        group.members = recipients(group, me);
        if (group.members != stored.members || group.admins != stored.admins ||
            group.creator != stored.creator || group.name_at != stored.name_at ||
            group.control_at != stored.control_at) {
            try {
                m_data.putGroup(group);
            } catch (const std::exception &) {
            }
        }
        m_groups[group.id] = std::move(group);
    }
    Json saved;
    try {
        saved = m_data.getMeta(kPendingMeta, nlohmann::json::object());
    } catch (const std::exception &) {
    }
    if (saved.is_object()) {
        for (const auto &[gid, value] : saved.items()) {
            if (!value.is_object())
                continue;
            PendingInvitation p;
            p.gid = gid;
            p.name = stringField(value, "name");
            // Pending members go through the same key rules; a non-list gives no members.
            p.members = keysOf(value.value("members", Json::array())).value_or(std::vector<std::string>{});
            p.sender = stringField(value, "sender");
            // Only an integer time is kept; anything else loads as 0.
            p.at = value.value("at", Json(0)).is_number_integer() ? value["at"].get<int64_t>() : 0;
            m_pending[gid] = std::move(p);
        }
    }
    try {
        m_changes.load(m_data.getMeta(kChangesMeta, nlohmann::json::object()));
    } catch (const std::exception &) {
    }
    changed();
}

void GroupStore::reset()
{
    // Only memory is cleared; the stored rows and meta entries stay for the next hydrate.
    m_groups.clear();
    m_pending.clear();
    m_changes.clear();
    changed();
}

bool GroupStore::trusted(const std::string &pubkey) const
{
    // With no follows callback set, only the user's own key is trusted.
    return pubkey == m_me() || (m_follows && m_follows(pubkey));
}

// ---- records ----

const Group *GroupStore::group(const std::string &key) const
{
    const auto it = m_groups.find(key);
    return it == m_groups.end() ? nullptr : &it->second;
}

void GroupStore::put(Group group)
{
    // A failed write is ignored. Callers fire changed() themselves, so several edits can share one
    // notification.
    try {
        m_data.putGroup(group);
    } catch (const std::exception &) {
    }
    const std::string key = group.id;
    m_groups[key] = std::move(group);
}

void GroupStore::savePending()
{
    nlohmann::json all = nlohmann::json::object();
    for (const auto &[gid, invitation] : m_pending)
        all[gid] = nlohmann::json::parse(pendingJson(invitation).dump());
    try {
        m_data.setMeta(kPendingMeta, all);
    } catch (const std::exception &) {
    }
}

void GroupStore::saveChanges()
{
    try {
        m_data.setMeta(kChangesMeta, m_changes.saved());
    } catch (const std::exception &) {
    }
}

std::string GroupStore::createGroup(const std::string &name, const std::vector<std::string> &pubkeys)
{
    const std::string me = m_me();
    // The user is dropped from the list, so passing one's own key never counts against the 63
    // others.
    const auto members = without(normalizeKeys(pubkeys), me);
    if (members.size() > kMaxOtherMembers)
        throw UserError(kTooManyMembersText);
    const int64_t now = m_clock.nowS();
    Group group;
    // 16 random bytes give the 32 hex digits that groupIdOf requires.
    group.gid = toHex(randomBytes(16));
    group.id = groupKey(group.gid);
    group.name = trimCut(name, kMaxNameChars);
    if (group.name.empty())
        group.name = "?";
    group.members = members;
    group.admins = {me};
    group.creator = me;
    group.created_at = group.name_at = group.control_at = now;
    const std::string key = group.id;
    put(std::move(group));
    if (!this->group(key))
        throw UserError(kNotFoundText);
    changed();
    return key;
}

void GroupStore::noteSubject(const std::string &key, const std::string &subject, int64_t at)
{
    const auto it = m_groups.find(key);
    const std::string name = trimCut(subject, kMaxNameChars);
    // A subject older than name_at, an empty one or the same name changes nothing. A different
    // name at the same time is applied.
    if (it == m_groups.end() || name.empty() || at < it->second.name_at || name == it->second.name)
        return;
    Group group = it->second;
    group.name = name;
    group.name_at = at;
    put(std::move(group));
    changed();
}

bool GroupStore::isAdmin(const std::string &key, const std::string &pubkey) const
{
    const Group *g = group(key);
    // An empty pubkey asks about the user.
    return g && contains(g->admins, pubkey.empty() ? m_me() : pubkey);
}

bool GroupStore::isMember(const std::string &key, const std::string &pubkey) const
{
    const Group *g = group(key);
    return g && (contains(g->members, pubkey) || contains(g->admins, pubkey));
}

void GroupStore::addTopic(const std::string &key, const std::string &topic)
{
    const auto it = m_groups.find(key);
    const std::string name = trimCut(topic, kMaxTopicChars);
    // A local addition: control_at is not moved.
    if (it == m_groups.end() || name.empty() || contains(it->second.topics, name))
        return;
    Group group = it->second;
    group.topics.push_back(name);
    put(std::move(group));
    changed();
}

void GroupStore::forget(const std::string &given)
{
    const std::string key = given; // may name the record that goes
    const auto it = m_groups.find(key);
    if (it != m_groups.end()) {
        const std::string gid = it->second.gid;
        m_groups.erase(it);
        // A pending invitation for the same gid goes too, and its meta entry is rewritten.
        if (m_pending.erase(gid))
            savePending();
    }
    try {
        // The row is removed even when the key was not in memory.
        m_data.database().table(store::GroupRecord::kTable).remove(key);
    } catch (const std::exception &) {
    }
    changed();
}

void GroupStore::leave(const std::string &key)
{
    const Group *left = group(key);
    if (!left)
        return;
    // Noting the user as removed at this time makes applyRoster refuse the group unless an
    // addition later names the user.
    if (m_changes.note(left->gid, m_me(), m_clock.nowS(), false))
        saveChanges();
    forget(key);
}

// ---- pending invitations ----

bool GroupStore::acceptPending(const std::string &gid)
{
    const auto it = m_pending.find(gid);
    if (it == m_pending.end())
        return false;
    const PendingInvitation p = it->second;
    const std::string me = m_me();
    Group group;
    group.gid = gid;
    group.id = groupKey(gid);
    // The inviter becomes the only admin and the creator, and the times are those of the
    // invitation, so older admin and topic controls are refused by control_at.
    group.name = p.name.empty() ? "?" : p.name;
    auto members = p.members;
    members.push_back(p.sender);
    group.members = without(normalizeKeys(members), me);
    group.admins = {p.sender};
    group.creator = p.sender;
    group.created_at = group.name_at = group.control_at = p.at;
    m_pending.erase(it);
    savePending();
    put(std::move(group));
    changed();
    return true;
}

void GroupStore::declinePending(const std::string &gid)
{
    if (!m_pending.erase(gid))
        return;
    savePending();
    changed();
}

// ---- controls ----

bool GroupStore::applyControl(const std::string &sender, const Json &control, int64_t at, bool trusted)
{
    // Unknown actions also return false; changed() fires only for a control that was applied.
    if (!control.is_object() || !isHex64(sender))
        return false;
    const std::string action = stringField(control, "action");
    bool applied = false;
    if (action == "add-member" || action == "remove-member")
        applied = applyRoster(action, sender, control, at, trusted);
    else if (action == "set-admin" || action == "unset-admin")
        applied = applyAdmin(action == "set-admin", sender, control, at);
    else if (action == "create-topic")
        applied = applyTopic(sender, control, at);
    if (applied)
        changed();
    return applied;
}

Group *GroupStore::governed(const std::string &given, const std::string &sender, int64_t at)
{
    // Admin and topic controls count only when the gid is valid and known, the sender is an admin
    // and the control is not older than control_at (an equal time passes).
    const auto gid = groupIdOf(given);
    if (!gid)
        return nullptr;
    const auto it = m_groups.find(groupKey(*gid));
    if (it == m_groups.end() || at < it->second.control_at || !contains(it->second.admins, sender))
        return nullptr;
    return &it->second;
}

bool GroupStore::applyRoster(const std::string &action, const std::string &sender, const Json &control,
                             int64_t at, bool trusted)
{
    const auto gid = groupIdOf(stringField(control, "gid"));
    const auto list = keysOf(control.value("members", Json()));
    // The list must hold 1 to 64 valid keys; an empty or missing list refuses the whole control.
    if (!gid || !list || list->empty() || list->size() > kMaxControlMembers)
        return false;
    const std::string me = m_me();
    const bool adding = action == "add-member";
    // The one person this control adds or removes by name, when it names one.
    const auto named = normalizeKeys({stringField(control, "pubkey")});
    const std::string subject = named.empty() ? std::string() : named.front();
    const std::string name = trimCut(stringField(control, "name"), kMaxNameChars);
    // Drops the user and anyone whose latest noted change in this group is a removal.
    const auto listed = [&](const std::vector<std::string> &keys) {
        std::vector<std::string> out;
        for (const auto &k : normalizeKeys(keys))
            if (k != me && !m_changes.removed(*gid, k))
                out.push_back(k);
        return out;
    };
    const auto existing = m_groups.find(groupKey(*gid));
    if (existing == m_groups.end()) {
        // An unknown group is taken up only by a control that lists the user and is not the user's
        // own removal.
        if (!contains(*list, me) || (subject == me && !adding))
            return false;
        // A group the user left or was removed from comes back only by an addition naming them.
        if (m_changes.removed(*gid, me) && !(adding && subject == me && m_changes.note(*gid, me, at, true)))
            return false;
        // Both roster controls carry the whole roster after the change: a removal that overtook
        // the additions before it makes the group as well, or the removed member would stay on
        // this device once the older additions arrive. Only an addition makes an invitation.
        if (!adding && !trusted)
            return false;
        if (trusted && !subject.empty() && subject != me)
            m_changes.note(*gid, subject, at, adding);
        // A trusted sender makes the group at once, with the sender as sole admin and creator;
        // anyone else only leaves an invitation.
        if (trusted) {
            Group group;
            group.gid = *gid;
            group.id = groupKey(*gid);
            group.name = name.empty() ? "?" : name;
            group.members = listed(*list);
            group.admins = {sender};
            group.creator = sender;
            group.created_at = group.name_at = group.control_at = at;
            put(std::move(group));
            saveChanges();
        } else {
            // Replaces any earlier invitation for this gid; the raw list is kept and filtered on
            // acceptance.
            m_pending[*gid] = PendingInvitation{*gid, name.empty() ? "?" : name, *list, sender, at};
            savePending();
        }
        return true;
    }
    Group *current = &existing->second;
    // No time check here: an older roster control from an admin still records its named change.
    if (!contains(current->admins, sender))
        return false;
    const bool newest = at >= current->control_at;
    bool noted = false;
    // A named change is noted with its own time, even when it is older than control_at.
    if (!subject.empty()) {
        noted = m_changes.note(*gid, subject, at, adding);
    } else if (!adding) {
        // A removal that names nobody: whom its list lacks, when nothing newer is known.
        if (!newest)
            return false;
        // The user is missing from the list, so the user counts as removed.
        if (!contains(*list, me))
            noted = m_changes.note(*gid, me, at, false);
        for (const auto &member : current->members)
            if (!contains(*list, member))
                noted = m_changes.note(*gid, member, at, false) || noted;
    }
    if (noted)
        saveChanges();
    // Once the user counts as removed, the group is dropped from this device.
    if (m_changes.removed(*gid, me)) {
        forget(current->id);
        return true;
    }
    Group group = *current;
    // Lists are merged, never subtracted: only noted removals take people out. With members {a,b}
    // and a removal of b listing {a}, b is noted, the merge gives {a,b,a}, and listed keeps {a}.
    std::vector<std::string> all = group.members;
    all.insert(all.end(), list->begin(), list->end());
    if (adding && !subject.empty())
        all.push_back(subject);
    const std::vector<std::string> kept = listed(all);
    // Whoever leaves the members loses the admin rights.
    std::vector<std::string> admins;
    for (const auto &admin : group.admins)
        if (!m_changes.removed(*gid, admin))
            admins.push_back(admin);
    // If every admin was removed, the sender stays admin, so the group always has one.
    if (admins.empty())
        admins = {sender};
    group.admins = admins;
    all = kept;
    // Admins and the creator are folded into the members, without the user.
    all.insert(all.end(), admins.begin(), admins.end());
    all.push_back(group.creator);
    group.members = without(normalizeKeys(all), me);
    if (!name.empty() && at >= group.name_at) {
        group.name = name;
        group.name_at = at;
    }
    // control_at only moves forward, so a late control never reopens older ones.
    group.control_at = std::max(group.control_at, at);
    // An older control that changed nothing is not stored and reports false.
    if (!newest && group.members == current->members && group.admins == current->admins &&
        group.name == current->name)
        return false;
    // The group is now known, so any invitation still waiting for it is dropped.
    if (m_pending.erase(*gid))
        savePending();
    put(std::move(group));
    return true;
}

bool GroupStore::applyAdmin(bool on, const std::string &sender, const Json &control, int64_t at)
{
    std::string pubkey = stringField(control, "pubkey");
    // The key is lower-cased before the check so it matches the stored keys.
    std::transform(pubkey.begin(), pubkey.end(), pubkey.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    Group *current = governed(stringField(control, "gid"), sender, at);
    if (!current || !isHex64(pubkey))
        return false;
    Group group = *current;
    if (on) {
        if (!contains(group.admins, pubkey))
            group.admins.push_back(pubkey);
    } else {
        group.admins = without(group.admins, pubkey);
        // Removing the last admin is refused.
        if (group.admins.empty())
            return false;
    }
    // governed already ensured that at is not older, so this never moves control_at back.
    group.control_at = at;
    put(std::move(group));
    return true;
}

bool GroupStore::applyTopic(const std::string &sender, const Json &control, int64_t at)
{
    Group *current = governed(stringField(control, "gid"), sender, at);
    const std::string topic = trimCut(stringField(control, "topic"), kMaxTopicChars);
    // An empty topic after the cut to 40 characters, or one already present, is refused.
    if (!current || topic.empty() || contains(current->topics, topic))
        return false;
    Group group = *current;
    group.control_at = at;
    group.topics.push_back(topic);
    put(std::move(group));
    return true;
}

} // namespace vestrel::groups
