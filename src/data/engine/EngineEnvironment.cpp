#include "EngineEnvironment.h"

#include "DatabaseFileLocks.h"
#include "EngineFilesCheck.h"
#include "platform/core/Error.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace casefolio::data {

namespace {

QString cacheHome() {
    const QByteArray xdg = qgetenv("XDG_CACHE_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(xdg)))
        return QString::fromLocal8Bit(xdg);
    return QDir::homePath() + QStringLiteral("/.cache");
}

bool writableFolder(const QString& path) {
    return ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

// A folder of this user's own below `parent`, made if missing: never one that another user
// owns or a link placed there (the temporary folder is shared by everyone).
bool ownFolder(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return writableFolder(path);
}

// The per-user folder for the engine's configuration and lock files: the cache folder, else
// the runtime folder, else one in the temporary folder. The candidates tried, for a message.
QString userEngineFolder(QStringList* tried) {
    QStringList candidates{cacheHome() + QStringLiteral("/casefolio")};
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        candidates.append(runtime + QStringLiteral("/casefolio"));
    for (const QString& folder : candidates) {
        tried->append(folder);
        if ((QDir().mkpath(folder) || QFileInfo(folder).isDir()) && writableFolder(folder))
            return folder;
    }
    const QString temporary = QDir::tempPath() + QStringLiteral("/casefolio-%1").arg(::geteuid());
    tried->append(temporary);
    return ownFolder(temporary) ? temporary : QString();
}

void ensureLink(const QString& target, const QString& link) {
    const QFileInfo info(link);
    if (info.isSymLink() && info.symLinkTarget() == target)
        return;
    QFile::remove(link);
    QFile::link(target, link);
}

void ensureFile(const QString& path, const QByteArray& contents) {
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == contents)
        return;
    existing.close();
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(contents);
        file.commit();
    }
}

// POSIX access control lists as the kernel takes them in extended attributes.
void grantGroup(const QByteArray& folder, gid_t group) {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t perm;
        std::uint32_t id;
    };
    constexpr std::uint32_t undefinedId = 0xffffffffu;
    const std::vector<Entry> entries{{0x01, 7, undefinedId},  // owner
                                     {0x04, 7, undefinedId},  // owning group
                                     {0x08, 7, group},        // the sharing group, whoever owns a file
                                     {0x10, 7, undefinedId},  // mask
                                     {0x20, 0, undefinedId}}; // others
    std::vector<unsigned char> acl(4 + entries.size() * sizeof(Entry));
    const std::uint32_t version = 2;
    std::memcpy(acl.data(), &version, 4);
    std::memcpy(acl.data() + 4, entries.data(), entries.size() * sizeof(Entry));
    ::setxattr(folder.constData(), "system.posix_acl_access", acl.data(), acl.size(), 0);
    ::setxattr(folder.constData(), "system.posix_acl_default", acl.data(), acl.size(), 0);
}

// The lock folder beside a database, made if missing, with the database folder's group
// rights: when that folder's group may write (several users sharing the database through a
// group), so may the group in the lock folder, also in the files the engine makes there. The
// engine run by root hands its files to the server's user and group, so the sharing group is
// also named in the folder's access lists (on file systems that keep them). Whether the
// folder can be used.
bool prepareSharedLockFolder(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) && writableFolder(folder);
    const QByteArray parent = QFile::encodeName(QFileInfo(folder).absolutePath());
    struct stat parentStat {};
    if (::stat(parent.constData(), &parentStat) != 0 || !writableFolder(QFileInfo(folder).absolutePath()))
        return false;
    if (::mkdir(name.constData(), 0700) != 0)
        return errno == EEXIST && writableFolder(folder);
    if (parentStat.st_mode & S_IWGRP) {
        if (::chown(name.constData(), static_cast<uid_t>(-1), parentStat.st_gid) == 0) {
            ::chmod(name.constData(), 02770);
            grantGroup(name, parentStat.st_gid);
        }
    }
    return writableFolder(folder);
}

