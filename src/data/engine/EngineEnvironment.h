#pragma once

#include <QString>
#include <memory>

namespace casefolio::data {

// The embedded engine's environment, and one lock space per local database file.
//
// Firebird's embedded engine coordinates the processes that open one database file through
// shared files in its lock folder (FIREBIRD_LOCK), one folder per process, fixed when the
// engine is first used. Two processes that open one file with different lock folders would
// each believe they are alone and damage it. So the lock folder belongs to the database: a
// hidden folder beside it, made writable for whoever may write the database. Only when that
// folder cannot be made does a process use a folder of its user's own, and then an advisory
// lock on the database file itself refuses to open the file beside a process of another
// lock space (and that process refuses this one).

// The lock folder that belongs to a local database file (beside it, by its folder's real path).
QString lockFolderBeside(const QString& databaseFile);

// Names the local database of this run, before the engine is first used: its lock folder
// becomes the engine's when it can be made (no effect once the engine is in use, or when
// FIREBIRD_LOCK was given).
void useLockFolderOf(const QString& databaseFile);

// Sets up the environment of the embedded engine before the client library is first used:
// a per-user configuration root (SuperClassic, so that several programs can share one local
// database file) and the lock folder. Called by the components themselves. A per-user folder
// is the first of the user's cache, runtime and temporary folders that can be written.
void prepareFirebirdEnvironment();

// The engine's lock folder of this process (after prepareFirebirdEnvironment).
QString engineLockFolder();

// Before this process opens a local database file: takes its share of the file's lock space,
// held while the returned object lives (as long as the engine has the file open: from before
// the attach until after the detach). Throws DatabaseError, with a Japanese message and before
// the file is opened by the engine, when another process has the file open with another lock
// folder, or when no folder for the engine's files could be made. Null for a file that does
// not exist (the engine reports that itself).
std::shared_ptr<void> joinLockSpace(const QString& databaseFile);

} // namespace casefolio::data
