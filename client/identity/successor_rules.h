#pragma once
#include "client/nostr/event.h"

#include <cstdint>
#include <string>

namespace vestrel::store {
class Database;
}

namespace vestrel::identity {

// The follower side of the kill switch: which migrations another client follows. A thief who holds
// the main key can sign a migration to an account of their own, but not make followers believe it
// was announced long before: a migration carrying a commitment is followed only when the hash of
// its successor was seen, as a successor commitment of the same author, at least 72 hours earlier.
//
// Remembers, in meta, the last five commitments of each author (`successor.commits.<author>`) and
// the successor accepted for an author (`successor.migrated.<author>`), after which no other
// successor is ever followed for that author.
class SuccessorRules {
public:
    enum class Verdict { Rejected, Accepted, Legacy };
    struct Decision {
        Verdict verdict = Verdict::Rejected;
        std::string successor; // the first `p` of the migration, lower case
        bool followed() const { return verdict != Verdict::Rejected; }
    };

    explicit SuccessorRules(store::Database &db);

    // A successor commitment (kind 30078, "durnov-successor", a `commit` of 64 hex) seen at `nowS`.
    // True when it was recorded (a hash already known for the author is not recorded again).
    bool noteCommitment(const nostr::Event &event, int64_t nowS);
    // A migration (kind 1776) received at `nowS`. An accepted one (not legacy) is remembered.
    Decision decideMigration(const nostr::Event &event, int64_t nowS);

private:
    store::Database &m_db;
};

} // namespace vestrel::identity
