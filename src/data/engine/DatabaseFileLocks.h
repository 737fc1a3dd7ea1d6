#pragma once

// The advisory locks this program takes on a local database file, far beyond any data (the
// engine itself locks the file with flock, which is independent of these on a local file
// system). Open-file locks (F_OFD_*): they belong to one open file, so two open files of one
// process exclude each other as two processes do, and closing the file releases them.

#include <fcntl.h>
#include <sys/types.h>

namespace casefolio::data::file_locks {

// The schema change lock (SchemaChangeLock.h): shared by statements, alone for a change.
constexpr off_t kSchemaChangeByte = (off_t(1) << 62) - 1;
// Taken briefly while a process checks which lock spaces have the file open.
constexpr off_t kCheckByte = off_t(1) << 62;
// One byte per lock space (the engine's lock folder), held shared by every process of that
// space for as long as it has the file open.
constexpr off_t kSpaceBytes = kCheckByte + 1;
constexpr off_t kSpaceCount = off_t(1) << 30;

// Sets (or with F_UNLCK clears) a lock on the range without waiting; whether it was set. On
// failure errno says why (EAGAIN or EACCES: another open file holds a conflicting lock).
inline bool setLock(int fd, short type, off_t start, off_t length) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Whether another open file (of any process) holds a lock in the range.
inline bool lockedByOthers(int fd, off_t start, off_t length) {
    if (length <= 0)
        return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    if (::fcntl(fd, F_OFD_GETLK, &probe) != 0)
        return false;
    return probe.l_type != F_UNLCK;
}

} // namespace casefolio::data::file_locks
