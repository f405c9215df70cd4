#pragma once
#include <string>

namespace vestrel::store {

class Database;

// Older vaults kept the hash of the panic code alone in `pin.duress-hash`. The guard pair
// `pin.guards` holds it beside a decoy, so that the stored pair does not tell which one is
// real.

// The decoy made from a legacy hash: every hexadecimal digit moved by eight (0↔8, 1↔9, …, 7↔f),
// so it differs from the hash in every place.
std::string legacyDecoyGuard(const std::string &hash);

// Moves a legacy `pin.duress-hash` into `pin.guards` (hash and decoy in random order) and
// clears it. A vault whose guards are already in place (a legacy `pin.noise-hash` beside a
// valid pair) only has the old hash cleared.
void convertLegacyGuards(Database &db);

} // namespace vestrel::store
