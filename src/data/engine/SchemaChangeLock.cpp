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
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace casefolio::data {

using namespace file_locks;

namespace {

// The files whose schema change lock this process holds or waits for: the open file that holds
// the lock, what it holds, how many locks of each kind are nested in it, and how many threads
// wait to take or convert its lock (the open file stays while they wait).
struct LockHolder {
    int fd = -1;
    short held = F_UNLCK;
    int reads = 0;
    int changes = 0;
    int waiting = 0;
};
using FileKey = std::pair<dev_t, ino_t>;

// The map is kept under the mutex; no thread holds the mutex while it waits for a file's lock,
// so a wait for one file holds up no other file's lock, nor a lock that ends.
std::mutex& heldLocksMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<FileKey, LockHolder>& heldLocks() {
    static std::map<FileKey, LockHolder> locks;
    return locks;
}

// Whether the lock that the process holds on the file already covers one of the kind: any lock
// of the process covers a read, the exclusive one a change.
bool covers(const LockHolder& holder, short wanted) {
    return wanted == F_RDLCK ? holder.held != F_UNLCK : holder.held == F_WRLCK;
}

// Closes the file when nothing of this process holds or waits for its lock any more.
void forgetIfUnused(std::map<FileKey, LockHolder>::iterator it) {
    const LockHolder& holder = it->second;
    if (holder.reads == 0 && holder.changes == 0 && holder.waiting == 0) {
        ::close(holder.fd); // releases the lock of this open file
        heldLocks().erase(it);
    }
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
    const short wanted = kind == Kind::Change ? F_WRLCK : F_RDLCK;
    std::optional<platform::WaitNotice> waitNotice; // the busy cursor while another program has the lock
    std::unique_lock lock(heldLocksMutex());
    auto it = heldLocks().find(key);
    if (it == heldLocks().end()) {
        int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return; // the engine cannot open it either, and says why
        it = heldLocks().emplace(key, LockHolder{fd}).first;
    }
    LockHolder& holder = it->second; // map entries stay where they are while others come and go
    // The lock of an open file is converted in place, so a change inside a read of this process
    // asks for the exclusive lock on the same open file.
    while (!covers(holder, wanted)) {
        if (setLock(holder.fd, wanted, kSchemaChangeByte, 1)) {
            holder.held = wanted;
            break;
        }
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            holder.held = wanted; // no advisory locks here (an odd file system): nothing to wait for
            break;
        }
        if (waitNotice && deadline.hasExpired()) {
            forgetIfUnused(it);
            throw DatabaseError(busyMessage);
        }
        ++holder.waiting;
        lock.unlock();
        if (!waitNotice)
            waitNotice.emplace(); // the busy cursor from the first refusal on; ask again at once
        else
            QThread::msleep(5);
        lock.lock();
        --holder.waiting;
    }
    ++(kind == Kind::Change ? holder.changes : holder.reads);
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
        if (holder.waiting > 0) {
            // Another thread waits to take the lock anew: let the other programs in meanwhile.
            setLock(holder.fd, F_UNLCK, kSchemaChangeByte, 1);
            holder.held = F_UNLCK;
        }
        forgetIfUnused(it);
    } else if (holder.changes == 0 && holder.held == F_WRLCK) {
        // The change is over and reads of this process go on: let other readers in again.
        setLock(holder.fd, F_RDLCK, kSchemaChangeByte, 1);
        holder.held = F_RDLCK;
    }
}

} // namespace casefolio::data
