// The backups' policy: how backups are named, listed and rotated, the state file that remembers
// what the newest backup held, the automatic backup's rule at the program's end, and the record
// of a failed one for the next start. The operations themselves are in Backup.cpp.

#include "Backup.h"
#include "BackupFiles.h"
#include "FileRights.h"
#include "platform/core/Error.h"
#include "platform/core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <vector>

namespace casefolio::data {

namespace {

// Used both to write a backup's name and to read its time back, so it must stay in step with the
// digit pattern in listBackups: with another format, existing backups would drop out of the list,
// the age rule and the rotation.
const QString kTimeFormat = QStringLiteral("yyyyMMdd-HHmmss");

// Only the last suffix goes: "DATA.FDB" gives "DATA", "a.b.fdb" gives "a.b". The result can hold
// dots, so the patterns built from it escape it.
QString databaseBaseName(const QString& databasePath) {
    return QFileInfo(databasePath).completeBaseName();
}

QString stateFilePath(const QString& databasePath) {
    return QDir(backupFolder(databasePath))
        .filePath(databaseBaseName(databasePath) + QStringLiteral(".backup-state"));
}

// Per user: where the program's next start finds what became of the last automatic backup.
QString statusFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/casefolio/casefolio");
}
QString failureFilePath() {
    return statusFolder() + QStringLiteral("/backup-failure.txt");
}
QString runningLockPath() {
    return statusFolder() + QStringLiteral("/backup-running.lock");
}

struct BackupState {
    QString fingerprint;
    QString file;
};

// Empty only when the file cannot be opened. A line that is missing leaves its field empty, and an
// empty file name equals no listed backup, so a damaged record leads to a new backup rather than
// to a skipped one.
std::optional<BackupState> readState(const QString& databasePath) {
    QFile file(stateFilePath(databasePath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    BackupState state;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("fingerprint=")))
            state.fingerprint = line.mid(12);
        else if (line.startsWith(QLatin1String("file=")))
            state.file = line.mid(5);
    }
    return state;
}

// QSaveFile writes beside the old record and replaces it in commit(), so a failure on the way
// leaves the old one whole. The rights are set on the open handle before any text goes in.
void writeState(const QString& databasePath, const BackupState& state) {
    QSaveFile file(stateFilePath(databasePath));
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("バックアップの記録 %1 を書けません。").arg(file.fileName()));
    giveRightsOf(file.handle(), file.fileName(), databasePath);
    // Both values go in through one arg() call, so a "%2" inside the first is not taken for a
    // placeholder. A failed write shows up in commit().
    file.write(QStringLiteral("fingerprint=%1\nfile=%2\n").arg(state.fingerprint, state.file).toUtf8());
    if (!file.commit())
        throw Error(QStringLiteral("バックアップの記録 %1 を書けません。").arg(file.fileName()));
}

} // namespace

namespace backup_files {

// With no file of this second the name is plain; with only the plain one there, which counts as 1,
// it ends in "-2"; with "-3" as the highest, in "-4". Nothing is created here, so the name stays
// free only while the caller holds the backup lock.
QString uniqueBackupPath(const QString& databasePath, const QDateTime& started) {
    const QDir folder(backupFolder(databasePath));
    const QString stem = databaseBaseName(databasePath) + QLatin1Char('_') + started.toString(kTimeFormat);
    // Several in one second: numbered after the highest still there, so that a name removed
    // by the rotation is never used again for a newer backup.
    int sequence = 0;
    // A ".partial" file counts as well, so a name whose backup was left half written is not given
    // out again.
    const QRegularExpression numbered(
        QStringLiteral("^%1(?:-(\\d+))?\\.fbk(?:\\.partial)?$").arg(QRegularExpression::escape(stem)));
    for (const QString& name : folder.entryList(QDir::Files)) {
        const QRegularExpressionMatch m = numbered.match(name);
        if (m.hasMatch())
            sequence = std::max(sequence, m.captured(1).isEmpty() ? 1 : m.captured(1).toInt());
    }
    if (sequence == 0)
        return folder.filePath(stem + QStringLiteral(".fbk"));
    return folder.filePath(stem + QLatin1Char('-') + QString::number(sequence + 1) + QStringLiteral(".fbk"));
}

// The folder comes first because the lock file lies in it. Returns at once instead of waiting, and
// tells a lock held elsewhere (false) from a folder that takes no lock file (Error).
bool lockBackups(QLockFile& busy, const QString& databasePath) {
    const QString folder = backupFolder(databasePath);
    makeFolderLike(folder);
    // Zero switches off expiry by age, since a long backup could outlast the default of 30 seconds
    // and lose its lock. A lock whose process has died on this machine can still be taken over.
    busy.setStaleLockTime(0);
    if (busy.tryLock(0))
        return true;
    if (busy.error() == QLockFile::LockFailedError)
        return false;
    throw Error(QStringLiteral("バックアップのフォルダー %1 に書き込めません。").arg(folder));
}

QString busyLockPath(const QString& databasePath) {
    return QDir(backupFolder(databasePath))
        .filePath(databaseBaseName(databasePath) + QStringLiteral(".backup-lock"));
}

} // namespace backup_files

