#pragma once
// Routes kept in the local database: the `relay_routes` table and the "dm.relays.<key>" meta
// settings. A read that fails yields nothing; a write that fails throws to the caller.
#include "client/discovery/relay_routes.h"

namespace vestrel::store {
class Database;
}

namespace vestrel::discovery {

class DatabaseRouteStore final : public RouteStore {
public:
    explicit DatabaseRouteStore(store::Database &db) : m_db(db) {}

    std::optional<RelayRoute> route(const std::string &pubkey) override;
    void putRoute(const RelayRoute &route) override;
    std::vector<std::string> inboxRelays(const std::string &pubkey) override;
    void setInboxRelays(const std::string &pubkey, const std::vector<std::string> &relays) override;

    static std::string inboxKey(const std::string &pubkey) { return "dm.relays." + pubkey; }

private:
    store::Database &m_db;
};

} // namespace vestrel::discovery
