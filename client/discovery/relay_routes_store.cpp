/*
 * Backs RouteStore with the local database: RelayRoute values map field by field onto
 * RelayRouteRecord rows, and inbox relay lists sit in meta settings under inboxKey. Reads catch
 * any std::exception and return nothing, while writes let exceptions reach the caller.
 */
#include "client/discovery/relay_routes_store.h"

#include "client/store/database.h"

namespace vestrel::discovery {
namespace {

// Keeps only the string elements of a JSON array, in order; any non-array value gives an empty
// list.
std::vector<std::string> textList(const nlohmann::json &v)
{
    std::vector<std::string> out;
    if (!v.is_array())
        return out;
    for (const auto &item : v)
        if (item.is_string())
            out.push_back(item.get<std::string>());
    return out;
}

} // namespace

std::optional<RelayRoute> DatabaseRouteStore::route(const std::string &pubkey)
{
    try {
        const auto record = m_db.relayRoutes().get(pubkey);
        if (!record)
            return std::nullopt;
        return RelayRoute{record->pubkey, record->read_relays, record->write_relays, record->updated_at};
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// No try block here, so a failing put throws to the caller, whereas route() turns the same kind of
// failure into nullopt.
void DatabaseRouteStore::putRoute(const RelayRoute &route)
{
    store::RelayRouteRecord record;
    record.pubkey = route.pubkey;
    record.read_relays = route.readRelays;
    record.write_relays = route.writeRelays;
    record.updated_at = route.updatedAt;
    m_db.relayRoutes().put(record);
}

std::vector<std::string> DatabaseRouteStore::inboxRelays(const std::string &pubkey)
{
    try {
        // The default empty array makes a key with no setting read as no inbox relays, which
        // RelayRoutes then covers with its fall-backs.
        return textList(m_db.getMeta(inboxKey(pubkey), nlohmann::json::array()));
    } catch (const std::exception &) {
        return {};
    }
}

void DatabaseRouteStore::setInboxRelays(const std::string &pubkey, const std::vector<std::string> &relays)
{
    m_db.setMeta(inboxKey(pubkey), relays);
}

} // namespace vestrel::discovery