using backup_files::busyLockPath;
using backup_files::lockBackups;

BackupPolicy BackupPolicy::fromSettings() {
    BackupPolicy policy;
    policy.automatic = platform::Settings::backupAutomatic();
    policy.minimumAgeHours = platform::Settings::backupMinimumAgeHours();
    policy.onlyWhenChanged = platform::Settings::backupOnlyWhenChanged();
    policy.keep = platform::Settings::backupKeep();
    return policy;
}

// Only works out the path: "/srv/DATA.FDB" gives "/srv/backups". The folder itself is made in
// lockBackups.
QString backupFolder(const QString& databasePath) {
    return QFileInfo(databasePath).absoluteDir().filePath(QStringLiteral("backups"));
}

// Newest first, which the callers rely on when they take first() or count from the front. The time
// comes from the name, not from the file's date, so copying a backup does not change its place. A
// missing folder gives an empty list.
QList<BackupFile> listBackups(const QString& databasePath) {
    const QRegularExpression pattern(QStringLiteral("^%1_(\\d{8}-\\d{6})(?:-(\\d+))?\\.fbk$")
                                         .arg(QRegularExpression::escape(databaseBaseName(databasePath))));
    struct Entry {
        BackupFile file;
        int sequence;
    };
    std::vector<Entry> entries;
    const QDir folder(backupFolder(databasePath));
    const QStringList names = folder.entryList({QStringLiteral("*.fbk")}, QDir::Files);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (!m.hasMatch())
            continue;
        // The pattern checks digits only; a name such as "DATA_20261399-000000.fbk" passes it and
        // is dropped here as no real date.
        const QDateTime started = QDateTime::fromString(m.captured(1), kTimeFormat);
        if (!started.isValid())
            continue;
        entries.push_back(
            {{folder.filePath(name), started}, m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()});
    }
    // Numbers are compared as numbers: within one second "-10" is newer than "-9", where sorting
    // by text would put it before "-2".
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.file.started != b.file.started)
            return a.file.started > b.file.started;
        return a.sequence > b.sequence;
    });
    QList<BackupFile> result;
    for (const Entry& e : entries)
        result.append(e.file);
    return result;
}

// The newest backup stays even when keep is zero or negative. With keep 3 and five backups,
// indexes 3 and 4 go. A file that cannot be removed is left out of the result and tried again at
// the next rotation.
QStringList removeOldBackups(const QString& databasePath, int keep) {
    const QList<BackupFile> backups = listBackups(databasePath);
    QStringList removed;
    for (qsizetype i = std::max(1, keep); i < backups.size(); ++i) {
        if (QFile::remove(backups.at(i).path))
            removed.append(backups.at(i).path);
    }
    return removed;
}

// Looks at names only and does not open the database. With no backup yet, one is due at once.
bool backupAgeDue(const QString& databasePath, const BackupPolicy& policy, const QDateTime& now) {
    if (!policy.automatic)
        return false;
    const QList<BackupFile> backups = listBackups(databasePath);
    if (backups.isEmpty())
        return true;
    // The limit itself counts as due: with 20 hours and a newest backup of 07:10, from 03:10 the
    // next day. The product is taken in 64 bits so that a large setting does not overflow.
    return backups.first().started.secsTo(now) >= qint64(policy.minimumAgeHours) * 3600;
}

namespace {

// The backup itself, under the lock: the fingerprint is read before the backup starts, so that a
// change made meanwhile is seen as a change next time, never missed.
QString backUpAndRecord(const QString& databasePath, const QString& userName, int keep,
                        const QString& fingerprint) {
    // The order matters: the state names a file that exists by then, and old backups go only after
    // both the new one and its record are written. An Error in either step leaves them all in
    // place.
    const QString path = backUpDatabase(databasePath, userName);
    writeState(databasePath, {fingerprint, QFileInfo(path).fileName()});
    removeOldBackups(databasePath, keep);
    return path;
}

} // namespace

