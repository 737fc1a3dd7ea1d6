#include "SchemaChangeLock.h"

#include "DatabaseFileLocks.h"
#include "platform/core/Error.h"
#include "platform/core/WaitNotice.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace casefolio::data {

using namespace file_locks;

namespace {

// The files whose schema change lock this process holds: the open file that holds the lock,
// and how many locks of each kind are nested in it.
struct LockHolder {
    int fd = -1;
    int reads = 0;
    int changes = 0;
    bool exclusive = false;
};
using FileKey = std::pair<dev_t, ino_t>;
std::map<FileKey, LockHolder>& heldLocks() {
    static std::map<FileKey, LockHolder> locks;
    return locks;
}

// The locks may be taken and released on any thread.
std::mutex& heldLocksMutex() {
    static std::mutex mutex;
    return mutex;
}

// Takes the lock, or times out. The lock of an open file is converted in place, so a change
// inside a read of this process asks for the exclusive lock on the same open file.
bool waitForLock(int fd, short type, const QDeadlineTimer& deadline) {
    if (setLock(fd, type, kSchemaChangeByte, 1))
        return true;
    const platform::WaitNotice waiting; // the busy cursor while another program has the lock
    while (!setLock(fd, type, kSchemaChangeByte, 1)) {
        if (errno != EAGAIN && errno != EACCES && errno != EINTR)
            return true; // no advisory locks here (an odd file system): nothing to wait for
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace

SchemaChangeLock::SchemaChangeLock(const QString& databaseFile, Kind kind, int waitMs,
                                   const QString& busyMessage)
    : m_kind(kind) {
    if (databaseFile.isEmpty())
        return;
    const QByteArray name = QFile::encodeName(databaseFile);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return; // nothing to guard: the engine reports a missing file itself
    const FileKey key{st.st_dev, st.st_ino};
    const QDeadlineTimer deadline(waitMs);
    const std::lock_guard lock(heldLocksMutex());
    LockHolder& holder = heldLocks()[key];
    const bool wantExclusive = kind == Kind::Change;
    if (holder.fd < 0) {
        holder.fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        if (holder.fd < 0)
            holder.fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (holder.fd < 0) {
            heldLocks().erase(key);
            return; // the engine cannot open it either, and says why
        }
    }
    if (!holder.exclusive && (wantExclusive || (holder.reads == 0 && holder.changes == 0))) {
        if (!waitForLock(holder.fd, wantExclusive ? F_WRLCK : F_RDLCK, deadline)) {
            if (holder.reads == 0 && holder.changes == 0) {
                ::close(holder.fd);
                heldLocks().erase(key);
            }
            throw DatabaseError(busyMessage);
        }
        holder.exclusive = wantExclusive;
    }
    ++(wantExclusive ? holder.changes : holder.reads);
    m_file = {static_cast<unsigned long>(key.first), static_cast<unsigned long>(key.second)};
    m_held = true;
}

SchemaChangeLock::~SchemaChangeLock() {
    if (!m_held)
        return;
    const std::lock_guard lock(heldLocksMutex());
    const FileKey key{static_cast<dev_t>(m_file.first), static_cast<ino_t>(m_file.second)};
    const auto it = heldLocks().find(key);
    if (it == heldLocks().end())
        return;
    LockHolder& holder = it->second;
    --(m_kind == Kind::Change ? holder.changes : holder.reads);
    if (holder.changes == 0 && holder.reads == 0) {
        ::close(holder.fd); // releases the lock of this open file
        heldLocks().erase(it);
    } else if (holder.changes == 0 && holder.exclusive) {
        // The change is over and reads of this process go on: let other readers in again.
        setLock(holder.fd, F_RDLCK, kSchemaChangeByte, 1);
        holder.exclusive = false;
    }
}

} // namespace casefolio::data
