#pragma once
#include <functional>

namespace vestrel::store {

class Database;

// The wipe of the kill switch: empties the thirteen tables and runs `refill` in the same
// transaction, so that what must outlive the wipe (the alerts no relay took yet) is written
// again with it: all of it, or after a failure or a crash the old state whole. Then it leaves no
// readable trace of the old rows: `secure_delete` on (freed pages are zeroed), the journal copied
// back and truncated, the file rebuilt by VACUUM without its free pages, the journal truncated
// again. The preferences are kept.
//
// Throws what the transaction threw (nothing was wiped then); a failure of the erasing steps that
// follow is thrown too, once the tables are empty.
void wipeAndRefill(Database &db, const std::function<void()> &refill);

// The erasing steps alone: rows deleted since (the alerts once a relay took them) leave no copy
// in the journal or among the file's free pages.
void eraseFreedTraces(Database &db);

} // namespace vestrel::store
