#pragma once
// A route store on a real SQLite file in a temporary folder.
#include "client/discovery/relay_routes_store.h"
#include "client/store/database.h"

#include <QTemporaryDir>

#include <memory>

namespace vestrel::test {

class RouteStoreFixture {
public:
    RouteStoreFixture()
        : m_db(std::make_unique<store::Database>(m_dir.filePath("vestrel.sqlite"))), m_store(*m_db)
    {}
    discovery::RouteStore &store() { return m_store; }
    store::Database &db() { return *m_db; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<store::Database> m_db;
    discovery::DatabaseRouteStore m_store;
};

} // namespace vestrel::test
