#pragma once
// Every address outside this machine that the program knows of by itself.
//
// The built-in values below are what a fresh installation uses. A JSON file replaces any of
// them: `VESTREL_ENDPOINTS=<file.json>` or an explicit path (the command line's --endpoints).
// A key present in the file replaces that role entirely; an empty list (or empty text) turns
// that channel off.
// Tests and offline launches use a file that names only 127.0.0.1 services.
#include <optional>
#include <string>
#include <vector>

namespace vestrel::discovery {

struct Endpoints {
    // Relays every start begins with, in this order.
    std::vector<std::string> defaultRelays;
    // DNS-over-HTTPS resolvers answering the JSON form (GET ?name=…&type=…).
    std::vector<std::string> dohResolvers;

    // Relay drops: trusted signer keys (x-only, 64 hex) and the shared opening key (64 hex,
    // AES-256-GCM). The opening key is the same for every installation: it keeps drops out of
    // plain sight, it is not a secret; the signature is what makes a drop trustworthy.
    std::vector<std::string> dropSigners;
    std::string dropKey;
    // Drop channels.
    std::vector<std::string> dropTextUrls;     // "https": text files holding drop blobs
    std::vector<std::string> dropDnsNames;     // "dns": names whose TXT records hold drops
    std::vector<std::string> ensNames;         // "ens": names whose text record holds drops
    std::string ensTextKey = "durnovell";      // the text record's key
    bool dropNostr = true;                     // "nostr": kind 30078 events of the signers
    std::vector<std::string> publicRelayLists; // public JSON relay lists (unsigned candidates)

    // Ethereum JSON-RPC endpoints, tried in order, and the ENS registry contract.
    std::vector<std::string> ethRpc;
    std::string ensRegistry;

    // Roles of other parts of the program.
    std::vector<std::string> stunServers;
    std::vector<std::string> mediaServers;
    std::string turnCredentialService;
    std::string explorer;
    std::vector<std::string> lanScanPrefixes;
    std::string updateServer;
};

// The built-in configuration.
Endpoints defaultEndpoints();

// The built-in configuration with the file's keys applied: `path` when given, else the file
// named by VESTREL_ENDPOINTS when set, else nothing. A named file that cannot be read, is not a
// JSON object, has a key of the wrong type or a key this program does not know throws
// UserError: a mistyped test file must never fall back to the Internet defaults.
Endpoints loadEndpoints(const std::optional<std::string> &path = std::nullopt);

// Applies the keys of a JSON object text to `base`; throws UserError as above.
Endpoints endpointsFromJson(const std::string &jsonText, Endpoints base = defaultEndpoints());

} // namespace vestrel::discovery
