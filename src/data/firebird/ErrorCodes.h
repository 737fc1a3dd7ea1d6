#pragma once

// What kind of failure the engine reported, told by the codes of its status vector (and, where
// the engine gives no code of its own, by a code's argument), never by the text: the text is
// the message file's, and the program's own errors put Japanese words before it.

#include "platform/core/Error.h"

#include <ibase.h>

namespace casefolio::data {

// Another transaction holds what this one wants, or changed or deleted it meanwhile: trying
// again once the other is done goes through. Firebird 3 reports a row lock held by another
// transaction (with or without waiting, also when a lock time-out ends the wait, and a real
// deadlock) as deadlock with an update or read conflict; a table lock as a lock conflict. A row
// deleted by a transaction that this one waited for has no code of its own: the engine's
// internal message 188 as the argument of isc_random.
inline bool isConcurrencyConflict(const DatabaseError& error) {
    return error.hasCode(isc_update_conflict) || error.hasCode(isc_lock_conflict) ||
           error.hasCode(isc_deadlock) ||
           (error.hasCode(isc_random) && error.hasArgument(QStringLiteral("cannot update erased record")));
}

// A transaction's lock time-out ran out while it waited for a lock that is not a row's (a
// table's, an object's); a row lock's time-out is a concurrency conflict (above).
inline bool isLockTimeout(const DatabaseError& error) {
    return error.hasCode(isc_lock_timeout);
}

// A statement named a table that the database does not have (the name, upper case as stored,
// is the code's argument).
inline bool isUnknownTable(const DatabaseError& error, const QString& table) {
    return error.hasCode(isc_dsql_relation_err) && error.hasArgument(table);
}

} // namespace casefolio::data