struct Environment {
    bool rootPrepared = false;
    bool lockSettled = false;
    QString localDatabase; // named by the program before the engine's first use
    QString lockFolder;
    QString problem; // Japanese, when no folder for the engine's files could be made
};

Environment& environment() {
    static Environment instance;
    return instance;
}

// The engine may first be used on a thread of its own (the warm-up attach), and a share may
// end on any thread.
std::recursive_mutex& environmentMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

QString unusableFoldersMessage(const QStringList& tried) {
    return QStringLiteral("データベースエンジンの作業用フォルダを作れません。次のどれかのフォルダに"
                          "書き込めるようにしてください。\n%1")
        .arg(tried.join(QLatin1Char('\n')));
}

} // namespace

QString lockFolderBeside(const QString& databaseFile) {
    // By the folder's real path: the engine hands the names of its files to the other
    // processes, and a link on the way (a program folder's "data" pointing at a shared folder)
    // may sit in a folder that only its owner can enter.
    const QFileInfo file(databaseFile);
    const QString canonical = QFileInfo(file.absolutePath()).canonicalFilePath();
    return (canonical.isEmpty() ? file.absolutePath() : canonical) + QStringLiteral("/.casefolio-lock");
}

void useLockFolderOf(const QString& databaseFile) {
    const std::lock_guard lock(environmentMutex());
    Environment& env = environment();
    if (!env.lockSettled)
        env.localDatabase = databaseFile;
}

void prepareFirebirdEnvironment() {
    const std::lock_guard lock(environmentMutex());
    Environment& env = environment();
    if (env.rootPrepared)
        return;
    env.rootPrepared = true;
    if (!qEnvironmentVariableIsEmpty("FIREBIRD"))
        return;
    const QString system = QStringLiteral(CASEFOLIO_FIREBIRD_ROOT);
    if (!QFileInfo(system + QStringLiteral("/plugins")).isDir())
        return;
    QStringList tried;
    const QString base = userEngineFolder(&tried);
    if (base.isEmpty()) {
        env.problem = unusableFoldersMessage(tried);
        return;
    }
    // The engine's configuration is global to a process: a root of our own sets the server
    // mode that lets several programs share a local database file, and keeps everything else
    // the system's.
    const QString root = base + QStringLiteral("/firebird");
    QDir().mkpath(root);
    for (const char* entry : {"plugins", "intl", "firebird.msg", "lib", "UDF", "plugins.conf", "fbtrace.conf",
                              "databases.conf"}) {
        const QString name = QLatin1String(entry);
        if (QFileInfo::exists(system + QLatin1Char('/') + name))
            ensureLink(system + QLatin1Char('/') + name, root + QLatin1Char('/') + name);
    }
    ensureFile(root + QStringLiteral("/firebird.conf"),
               "# Written by casefolio: the embedded engine shares database files between processes,\n"
               "# and keeps no trace sessions (their shared state would outlive a killed program).\n"
               "ServerMode = SuperClassic\n"
               "TracePlugin =\n");
    qputenv("FIREBIRD", QFile::encodeName(root));
}

QString engineLockFolder() {
    const std::lock_guard lock(environmentMutex());
    prepareFirebirdEnvironment();
    Environment& env = environment();
    if (env.lockSettled)
        return env.lockFolder;
    env.lockSettled = true;
    if (!qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        env.lockFolder = QString::fromLocal8Bit(qgetenv("FIREBIRD_LOCK"));
        return env.lockFolder;
    }
    if (!env.localDatabase.isEmpty()) {
        const QString beside = lockFolderBeside(env.localDatabase);
        if (prepareSharedLockFolder(beside))
            env.lockFolder = beside;
    }
    if (env.lockFolder.isEmpty()) {
        QStringList tried;
        const QString base = userEngineFolder(&tried);
        if (!base.isEmpty() && QDir().mkpath(base + QStringLiteral("/firebird-lock")) &&
            writableFolder(base + QStringLiteral("/firebird-lock")))
            env.lockFolder = base + QStringLiteral("/firebird-lock");
        else if (env.problem.isEmpty())
            env.problem = unusableFoldersMessage(tried);
    }
    if (!env.lockFolder.isEmpty())
        qputenv("FIREBIRD_LOCK", QFile::encodeName(env.lockFolder));
    return env.lockFolder;
}

