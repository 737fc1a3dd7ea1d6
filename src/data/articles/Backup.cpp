#include "Backup.h"

#include "FileRights.h"
#include "data/engine/EngineEnvironment.h"
#include "data/engine/SchemaChangeLock.h"
#include "data/firebird/FbHandles.h"
#include "data/firebird/IBComponents.h"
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
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Firebird;

namespace casefolio::data {

namespace {

const QString kTimeFormat = QStringLiteral("yyyyMMdd-HHmmss");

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

// The output of a started service action, read to its end, one line an item.
QStringList serviceOutput(IService* service, ThrowStatusWrapper* status) {
    QStringList lines;
    const unsigned char request[] = {isc_info_svc_line};
    std::vector<unsigned char> buffer(32768);
    for (;;) {
        std::fill(buffer.begin(), buffer.end(), 0);
        service->query(status, 0, nullptr, sizeof request, request, static_cast<unsigned>(buffer.size()),
                       buffer.data());
        if (buffer[0] != isc_info_svc_line)
            break;
        const unsigned length = static_cast<unsigned>(buffer[1] | (buffer[2] << 8));
        if (length == 0)
            break; // the service has finished
        lines.append(QString::fromUtf8(reinterpret_cast<const char*>(buffer.data() + 3),
                                       std::min<qsizetype>(length, static_cast<qsizetype>(buffer.size()) - 3)));
    }
    return lines;
}

using SpbFiller = std::function<void(IXpbBuilder*, ThrowStatusWrapper*)>;

// Attaches to a service manager as `identify` says, runs one action and waits until it has
// finished. The service's output is read to the end and returned, one line an item; its
// failure comes back as the query's error.
QStringList runServiceManager(const QByteArray& manager, const SpbFiller& identify, const SpbFiller& action) {
    QStringList lines;
    fb::call([&] {
        fb::Status status;
        fb::Ref<IXpbBuilder> attachSpb(
            fb::util()->getXpbBuilder(&status, IXpbBuilder::SPB_ATTACH, nullptr, 0));
        identify(attachSpb.get(), &status);
        attachSpb->insertTag(&status, isc_spb_utf8_filename);
        fb::Ref<IProvider> provider(fb::master()->getDispatcher());
        fb::Ref<IService> service(provider->attachServiceManager(&status, manager.constData(),
                                                                 attachSpb->getBufferLength(&status),
                                                                 attachSpb->getBuffer(&status)));
        fb::Ref<IXpbBuilder> startSpb(fb::util()->getXpbBuilder(&status, IXpbBuilder::SPB_START, nullptr, 0));
        action(startSpb.get(), &status);
        service->start(&status, startSpb->getBufferLength(&status), startSpb->getBuffer(&status));
        lines = serviceOutput(service.get(), &status);
        service->detach(&status);
        service.forget();
    });
    return lines;
}

// Runs one action of the embedded engine's service manager in this process, with the program's
// engine settings and lock folder.
QStringList runService(const QString& userName, const SpbFiller& action) {
    return runServiceManager(
        QByteArrayLiteral("service_mgr"),
        [&](IXpbBuilder* spb, ThrowStatusWrapper* status) {
            spb->insertString(status, isc_spb_user_name, userName.toUtf8().constData());
            spb->insertString(status, isc_spb_config, "Providers=Engine12");
        },
        action);
}

// The service does not always report a failure as an error (a backup file that ends early is
// only said on the console), so success is what its own closing line says.
void requireLastLines(const QStringList& output, const QString& closingLine) {
    for (const QString& line : output)
        if (line.contains(closingLine))
            return;
    throw DatabaseError(
        output.mid(std::max<qsizetype>(0, output.size() - 3)).join(QLatin1Char('\n')).trimmed() +
        QStringLiteral("\n(the backup service ended without finishing)"));
}

// While the service runs: it asks on the console for the next volume of a backup that ends
// early, and must find no answer there rather than wait for one.
class NoConsoleInput {
  public:
    NoConsoleInput() : m_saved(::dup(STDIN_FILENO)) {
        const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::close(null);
        }
    }
    ~NoConsoleInput() {
        if (m_saved >= 0) {
            ::dup2(m_saved, STDIN_FILENO);
            ::close(m_saved);
        }
    }
    NoConsoleInput(const NoConsoleInput&) = delete;
    NoConsoleInput& operator=(const NoConsoleInput&) = delete;

