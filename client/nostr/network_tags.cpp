/*
 * Stamps public events with this network's topic, name and client tags. It also recognises events
 * of this network and of two older ones by their client tag, each paired with its own topic or
 * network name.
 */
#include "client/nostr/network_tags.h"

#include <algorithm>

namespace vestrel::nostr {

namespace {
bool has(const Tags &tags, std::string_view name, std::string_view value)
{
    return std::any_of(tags.begin(), tags.end(),
                       [&](const Tag &t) { return t.size() >= 2 && t[0] == name && t[1] == value; });
}
} // namespace

Tags withNetworkTags(Tags tags)
{
    if (!has(tags, "t", kNetworkTopic))
        tags.insert(tags.begin(), Tag{"t", kNetworkTopic});
    if (!has(tags, "net", kNetworkName))
        tags.push_back({"net", kNetworkName});
    if (!has(tags, "client", kNetworkClient))
        tags.push_back({"client", kNetworkClient});
    return tags;
}

bool isNetworkEvent(const Event &e)
{
    // The first matching client value decides, so an event tagged client VESTREL without a vestrel
    // topic or net tag is rejected even if it also carries another network's client tag.
    if (e.hasTag("client", "VESTREL"))
        return e.hasTag("t", "vestrel") || e.hasTag("net", "vestrel-v1");
    if (e.hasTag("client", "DURNOVELL"))
        return e.hasTag("t", "durnovell") || e.hasTag("net", "durnovnet-v1");
    if (e.hasTag("client", "OSMIRE"))
        return e.hasTag("t", "osmire") || e.hasTag("t", kLegacyOsmireDomain);
    return false;
}

} // namespace vestrel::nostr