namespace {

using namespace file_locks;

// The byte of a lock folder: from the folder's identity, so that two names of one folder
// are one lock space.
off_t spaceByte(const QString& lockFolder) {
    struct stat st {};
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&h](std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            h ^= (value >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    if (::stat(QFile::encodeName(lockFolder).constData(), &st) == 0) {
        mix(static_cast<std::uint64_t>(st.st_dev));
        mix(static_cast<std::uint64_t>(st.st_ino));
    } else {
        for (const char c : QFile::encodeName(QDir::cleanPath(QFileInfo(lockFolder).absoluteFilePath())))
            mix(static_cast<unsigned char>(c));
    }
    return kSpaceBytes + static_cast<off_t>(h % static_cast<std::uint64_t>(kSpaceCount));
}

// The database files this process has joined: device and inode, with the open file that
// holds the lock and the number of shares handed out.
struct Joined {
    int fd = -1;
    int shares = 0;
};
using FileKey = std::pair<dev_t, ino_t>;
std::map<FileKey, Joined>& joinedFiles() {
    static std::map<FileKey, Joined> files;
    return files;
}

std::shared_ptr<void> shareOf(const FileKey& key) {
    ++joinedFiles()[key].shares;
    return std::shared_ptr<void>(nullptr, [key](void*) {
        const std::lock_guard lock(environmentMutex());
        auto it = joinedFiles().find(key);
        if (it == joinedFiles().end() || --it->second.shares > 0)
            return;
        ::close(it->second.fd); // releases the locks of this open file
        joinedFiles().erase(it);
    });
}

} // namespace

std::shared_ptr<void> joinLockSpace(const QString& databaseFile) {
    const std::lock_guard lock(environmentMutex());
    const QString lockFolder = engineLockFolder();
    if (lockFolder.isEmpty() || !environment().problem.isEmpty())
        throw DatabaseError(environment().problem);
    refuseEngineFilesHeldByDeadProcesses(lockFolder);
    const QByteArray name = QFile::encodeName(databaseFile);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr; // nothing to share: the engine reports a missing file itself
    const FileKey key{st.st_dev, st.st_ino};
    if (joinedFiles().count(key))
        return shareOf(key);
    bool writable = true;
    int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        writable = false;
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0)
        return nullptr; // the engine cannot open it either, and says why
    const off_t mine = spaceByte(lockFolder);
    if (writable) {
        // Another process checks at the same moment: it holds the byte for microseconds,
        // unless it is stopped; then give up rather than freeze.
        const QDeadlineTimer deadline(10000);
        while (!setLock(fd, F_WRLCK, kCheckByte, 1)) {
            if (deadline.hasExpired()) {
                ::close(fd);
                throw DatabaseError(
                    QStringLiteral("データベース %1 を開こうとしている他のプログラムが応答しません。"
                                   "しばらくしてから、もう一度お試しください。")
                        .arg(QDir::toNativeSeparators(databaseFile)));
            }
            QThread::msleep(20);
        }
    }
    const bool others = lockedByOthers(fd, kSpaceBytes, mine - kSpaceBytes) ||
                        lockedByOthers(fd, mine + 1, kSpaceBytes + kSpaceCount - mine - 1);
    const bool joined = !others && setLock(fd, F_RDLCK, mine, 1);
    if (writable)
        setLock(fd, F_UNLCK, kCheckByte, 1);
    if (!joined) {
        ::close(fd);
        throw DatabaseError(
            QStringLiteral("データベース %1 は、別のロック用フォルダを使う他のプログラムが開いています。"
                           "同時に開くとデータが壊れるため、開きません。そのプログラムを閉じてから、"
                           "もう一度お試しください。\n(このプログラムのロック用フォルダ: %2)")
                .arg(QDir::toNativeSeparators(databaseFile), QDir::toNativeSeparators(lockFolder)));
    }
    joinedFiles()[key].fd = fd;
    return shareOf(key);
}

} // namespace casefolio::data
