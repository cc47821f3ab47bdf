// The way into the store's connection for tests and benches: seeding rows no operation writes,
// reading back exactly what an operation stored, and stepping a kept statement as a bench's
// baseline. The application itself reaches the store only through Database's operations.
#pragma once

#include "db/database.h"

namespace pelto::db {

struct StoreAccess {
    static const sql::Connection& conn(const Database& db) { return db.conn_; }
};

// Found by argument lookup, so a test writes `connection_of(db)` in any namespace.
inline const sql::Connection& connection_of(const Database& db) {
    return StoreAccess::conn(db);
}

}  // namespace pelto::db
