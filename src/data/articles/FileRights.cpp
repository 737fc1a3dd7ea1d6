#include "FileRights.h"

#include "platform/core/Error.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace casefolio::data {

namespace {

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

bool isRoot() {
    return ::geteuid() == 0;
}

} // namespace

void makeFolderLike(const QString& folder) {
    const QByteArray name = QFile::encodeName(folder);
    struct stat parent {};
    if (::stat(QFile::encodeName(QFileInfo(folder).absolutePath()).constData(), &parent) != 0)
        throw Error(QStringLiteral("フォルダー %1 を作れません。\n%2").arg(folder, systemText(errno)));
    // Made closed, and opened to its final rights only once it has its group.
    if (::mkdir(name.constData(), 0700) != 0) {
        const int error = errno;
        struct stat existing {};
        if (error == EEXIST && ::stat(name.constData(), &existing) == 0 && S_ISDIR(existing.st_mode))
            return;
        throw Error(QStringLiteral("フォルダー %1 を作れません。\n%2").arg(folder, systemText(error)));
    }
    // Root makes it for the folder's owner, who backs up as well; a member of the folder's group
    // may give it that group (a set-group-ID folder has given it already).
    if (::chown(name.constData(), isRoot() ? parent.st_uid : static_cast<uid_t>(-1), parent.st_gid) != 0) {
        // Not a member of the group: the folder keeps this user's own group.
    }
    struct stat made {};
    if (::stat(name.constData(), &made) != 0)
        throw Error(QStringLiteral("フォルダー %1 を作れません。\n%2").arg(folder, systemText(errno)));
    mode_t mode = parent.st_mode & (S_ISGID | S_ISVTX | 0777);
    if (made.st_gid != parent.st_gid)
        mode &= ~static_cast<mode_t>(S_ISGID | 0070);
    if (::chmod(name.constData(), mode) != 0) {
        // The folder stays closed: narrower, never wider.
    }
}

void giveRightsOf(int fd, const QString& fileName, const QString& reference, mode_t widest) {
    struct stat source {};
    if (::stat(QFile::encodeName(reference).constData(), &source) != 0)
        throw Error(QStringLiteral("%1 の権限を読めません。\n%2").arg(reference, systemText(errno)));
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        throw Error(QStringLiteral("%1 の権限を読めません。\n%2").arg(fileName, systemText(errno)));
    const bool root = isRoot();
    if (file.st_gid != source.st_gid || (root && file.st_uid != source.st_uid)) {
        if (::fchown(fd, root ? source.st_uid : static_cast<uid_t>(-1), source.st_gid) == 0)
            ::fstat(fd, &file);
    }
    mode_t mode = (0600 | (source.st_mode & 0066)) & widest;
    if (file.st_gid != source.st_gid)
        mode &= ~static_cast<mode_t>(0070); // a group the reference does not name gets nothing
    if (::fchmod(fd, mode) != 0) {
        // A file system that takes no modes may have given a narrow one already: what counts is
        // the mode the file has now.
    }
    // Such a file system gives every file the same mode, the reference's too: that is no wider.
    const mode_t tolerated = mode | (source.st_mode & (file.st_gid == source.st_gid ? 0777 : 0707));
    if (::fstat(fd, &file) != 0 || (file.st_mode & 0777 & ~tolerated) != 0)
        throw Error(QStringLiteral("%1 に、元のファイル %2 より広い読み書きの権限が残ります。"
                                   "権限を設定できるファイルシステムに置いてください。")
                        .arg(fileName, reference));
}

void createFileLike(const QString& path, const QString& reference, mode_t widest) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error(QStringLiteral("ファイル %1 を作れません。\n%2").arg(path, systemText(errno)));
    try {
        giveRightsOf(fd, path, reference, widest);
    } catch (...) {
        ::close(fd);
        ::unlink(name.constData());
        throw;
    }
    ::close(fd);
}

void moveToNewName(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int error = 0;
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) != 0) {
        error = errno;
        // A file system without that kind of rename: a second name, then the first removed;
        // without second names either, a plain rename once the name is seen to be free.
        if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
            error = ::link(source.constData(), target.constData()) == 0 ? 0 : errno;
            if (error == 0) {
                ::unlink(source.constData());
            } else if (error == EPERM || error == ENOTSUP) {
                struct stat existing {};
                if (::lstat(target.constData(), &existing) == 0)
                    error = EEXIST;
                else
                    error = ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;
            }
        }
    }
    if (error == EEXIST)
        throw Error(QStringLiteral("%1 は既にあります。").arg(to));
    if (error != 0)
        throw Error(QStringLiteral("%1 を %2 に移せません。\n%3").arg(from, to, systemText(error)));
}

} // namespace casefolio::data
