#pragma once
// The recovery state in the local database: the meta settings "drops.signedAt" and
// "drops.lastRelays".
#include "client/discovery/discovery.h"

namespace vestrel::store {
class Database;
}

namespace vestrel::discovery {

class DatabaseDropStateStore final : public DropStateStore {
public:
    explicit DatabaseDropStateStore(store::Database &db) : m_db(db) {}
    DropState load() override;
    void save(const DropState &state) override;

private:
    store::Database &m_db;
};

} // namespace vestrel::discovery
