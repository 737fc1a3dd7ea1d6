#pragma once

#include "data/firebird/IBComponents.h"

#include <QString>
#include <functional>

namespace casefolio {
class DatabaseError;
}

namespace casefolio::data {

// The register lock: register operations (a new article, a replaced one) run one at a time,
// across every program and user of the database, so that no replace has the key trigger off
// while a new article goes in.
//
// What is locked: the one row of the table REGISTER_LOCK (ID = 1), by an update that changes
// nothing: "UPDATE REGISTER_LOCK SET ID = ID WHERE ID = 1". The engine's row lock lasts until
// the transaction that took it ends, by commit or roll-back; nothing is ever stored in the row.
//
// In which transaction: a new article takes the lock in its own transaction, on the data
// module's runner (lockRegisterRow), so that it ends with the article's commit. A replace
// commits several times (the key trigger off; then the article and the trigger on again), so
// it takes the lock on a second connection of its own (HeldRegisterLock), held from before the
// trigger goes off until after it is on again.
//
// The wait: the transaction that takes the lock starts with a lock time-out of
// register_wait_seconds (Settings::registerWaitSeconds, 10 s by default), with the busy cursor
// meanwhile. Firebird 3 ends a wait that runs out with the same conflict as a lock held by
// another transaction (ErrorCodes.h), and a server may end a wait with an update conflict once
// the holder commits (the row is free by then): so a conflict is asked again, at most 50 times,
// until that time is up; a lock time-out reported as such ends the wait at once.
//
// A database made before this lock existed has no REGISTER_LOCK. On a local file the first lock
// brings the schema up to date (upgradeSchema, Schema.h), committed at once on a connection of
// its own, and asks again; on a server nothing is written and the user is told which command
// the administrator runs (schemaUpgradeNeededMessage). The same holds for a REGISTER_LOCK
// without its row (an upgrade that stopped between its two transactions): an update of no row
// locks nothing.
//
// What the user is told: when the time is up, or when another user's register ends an
// operation with a conflict (reportingRegisterBusy), registerBusyMessage(): nothing was stored,
// the form keeps the article, and pressing 登録 again goes through once the other is done.

// "Another user is registering at the same time: press 登録 again."
QString registerBusyMessage();

// Starts a register's transaction (unless one is active) with the lock time-out of
// register_wait_seconds, so that its wait for a lock another user holds is bounded; the
// transaction's other parameters stay as they are.
void startRegisterTransaction(IBTransaction& transaction);

// Takes the register lock in the transaction of `q` (starting it, with the lock time-out, when
// it is not active yet). Replaces the statement text of `q`. Throws DatabaseError with
// registerBusyMessage() when the wait is over.
void lockRegisterRow(IBQuery& q);

// The register lock held on a connection of its own, like `like`'s, for as long as the object
// lives: it outlasts the commits of a replace. Leaving the scope rolls back, which leaves the
// lock row as it was.
class HeldRegisterLock {
  public:
    explicit HeldRegisterLock(const IBDatabase& like);
    ~HeldRegisterLock();
    HeldRegisterLock(const HeldRegisterLock&) = delete;
    HeldRegisterLock& operator=(const HeldRegisterLock&) = delete;

  private:
    IBDatabase m_database;
    IBTransaction m_transaction;
    IBQuery m_query;
};

// Runs a register operation. When another user's register gets in its way (a concurrency
// conflict or a lock time-out, ErrorCodes.h), it fails with registerBusyMessage() above the
// engine's own text instead of the engine's words alone; any other error goes on as it is.
void reportingRegisterBusy(const std::function<void()>& operation);

// The database has no REGISTER_LOCK table (made before the register lock existed).
bool isMissingRegisterLock(const DatabaseError& error);

} // namespace casefolio::data
