// The backups' operations: a local database backed up and restored by the embedded engine's
// service manager, a server's by the server's. How backups are named, rotated and remembered,
// and when the program backs up by itself, is the policy's (BackupPolicy.cpp).

#include "Backup.h"

#include "BackupFiles.h"
#include "FileRights.h"
#include "data/engine/EngineEnvironment.h"
#include "data/engine/SchemaChangeLock.h"
#include "data/firebird/IBComponents.h"
#include "data/firebird/ServiceManager.h"
#include "platform/core/Error.h"
#include "platform/core/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Firebird;

namespace casefolio::data {

namespace {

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

} // namespace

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
    const QString path = backup_files::uniqueBackupPath(databasePath, QDateTime::currentDateTime());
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
        const QStringList out = runEmbeddedService(userName, [&](IXpbBuilder* spb,
                                                                 ThrowStatusWrapper* status) {
            spb->insertTag(status, isc_action_svc_backup);
            spb->insertString(status, isc_spb_dbname,
                              QFileInfo(databasePath).absoluteFilePath().toUtf8().constData());
            spb->insertString(status, isc_spb_bkp_file, partial.toUtf8().constData());
            spb->insertTag(status, isc_spb_verbose);
        });
        requireClosingLine(out, QStringLiteral("closing file, committing, and finishing"));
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
        const QStringList out = runEmbeddedService(userName, [&](IXpbBuilder* spb,
                                                                 ThrowStatusWrapper* status) {
            spb->insertTag(status, isc_action_svc_restore);
            spb->insertString(status, isc_spb_bkp_file,
                              QFileInfo(backupPath).absoluteFilePath().toUtf8().constData());
            spb->insertString(status, isc_spb_dbname, restored.toUtf8().constData());
            spb->insertInt(status, isc_spb_options, isc_spb_res_create);
            spb->insertTag(status, isc_spb_verbose);
        });
        requireClosingLine(out, QStringLiteral("finishing, closing, and going home"));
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

// ---------------------------------------------------------------------------------------------
// A server's database, backed up by the server itself.

namespace {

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
    QLockFile busy(backup_files::busyLockPath(databaseFile));
    if (!backup_files::lockBackups(busy, databaseFile))
        throw Error(QStringLiteral("データベース %1 は、いま別のバックアップ中です。").arg(connection.DatabaseName));
    const QString path = backup_files::uniqueBackupPath(databaseFile, QDateTime::currentDateTime());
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
        requireClosingLine(out, QStringLiteral("closing file, committing, and finishing"));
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
        requireClosingLine(out, QStringLiteral("finishing, closing, and going home"));
    } catch (const DatabaseError& e) {
        throw DatabaseError(QStringLiteral("バックアップ %1 をサーバーのデータベース %2 に復元できませんでした。\n%3")
                                .arg(backupFile, connection.DatabaseName, e.message()));
    }
}

} // namespace casefolio::data
