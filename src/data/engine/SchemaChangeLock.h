#pragma once

#include <QString>
#include <utility>

namespace casefolio::data {

// The schema change lock of a local database file, between the processes that share it.
//
// Why: the key trigger is switched off and on by a replace and touched by every new article,
// and each embedded engine keeps the trigger's definition in a cache of its own, read again
// from the system tables after another process changed it. Read while the next change is being
// committed, it can point at a version already cleaned away ("BLOB not found.") or leave an
// article without its index entry. So a change of the schema runs alone. Reads may share the
// lock; the article store's statements take it alone all the same, since two engines that both
// reload the definition after a change collide as well (ArticleStore.cpp), and only the backup
// reads beside other readers.
//
// What: an advisory lock on one byte of the database file itself (DatabaseFileLocks.h),
// shared for Kind::Read, alone for Kind::Change. Within one process the locks nest: a read
// inside a change (or a read) of the same file is part of it, and a change inside a read turns
// the process's lock into the exclusive one. For an empty name (a server's database) or a file
// this process cannot open, nothing is locked.
//
// The wait: at most `waitMs`, with the busy cursor meanwhile; then the constructor throws
// DatabaseError with `busyMessage`. Any thread may take and end these locks; a thread that waits
// for one file's lock holds up neither another file's lock nor the end of a lock.
class SchemaChangeLock {
  public:
    enum class Kind { Read, Change };
    SchemaChangeLock(const QString& databaseFile, Kind kind, int waitMs, const QString& busyMessage);
    ~SchemaChangeLock();
    SchemaChangeLock(const SchemaChangeLock&) = delete;
    SchemaChangeLock& operator=(const SchemaChangeLock&) = delete;

  private:
    std::pair<unsigned long, unsigned long> m_file{0, 0};
    Kind m_kind = Kind::Read;
    bool m_held = false;
};

} // namespace casefolio::data
