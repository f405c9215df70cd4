/*
 * Persists the recovery state as two database meta entries. Both are written in one transaction,
 * and they are read back leniently.
 */
#include "client/discovery/drop_state_store.h"

#include "client/store/database.h"

namespace vestrel::discovery {

DropState DatabaseDropStateStore::load()
{
    DropState state;
    try {
        // A value of the wrong type is skipped rather than rejected, so a damaged entry leaves
        // that field at its default.
        const auto t = m_db.getMeta("drops.signedAt", 0);
        if (t.is_number_integer())
            state.signedAt = t.get<int64_t>();
        const auto relays = m_db.getMeta("drops.lastRelays", nlohmann::json::array());
        if (relays.is_array())
            for (const auto &r : relays)
                if (r.is_string())
                    state.lastRelays.push_back(r.get<std::string>());
    } catch (const std::exception &) {
        // Any exception while reading yields a default state, which also discards a signedAt
        // already read.
        return {};
    }
    return state;
}

void DatabaseDropStateStore::save(const DropState &state)
{
    m_db.transaction([&] {
        m_db.setMeta("drops.signedAt", state.signedAt);
        m_db.setMeta("drops.lastRelays", state.lastRelays);
    });
}

} // namespace vestrel::discovery
