#pragma once
#include "client/common/async.h"
#include "client/store/records.h"
#include "client/store/table.h"

#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::store {

class Database;
class Sealing;
struct RowSealer;

// The one way in and out of the sensitive data at rest: private messages, groups,
// invitations and the sensitive meta values. Writers hand plain records; what reaches the
// file is sealed whenever the vault has a data key. Readers get records opened with it.
//
// A row that this session cannot open (vault locked, another key) is never replaced by a
// rewrite: its ciphertext stays, only its plain fields (status, reactions, revocation…)
// take the new values. A message read that way keeps its `sealed`, `blob` and `iv` in the
// record and reads as "🔒".
//
// Rows and values written while the vault was locked stay plain until the next re-seal,
// which the vault runs after every unlock and every new data key.
//
// Coroutines guard after each resume: a bulk read, write or re-seal that outlives this object
// stops at its next step. The database and the sealing layer must outlive it.
class SealedData {
public:
    SealedData(Database &db, Sealing &sealing);
    ~SealedData();
    SealedData(const SealedData &) = delete;
    SealedData &operator=(const SealedData &) = delete;

    Database &database() { return m_db; }
    const Sealing &sealing() const { return m_sealing; }
    bool hasDataKey() const;

    // Sensitive meta values (the follow list, the chat and group settings); other keys are
    // stored as they are.
    void setMeta(const std::string &key, const nlohmann::json &value);
    nlohmann::json getMeta(const std::string &key, const nlohmann::json &fallback);

    void putMessage(const DirectMessageRecord &message);
    std::optional<DirectMessageRecord> message(const std::string &id);
    std::vector<DirectMessageRecord> messagesWith(const std::string &peer);
    // The same for many rows at once: sealing and opening run on a worker thread and the
    // rows are written and read a slice at a time, so the event loop stays free. Lines are
    // loaded in the order they were stored.
    QCoro::Task<> putMessages(std::vector<DirectMessageRecord> messages);
    QCoro::Task<std::vector<DirectMessageRecord>> loadMessagesWith(std::string peer);

    void putGroup(const GroupRecord &group);
    std::optional<GroupRecord> group(const std::string &id);
    std::vector<GroupRecord> groups();

    // A sealed invitation is stored under its shortened secret; these find it by its full one.
    void putInvite(const InviteRecord &invite);
    std::optional<InviteRecord> invite(const std::string &secret);
    std::vector<InviteRecord> invitesOf(const std::string &gid);
    void removeInvite(const std::string &secret);

    // Seals every row and sensitive meta value still stored plain, converts the legacy
    // panic-code hash into the guard pair, and sets `data.sealed`. Does nothing without a data
    // key. Never throws; a call made while a run is going on makes that run go round again.
    QCoro::Task<> migratePlainDataToSealed();

private:
    // The row as it goes to the file: sealed when possible, and never replacing ciphertext of
    // the stored row that this session cannot open.
    Row rowToWrite(const RowSealer &sealer, const Row &row);
    // `out`, the sealed (or, locked, plain) form of a row that arrived plain, unless the stored
    // row under its key holds ciphertext this session cannot open: then that ciphertext stays
    // and only the plain fields change.
    Row keepUnopenedCiphertext(const RowSealer &sealer, Row out);
    // A sealed row in its stored layout: whatever a reader put in the hidden fields (the "🔒" of
    // an unopened message) is not written.
    static Row asStored(const RowSealer &sealer, const Row &row);
    void writeRow(const RowSealer &sealer, const Row &row);
    std::optional<Row> storedInvite(const std::string &secret);
    // Each returns how many rows or values it sealed.
    QCoro::Task<size_t> resealTable(const RowSealer &sealer);
    QCoro::Task<size_t> resealRows(const RowSealer &sealer, std::vector<std::string> keys);
    size_t resealMeta();

    Database &m_db;
    Sealing &m_sealing;
    // Expires with this object: a run suspended on a worker checks it before going on.
    Lifetime m_life;
    bool m_resealing = false;
    bool m_resealAgain = false;
};

} // namespace vestrel::store
