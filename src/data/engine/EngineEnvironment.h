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

// The statements of the processes that share one local database file take turns with the
// changes of its schema (the key trigger switched off and on by a replace, and touched by every
// new article). Each embedded engine keeps the trigger's definition in a cache of its own and
// reads it again from the system tables after another process changed it; read while the next
// change is being committed, it can point at a version already cleaned away ("BLOB not found.")
// or leave an article without its index entry. So a change runs alone, and any other statement
// on the file runs beside other readers only. Within one process, turns nest: a read inside a
// change (or a read) of the same file is part of it.
//
// An advisory lock on the database file, in a byte of its own; for an empty name (a server's
// database) or a file this process cannot open, nothing. Waits at most `waitMs` (with the busy
// cursor), then throws DatabaseError with `busyMessage`.
class SchemaTurn {
  public:
    enum class Kind { Read, Change };
    SchemaTurn(const QString& databaseFile, Kind kind, int waitMs, const QString& busyMessage);
    ~SchemaTurn();
    SchemaTurn(const SchemaTurn&) = delete;
    SchemaTurn& operator=(const SchemaTurn&) = delete;

  private:
    std::pair<unsigned long, unsigned long> m_file{0, 0};
    Kind m_kind = Kind::Read;
    bool m_held = false;
};

} // namespace casefolio::data
