#pragma once
// DNS over HTTPS in its JSON form: A and TXT lookups through a list of resolvers, the probe
// that tells whether name resolution works at all, and the "keep reachable" filter.
#include "client/common/clock.h"
#include "client/common/http_fetch.h"

#include <QByteArray>
#include <QNetworkAccessManager>

#include <QCoro/QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vestrel::discovery {

struct DohSettings {
    int timeoutMs = 4000;
    qint64 maxBytes = 64 * 1024;
};

struct DohAResult {
    bool ok = false;
    std::string host;
    std::vector<std::string> ipv4;
    std::string resolver; // the one that answered
    std::string error;    // "DoH <status>", "DoH indisponible", …
};

struct DohProbe {
    bool ok = false;
    std::string resolver;
    int64_t latencyMs = 0;
};

// ---- pure steps ----
// The `data` of the `Answer` entries of `type` (1 for A, 16 for TXT); nullopt when the body is
// not a JSON object.
std::optional<std::vector<std::string>> dohAnswerData(const QByteArray &body, int type);
// A TXT record's text: its quoted strings concatenated with escaped quotes restored, or the raw
// data when it has no quoted string.
std::string unquoteTxt(const std::string &data);
// The lookup address: resolver + "?name=" + the encoded name + "&type=" + type.
std::string dohQueryUrl(const std::string &resolver, const std::string &name, const char *type);
// The host of a relay address ("wss://a.b:443/x" → "a.b"); empty when it has none.
std::string relayHost(const std::string &relayUrl);

// Lifetime: the owner outlives the tasks. A lookup reads the resolver list, the rotating index and
// the clock after a resume, so whoever started it keeps the resolver until it ends; every request
// is bounded.
class DohResolver {
public:
    DohResolver(std::vector<std::string> resolvers, const Clock &clock = systemClock(),
                DohSettings settings = {});
    ~DohResolver();

    // Tries the resolvers in turn from the shared rotating index; on success the index moves to
    // the resolver after the one that answered. Fails when every resolver fails.
    QCoro::Task<DohAResult> resolveA(std::string name);
    // The TXT texts; empty when every resolver fails.
    QCoro::Task<std::vector<std::string>> resolveTxt(std::string name);
    // Whether the host of `firstRelay` resolves to at least one IPv4 address.
    QCoro::Task<DohProbe> probe(std::string firstRelay);
    // The relays whose host resolves to at least one IPv4 address (an address literal counts as
    // resolved); the whole input when none does.
    QCoro::Task<std::vector<std::string>> keepReachable(std::vector<std::string> relays);

    size_t rotatingIndex() const { return m_index; }
    const std::vector<std::string> &resolvers() const { return m_resolvers; }

private:
    QCoro::Task<HttpResponse> lookup(const std::string &resolver, const std::string &name, const char *type);

    std::vector<std::string> m_resolvers;
    const Clock &m_clock;
    DohSettings m_settings;
    size_t m_index = 0;
    std::unique_ptr<QNetworkAccessManager> m_nam;
};

} // namespace vestrel::discovery
