// The re-seal: whatever was stored plain (written while the vault was locked, or by an older
// version) is sealed as soon as a data key is there again.
#include "client/store/database.h"
#include "client/store/legacy_guards.h"
#include "client/store/sealed_data.h"
#include "client/store/sealed_meta.h"
#include "client/store/sealed_rows.h"
#include "client/store/sealing.h"
#include "client/store/sealing_worker.h"

#include <SQLiteCpp/Database.h>

namespace vestrel::store {

using nlohmann::json;

namespace {
// Rows sealed per slice, and rows looked at per step of the search for plain ones.
constexpr size_t kResealSlice = 128;
constexpr size_t kScanSpan = 2048;
constexpr const char *kSealedFlag = "data.sealed";
} // namespace

QCoro::Task<> SealedData::migratePlainDataToSealed()
{
    if (m_resealing) {
        m_resealAgain = true;
        co_return;
    }
    const LifeGuard life = m_life.guard();
    m_resealing = true;
    do {
        m_resealAgain = false;
        if (!m_sealing.hasDataKey())
            break;
        size_t sealed = 0;
        for (const RowSealer *sealer : {&messageSealer(), &groupSealer(), &inviteSealer()}) {
            try {
                sealed += co_await resealTable(*sealer);
            } catch (const std::exception &) {
                // A table that cannot be read or written now is sealed at the next unlock.
            }
            if (!life)
                co_return;
        }
        if (!m_sealing.hasDataKey())
            break;
        try {
            sealed += resealMeta();
            convertLegacyGuards(m_db);
            m_db.setMeta(kSealedFlag, true);
            // The journal still holds the plain versions of what was just sealed: copy the new
            // pages into the file (freed space is zeroed) and empty the journal.
            if (sealed > 0)
                m_db.connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (const std::exception &) {
        }
    } while (m_resealAgain);
    m_resealing = false;
}

QCoro::Task<size_t> SealedData::resealTable(const RowSealer &sealer)
{
    size_t count = 0;
    const LifeGuard life = m_life.guard();
    Table::Cursor scan;
    while (!scan.done) {
        if (!m_sealing.hasDataKey())
            co_return count; // locked meanwhile: the next unlock goes on
        Table &table = m_db.table(sealer.table);
        const std::vector<std::string> keys = table.keysWithoutPage("blob", scan, kScanSpan);
        for (size_t from = 0; from < keys.size(); from += kResealSlice) {
            const size_t to = std::min(keys.size(), from + kResealSlice);
            count +=
                co_await resealRows(sealer, std::vector<std::string>(keys.begin() + from, keys.begin() + to));
            if (!life || !m_sealing.hasDataKey())
                co_return count;
        }
        co_await yieldToLoop();
        if (!life)
            co_return count;
    }
    co_return count;
}

QCoro::Task<size_t> SealedData::resealRows(const RowSealer &sealer, std::vector<std::string> keys)
{
    const LifeGuard life = m_life.guard();
    std::vector<Row> plain;
    for (auto &row : m_db.table(sealer.table).bulkGet(keys))
        if (row && !isSealedRow(*row))
            plain.push_back(std::move(*row));
    std::vector<Row> sealed = co_await mapOffLoop<Row>(m_sealing, plain, sealer.seal);
    if (!life)
        co_return size_t(0);
    std::vector<Row> written;
    m_db.transaction([&] {
        Table &table = m_db.table(sealer.table);
        const std::string &keyField = table.schema().key;
        std::vector<std::string> moved;
        for (size_t i = 0; i < plain.size(); ++i) {
            if (!isSealedRow(sealed[i]))
                continue;
            const std::string key = plain[i][keyField].get<std::string>();
            // A row rewritten while the worker sealed is left to that writer (or the next run).
            if (table.get(key) != std::optional<Row>(plain[i]))
                continue;
            if (sealed[i][keyField] != key)
                moved.push_back(key); // an invitation moves to its shortened secret
            written.push_back(std::move(sealed[i]));
        }
        table.bulkRemove(moved);
        table.bulkPut(written);
    });
    co_await yieldToLoop();
    co_return written.size();
}

size_t SealedData::resealMeta()
{
    size_t count = 0;
    for (const char *key : kSensitiveMetaKeys) {
        const json value = m_db.getMeta(key, nullptr);
        if (!value.is_null() && !isSealedMetaValue(value)) {
            setSealedMeta(m_db, m_sealing, key, value);
            ++count;
        }
    }
    return count;
}

} // namespace vestrel::store
