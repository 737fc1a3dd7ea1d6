#pragma once

// Who may read the files that hold articles outside the database file: backups, a backup while
// it is being written, the backup state, a restored database. None of them grants anyone a
// right that the file it came from does not grant, whatever the umask of the process that
// writes it: each takes that file's group and at most its mode. A folder made for them is made
// like the folder it sits in, so that a data folder shared with a group stays shared below it.

#include <QString>
#include <sys/types.h>

namespace casefolio::data {

// The widest mode each kind of file may get: the engine makes databases without rights for
// others, a plain file may take what its reference grants.
constexpr mode_t kPlainFileMode = 0666;
constexpr mode_t kDatabaseFileMode = 0660;

// Makes the folder if it is missing, like the folder it sits in (which must exist): its mode
// with the set-group-ID bit, its group and, when root makes it, its owner. Where its group
// cannot be given, the folder grants its group nothing. An existing folder is left as it is;
// anything else in its place is an Error.
void makeFolderLike(const QString& folder);

// Gives the open file (fileName: its name, for messages) the group of `reference` (its owner as well when
// root writes it) and at most its rights: the writer reads and writes its own file, the group and the others
// get no more than `reference` grants them, and no one more than `widest`. Where the group cannot be given,
// the file's own group gets nothing. A file that keeps a wider right (a file system that takes no modes) is
// an Error.
void giveRightsOf(int fd, const QString& fileName, const QString& reference, mode_t widest = kPlainFileMode);

// Creates a new empty file (never an existing one) with those rights, before anything is written
// into it. Throws Error.
void createFileLike(const QString& path, const QString& reference, mode_t widest = kPlainFileMode);

// Moves a file to a name that must not exist yet, as one step: a file that appeared there
// meanwhile is never replaced. Throws Error.
void moveToNewName(const QString& from, const QString& to);

} // namespace casefolio::data
