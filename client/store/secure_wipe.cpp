/*
 * Clears each table listed by tableCounts and runs the refill inside one transaction, so both
 * commit or neither does. After that, a truncating checkpoint, VACUUM and a second checkpoint
 * remove the traces the deleted rows leave behind.
 */
#include "client/store/secure_wipe.h"

#include "client/store/database.h"

#include <SQLiteCpp/Database.h>

namespace vestrel::store {

void wipeAndRefill(Database &db, const std::function<void()> &refill)
{
    db.connection().exec("PRAGMA secure_delete = ON");
    db.transaction([&] {
        for (const auto &[name, rows] : db.tableCounts()) {
            (void)rows;
            db.table(name).clearInTransaction();
        }
        if (refill)
            refill();
    });
    eraseFreedTraces(db);
}

void eraseFreedTraces(Database &db)
{
    db.connection().exec("PRAGMA secure_delete = ON");
    db.connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    db.connection().exec("VACUUM");
    db.connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

} // namespace vestrel::store
