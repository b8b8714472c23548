// The truncating checkpoint after writes that hide a value or remove rows
// carrying secret variables (see "Values that must be gone" in store.hpp).

#include "store/sql.hpp"

namespace quorvane_core::store {

void Store::checkpoint(bool wait) {
    sql::Connection& db = conn();
    // A reader that does not finish within the busy timeout is not waited
    // for again: each later use of the store retries without waiting.
    if (!wait) sqlite3_busy_timeout(db.raw(), 0);
    int64_t busy = 1;
    auto st = sql::each_row(db, "PRAGMA wal_checkpoint(TRUNCATE)", {}, [&](const Row& r) -> Status {
        busy = r.integer(0);
        return {};
    });
    if (!wait) sqlite3_busy_timeout(db.raw(), sql::busy_timeout_ms);
    checkpoint_owed_ = !st || busy != 0;
}

void Store::settle_checkpoint() {
    if (checkpoint_owed_) checkpoint(false);
}

void Store::close() {
    if (!db_ || !conn().raw()) return;
    // SQLite checkpoints at close by itself only while no other program's
    // connection is open; a reader gets the busy timeout to finish first.
    checkpoint(true);
    checkpoint_owed_ = false;
    conn().close();
}

}  // namespace quorvane_core::store