  private:
    int m_saved;
};

// A folder beside a restore's target that only this user may enter, removed with whatever is
// left in it.
class RestoreFolder {
  public:
    explicit RestoreFolder(const QFileInfo& target) {
        QByteArray pattern = QFile::encodeName(
            target.absoluteDir().filePath(QStringLiteral(".%1.restoring-XXXXXX").arg(target.fileName())));
        if (!::mkdtemp(pattern.data()))
            throw Error(QStringLiteral("フォルダー %1 に書き込めません。").arg(target.absolutePath()));
        m_path = QFile::decodeName(pattern);
    }
    ~RestoreFolder() { QDir(m_path).removeRecursively(); }
    RestoreFolder(const RestoreFolder&) = delete;
    RestoreFolder& operator=(const RestoreFolder&) = delete;
    QString filePath(const QString& name) const { return QDir(m_path).filePath(name); }

  private:
    QString m_path;
};

void giveRightsOfFile(const QString& path, const QString& reference, mode_t widest) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw Error(QStringLiteral("%1 を開けません。").arg(path));
    try {
        giveRightsOf(fd, path, reference, widest);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

QString uniqueBackupPath(const QString& databasePath, const QDateTime& started) {
    const QDir folder(backupFolder(databasePath));
    const QString stem = databaseBaseName(databasePath) + QLatin1Char('_') + started.toString(kTimeFormat);
    // Several in one second: numbered after the highest still there, so that a name removed
    // by the rotation is never used again for a newer backup.
    int sequence = 0;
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

struct BackupState {
    QString fingerprint;
    QString file;
};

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

void writeState(const QString& databasePath, const BackupState& state) {
    QSaveFile file(stateFilePath(databasePath));
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("バックアップの記録 %1 を書けません。").arg(file.fileName()));
    giveRightsOf(file.handle(), file.fileName(), databasePath);
    file.write(QStringLiteral("fingerprint=%1\nfile=%2\n").arg(state.fingerprint, state.file).toUtf8());
    if (!file.commit())
        throw Error(QStringLiteral("バックアップの記録 %1 を書けません。").arg(file.fileName()));
}

} // namespace

BackupPolicy BackupPolicy::fromSettings() {
    BackupPolicy policy;
    policy.automatic = platform::Settings::backupAutomatic();
    policy.minimumAgeHours = platform::Settings::backupMinimumAgeHours();
    policy.onlyWhenChanged = platform::Settings::backupOnlyWhenChanged();
    policy.keep = platform::Settings::backupKeep();
    return policy;
}

QString backupFolder(const QString& databasePath) {
    return QFileInfo(databasePath).absoluteDir().filePath(QStringLiteral("backups"));
}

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
        const QDateTime started = QDateTime::fromString(m.captured(1), kTimeFormat);
        if (!started.isValid())
            continue;
        entries.push_back(
            {{folder.filePath(name), started}, m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()});
    }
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

namespace {

// Runs a backup into `partial` (made beforehand with its rights) and gives the finished file its
// name; after any failure nothing of it is left.
void writeBackup(const QString& partial, const QString& path, const QString& databaseShown,
                 const std::function<void()>& backUp) {
    try {
        backUp();
    } catch (const DatabaseError& e) {
        QFile::remove(partial);
        throw DatabaseError(QStringLiteral("データベース %1 をバックアップできませんでした。\n%2")
                                .arg(databaseShown, e.message()));
    } catch (...) {
        QFile::remove(partial);
        throw;
    }
    if (QFileInfo(partial).size() <= 0 || !QFile::rename(partial, path)) {
        QFile::remove(partial);
        throw Error(QStringLiteral("バックアップ %1 を書けませんでした。").arg(path));
    }
}

} // namespace

