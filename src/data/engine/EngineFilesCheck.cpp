#include "EngineFilesCheck.h"

#include "platform/core/Error.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace casefolio::data {

namespace {

// The engine's shared-file header (Firebird 3 on 64-bit Linux): the file's kind (the engine's
// kinds count down from 0xff), the header's version 1, and at byte 16 the process-shared mutex
// as the C library lays it out: the lock word, the owner's thread id, the kind of mutex.
struct EngineFileHeader {
    std::uint16_t type;
    std::uint16_t headerVersion;
    std::uint16_t version;
    std::uint16_t padding;
    std::uint64_t timestamp;
    std::int32_t lock;
    std::uint32_t count;
    std::int32_t owner;
    std::uint32_t users;
    std::int32_t kind;
};
static_assert(offsetof(EngineFileHeader, lock) == 16 && offsetof(EngineFileHeader, owner) == 24 &&
              offsetof(EngineFileHeader, kind) == 32);

constexpr std::int32_t kProcessShared = 128;
constexpr std::int32_t kRobust = 16;

bool threadExists(std::int32_t id) {
    return ::kill(id, 0) == 0 || errno == EPERM;
}

// Whether the file's header mutex is held by a thread that no longer exists.
bool heldByDeadThread(int fd) {
    EngineFileHeader header{};
    if (::pread(fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) || header.type < 0xf0 ||
        header.headerVersion != 1 || (header.kind & kProcessShared) == 0 || (header.kind & kRobust) != 0)
        return false;
    return header.lock != 0 && header.owner > 0 && !threadExists(header.owner);
}

// Whether a live process has the file in use: the engine holds a shared flock on each of its
// files for as long as it has the file mapped.
bool inUse(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        ::flock(fd, LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

// The engine's own lock for setting its files up (an exclusive flock on fb_init): while it is
// held, no engine is between opening a file and taking its share of it.
class SetUpLock {
  public:
    explicit SetUpLock(const QString& folder) {
        m_fd = ::open(QFile::encodeName(QDir(folder).filePath(QStringLiteral("fb_init"))).constData(),
                      O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (m_fd < 0)
            return;
        // An engine holds it while it sets its files up, a moment; one stopped there is
        // waited for a little, then the check goes on without it.
        for (int attempt = 0; attempt < 250; ++attempt) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_locked = true;
                return;
            }
            QThread::msleep(20);
        }
    }
    ~SetUpLock() {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    SetUpLock(const SetUpLock&) = delete;
    SetUpLock& operator=(const SetUpLock&) = delete;
    bool locked() const { return m_locked; }

  private:
    int m_fd = -1;
    bool m_locked = false;
};

} // namespace

void refuseEngineFilesHeldByDeadProcesses(const QString& lockFolder) {
    const QStringList names = QDir(lockFolder).entryList({QStringLiteral("fb*")}, QDir::Files | QDir::Hidden);
    if (names.isEmpty())
        return;
    const SetUpLock setUp(lockFolder);
    for (const QString& name : names) {
        const QString path = QDir(lockFolder).filePath(name);
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // Held by a dead thread and no live user: the next engine starts the file afresh.
        const bool wedged = heldByDeadThread(fd) && (!setUp.locked() || inUse(fd));
        ::close(fd);
        if (wedged)
            throw DatabaseError(
                QStringLiteral("データベースエンジンの共有ファイル %1 が、途中で強制終了されたプログラムに"
                               "使われたまま残っています。このままではプログラムが止まってしまうため、"
                               "データベースを開きません。このデータベースを使っている他のプログラム"
                               "（casefolio、gfix、gbak など）をすべて終了してから、もう一度お試しください。")
                    .arg(QDir::toNativeSeparators(path)));
    }
}

} // namespace casefolio::data