// The backup on request: neither the age nor an unchanged fingerprint holds it back. The file is
// checked before the lock, which would otherwise make a backup folder beside a database that does
// not exist. The lock is held until the function returns.
QString backUpAndRotate(const QString& databasePath, const QString& userName, int keep) {
    if (!QFileInfo(databasePath).isFile())
        throw Error(QStringLiteral("データベース %1 がありません。").arg(databasePath));
    QLockFile busy(busyLockPath(databasePath));
    if (!lockBackups(busy, databasePath))
        throw Error(QStringLiteral("データベース %1 は、いま別のバックアップ中です。").arg(databasePath));
    return backUpAndRecord(databasePath, userName, keep, articlesFingerprint(databasePath, userName));
}

// The cheap checks come first, so a backup that is not due takes no lock and reads no articles. An
// Error is both recorded for the next start and passed on to the caller.
AutomaticBackup runAutomaticBackup(const QString& databasePath, const BackupPolicy& policy,
                                   const QString& userName, const QDateTime& now) {
    if (!QFileInfo(databasePath).isFile() || !backupAgeDue(databasePath, policy, now))
        return AutomaticBackup::NotDue;
    // While this lock is held the program's next start does not report the backup as failed;
    // a process that dies leaves the lock file behind, which the next start reports.
    QDir().mkpath(statusFolder());
    QLockFile running(runningLockPath());
    running.setStaleLockTime(0);
    // The result is not looked at: this lock serves only the report at the next start, and the
    // backup goes ahead without it. Its destructor removes the file on each way out, return or
    // throw.
    running.tryLock(0);
    try {
        // Declared inside the try, so it is released before the handler records a failure, while
        // the running lock is still held.
        QLockFile busy(busyLockPath(databasePath));
        if (!lockBackups(busy, databasePath))
            return AutomaticBackup::Busy;
        const QString fingerprint = articlesFingerprint(databasePath, userName);
        if (policy.onlyWhenChanged) {
            const std::optional<BackupState> state = readState(databasePath);
            const QList<BackupFile> backups = listBackups(databasePath);
            // An equal fingerprint is not enough: the recorded file must also be the newest one
            // there. If someone deleted it, the list starts with an older backup and a new one is
            // written. An Unchanged result leaves the age as it was, so the next call compares
            // again.
            if (state && !backups.isEmpty() && state->fingerprint == fingerprint &&
                state->file == QFileInfo(backups.first().path).fileName())
                return AutomaticBackup::Unchanged;
        }
        backUpAndRecord(databasePath, userName, policy.keep, fingerprint);
        return AutomaticBackup::Written;
    } catch (const Error& e) {
        // A database removed meanwhile has nothing left to back up.
        if (QFileInfo(databasePath).isFile())
            recordBackupFailure(databasePath, e.message());
        throw;
    }
}

// Failures are appended and pile up until takeBackupFailure collects them. If the file cannot be
// opened the record is dropped silently, so that the backup's own error is the one that reaches
// the caller.
void recordBackupFailure(const QString& databasePath, const QString& message) {
    QDir().mkpath(statusFolder());
    QFile file(failureFilePath());
    if (!file.open(QIODevice::Append))
        return;
    QString text = QStringLiteral("%1 %2\n%3\n")
                       .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm")),
                            databasePath, message.trimmed());
    file.write(text.toUtf8());
}

// Reading uses the report up: the failure file is removed and a lock left behind is cleared, so
// each failure is told once.
std::optional<QString> takeBackupFailure() {
    QStringList parts;
    QFile failures(failureFilePath());
    if (failures.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(failures.readAll()).trimmed();
        failures.close();
        failures.remove();
        if (!text.isEmpty())
            parts.append(QStringLiteral("前回終了したときの自動バックアップに失敗しました。\n\n") + text +
                         QStringLiteral("\n\n次に終了するときに、もう一度バックアップします。"));
    }
    // The check is needed because tryLock creates a missing file and succeeds, which would look
    // like a backup that died.
    if (QFileInfo::exists(runningLockPath())) {
        QLockFile running(runningLockPath());
        running.setStaleLockTime(0);
        // Taken: the process that held it is gone without finishing. Not taken: it still runs.
        if (running.tryLock(0)) {
            // Unlocking deletes the file left behind. The message about an interrupted backup is
            // added only when no recorded failure says more.
            running.unlock();
            if (parts.isEmpty())
                parts.append(QStringLiteral(
                    "前回終了したときの自動バックアップが、途中で止まったため完了していません。"));
        }
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace casefolio::data