QString backUpDatabase(const QString& databasePath, const QString& userName) {
    if (!QFileInfo(databasePath).isFile())
        throw Error(QStringLiteral("データベース %1 がありません。").arg(databasePath));
    makeFolderLike(backupFolder(databasePath));
    const QString path = uniqueBackupPath(databasePath, QDateTime::currentDateTime());
    const QString partial = path + QStringLiteral(".partial");
    // The service opens the file in this process's engine: in the database's own lock space,
    // shared with every program that has it open.
    useLockFolderOf(databasePath);
    const std::shared_ptr<void> share = joinLockSpace(databasePath);
    // The service writes into a file that is there already (with whatever rights it has), and
    // would make a new one as readable as the umask lets it: so the file is there first, with
    // the database's rights, before a single article is in it.
    createFileLike(partial, databasePath);
    writeBackup(partial, path, databasePath, [&] {
        // The backup reads the key trigger's definition too: not while another program changes it.
        const SchemaChangeLock schemaLock(
            databasePath, SchemaChangeLock::Kind::Read, 30000,
            QStringLiteral("他のプログラムが記事を登録し続けているため、順番が来ませんでした。"));
        const QStringList out = runService(userName, [&](IXpbBuilder* spb, ThrowStatusWrapper* status) {
            spb->insertTag(status, isc_action_svc_backup);
            spb->insertString(status, isc_spb_dbname,
                              QFileInfo(databasePath).absoluteFilePath().toUtf8().constData());
            spb->insertString(status, isc_spb_bkp_file, partial.toUtf8().constData());
            spb->insertTag(status, isc_spb_verbose);
        });
        requireLastLines(out, QStringLiteral("closing file, committing, and finishing"));
    });
    return path;
}

void restoreBackup(const QString& backupPath, const QString& newDatabasePath, const QString& userName) {
    if (!QFileInfo(backupPath).isFile())
        throw Error(QStringLiteral("バックアップ %1 がありません。").arg(backupPath));
    const QFileInfo target(newDatabasePath);
    if (target.exists() || target.isSymLink())
        throw Error(
            QStringLiteral("%1 は既にあります。既存のファイルには復元しません。").arg(newDatabasePath));
    if (!QDir().mkpath(target.absolutePath()))
        throw Error(QStringLiteral("フォルダー %1 を作れません。").arg(target.absolutePath()));
    // The engine makes the new database readable by its group, whatever the backup allowed: it
    // is restored in a folder that only this user may enter, given the backup's rights, and
    // only then moved to its name. A half-restored file is no database: it goes with the folder.
    const RestoreFolder staging(target);
    const QString restored = staging.filePath(target.fileName());
    try {
        const NoConsoleInput noInput;
        const QStringList out = runService(userName, [&](IXpbBuilder* spb, ThrowStatusWrapper* status) {
            spb->insertTag(status, isc_action_svc_restore);
            spb->insertString(status, isc_spb_bkp_file,
                              QFileInfo(backupPath).absoluteFilePath().toUtf8().constData());
            spb->insertString(status, isc_spb_dbname, restored.toUtf8().constData());
            spb->insertInt(status, isc_spb_options, isc_spb_res_create);
            spb->insertTag(status, isc_spb_verbose);
        });
        requireLastLines(out, QStringLiteral("finishing, closing, and going home"));
    } catch (const DatabaseError& e) {
        throw DatabaseError(
            QStringLiteral("バックアップ %1 を復元できませんでした。\n%2").arg(backupPath, e.message()));
    }
    giveRightsOfFile(restored, backupPath, kDatabaseFileMode);
    try {
        moveToNewName(restored, target.absoluteFilePath());
    } catch (const Error&) {
        if (QFileInfo::exists(target.absoluteFilePath()) || QFileInfo(target.absoluteFilePath()).isSymLink())
            throw Error(
                QStringLiteral("%1 は既にあります。既存のファイルには復元しません。").arg(newDatabasePath));
        throw;
    }
}

QStringList removeOldBackups(const QString& databasePath, int keep) {
    const QList<BackupFile> backups = listBackups(databasePath);
    QStringList removed;
    for (qsizetype i = std::max(1, keep); i < backups.size(); ++i) {
        if (QFile::remove(backups.at(i).path))
            removed.append(backups.at(i).path);
    }
    return removed;
}

QString articlesFingerprint(const QString& databasePath, const QString& userName) {
    useLockFolderOf(databasePath);
    IBDatabase database;
    database.Connection = ConnectionSettings::localFile(databasePath, userName);
    IBTransaction transaction;
    transaction.Params = {QStringLiteral("read"), QStringLiteral("read_committed"),
                          QStringLiteral("rec_version"), QStringLiteral("nowait")};
    transaction.setDefaultDatabase(&database);
    IBQuery query;
    query.Database = &database;
    query.Transaction = &transaction;
    query.SQL.Add(
        QStringLiteral("SELECT COUNT(*) AS ARTICLES, MAX(RDB$RECORD_VERSION) AS NEWEST FROM LIST_TOROKU"));
    query.Open();
    const QString fingerprint = query.FieldByName(QStringLiteral("ARTICLES")).AsString() + QLatin1Char('/') +
                                query.FieldByName(QStringLiteral("NEWEST")).AsString();
    query.Close();
    database.setConnected(false);
    return fingerprint;
}

bool backupAgeDue(const QString& databasePath, const BackupPolicy& policy, const QDateTime& now) {
    if (!policy.automatic)
        return false;
    const QList<BackupFile> backups = listBackups(databasePath);
    if (backups.isEmpty())
        return true;
    return backups.first().started.secsTo(now) >= qint64(policy.minimumAgeHours) * 3600;
}

namespace {

// One backup of a database at a time; false when another process is backing it up now.
bool lockBackups(QLockFile& busy, const QString& databasePath) {
    const QString folder = backupFolder(databasePath);
    makeFolderLike(folder);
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

// The backup itself, under the lock: the fingerprint is read before the backup starts, so that a
// change made meanwhile is seen as a change next time, never missed.
QString backUpAndRecord(const QString& databasePath, const QString& userName, int keep,
                        const QString& fingerprint) {
    const QString path = backUpDatabase(databasePath, userName);
    writeState(databasePath, {fingerprint, QFileInfo(path).fileName()});
    removeOldBackups(databasePath, keep);
    return path;
}

} // namespace

QString backUpAndRotate(const QString& databasePath, const QString& userName, int keep) {
    if (!QFileInfo(databasePath).isFile())
        throw Error(QStringLiteral("データベース %1 がありません。").arg(databasePath));
    QLockFile busy(busyLockPath(databasePath));
    if (!lockBackups(busy, databasePath))
        throw Error(QStringLiteral("データベース %1 は、いま別のバックアップ中です。").arg(databasePath));
    return backUpAndRecord(databasePath, userName, keep, articlesFingerprint(databasePath, userName));
}

AutomaticBackup runAutomaticBackup(const QString& databasePath, const BackupPolicy& policy,
                                   const QString& userName, const QDateTime& now) {
    if (!QFileInfo(databasePath).isFile() || !backupAgeDue(databasePath, policy, now))
        return AutomaticBackup::NotDue;
    // While this lock is held the program's next start does not report the backup as failed;
    // a process that dies leaves the lock file behind, which the next start reports.
    QDir().mkpath(statusFolder());
    QLockFile running(runningLockPath());
    running.setStaleLockTime(0);
    running.tryLock(0);
    try {
        QLockFile busy(busyLockPath(databasePath));
        if (!lockBackups(busy, databasePath))
            return AutomaticBackup::Busy;
        const QString fingerprint = articlesFingerprint(databasePath, userName);
        if (policy.onlyWhenChanged) {
            const std::optional<BackupState> state = readState(databasePath);
            const QList<BackupFile> backups = listBackups(databasePath);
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
    if (QFileInfo::exists(runningLockPath())) {
        QLockFile running(runningLockPath());
        running.setStaleLockTime(0);
        // Taken: the process that held it is gone without finishing. Not taken: it still runs.
        if (running.tryLock(0)) {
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

// ---------------------------------------------------------------------------------------------
// A server's database, backed up by the server itself.

namespace {

// Runs one action of the server's service manager, as the connection's user and password, over
// the same encrypted wire as the connection; returns the service's output.
QStringList runServerService(const ConnectionSettings& connection, const SpbFiller& action) {
    const DatabaseLocation location = DatabaseLocation::parse(connection.DatabaseName);
    return runServiceManager(
        (location.serverPrefix + QStringLiteral("service_mgr")).toUtf8(),
        [&](IXpbBuilder* spb, ThrowStatusWrapper* status) {
            spb->insertString(status, isc_spb_user_name, connection.userName().toUtf8().constData());
            spb->insertString(status, isc_spb_password,
                              connection.param(QStringLiteral("password")).toUtf8().constData());
            spb->insertString(status, isc_spb_config, kServerConnectionConfig);
        },
        action);
}

// The database's file on the server, which must be this machine (the backups beside it are
// listed, renamed and rotated here).
QString serverDatabaseFile(const QString& databaseName) {
    const DatabaseLocation location = DatabaseLocation::parse(databaseName);
    const QString path = location.pathOnServer;
    if (!location.server || !QDir::isAbsolutePath(path) || !QFileInfo(QFileInfo(path).absolutePath()).isDir())
        throw Error(
            QStringLiteral("サーバーのデータベース %1 のフォルダーがこのコンピューターに見えません。"
                           "バックアップはサーバー上で、データベースのファイルの絶対パスを名前に"
                           "含めて実行してください（例: localhost:/var/lib/firebird/3.0/data/DATA.FDB）。")
                .arg(databaseName));
    return path;
}

} // namespace

QString backUpServerDatabase(const ConnectionSettings& connection, int keep) {
    const QString databaseFile = serverDatabaseFile(connection.DatabaseName);
    // Made like the database's folder and file (owned by the server's user when root runs
    // this), so that the server can write the backup and nobody else reads the articles in it.
    makeFolderLike(backupFolder(databaseFile));
    QLockFile busy(busyLockPath(databaseFile));
    if (!lockBackups(busy, databaseFile))
        throw Error(QStringLiteral("データベース %1 は、いま別のバックアップ中です。").arg(connection.DatabaseName));
    const QString path = uniqueBackupPath(databaseFile, QDateTime::currentDateTime());
    const QString partial = path + QStringLiteral(".partial");
    createFileLike(partial, databaseFile);
    writeBackup(partial, path, connection.DatabaseName, [&] {
        const QStringList out =
            runServerService(connection, [&](IXpbBuilder* spb, ThrowStatusWrapper* status) {
                spb->insertTag(status, isc_action_svc_backup);
                spb->insertString(status, isc_spb_dbname, databaseFile.toUtf8().constData());
                spb->insertString(status, isc_spb_bkp_file, partial.toUtf8().constData());
                spb->insertTag(status, isc_spb_verbose);
            });
        requireLastLines(out, QStringLiteral("closing file, committing, and finishing"));
    });
    removeOldBackups(databaseFile, keep);
    return path;
}

void restoreServerBackup(const ConnectionSettings& connection, const QString& backupFile) {
    try {
        const QStringList out = runServerService(connection, [&](IXpbBuilder* spb, ThrowStatusWrapper* status) {
            spb->insertTag(status, isc_action_svc_restore);
            spb->insertString(status, isc_spb_bkp_file, backupFile.toUtf8().constData());
            spb->insertString(status, isc_spb_dbname,
                              DatabaseLocation::parse(connection.DatabaseName).pathOnServer.toUtf8().constData());
            // Never over an existing database.
            spb->insertInt(status, isc_spb_options, isc_spb_res_create);
            spb->insertTag(status, isc_spb_verbose);
        });
        requireLastLines(out, QStringLiteral("finishing, closing, and going home"));
    } catch (const DatabaseError& e) {
        throw DatabaseError(QStringLiteral("バックアップ %1 をサーバーのデータベース %2 に復元できませんでした。\n%3")
                                .arg(backupFile, connection.DatabaseName, e.message()));
    }
}

} // namespace casefolio::data
