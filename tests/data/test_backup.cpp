// Backups of the local database: written by the engine's backup service and restored into a new
// file with every article whole; old ones removed down to the configured count; the automatic
// rule (age, changes) at the program's end; failures reported at the next start, once. No file
// written for a backup or a restore is more readable than the database, whatever the umask, and
// a data folder shared with a group stays shared for its backups.

#include "app/AutomaticBackup.h"
#include "data/articles/Backup.h"
#include "data/articles/Schema.h"
#include "data/engine/SchemaChangeLock.h"
#include "data/firebird/IBComponents.h"
#include "platform/core/Error.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace casefolio;
using data::AutomaticBackup;
using data::BackupPolicy;

namespace {

using test::errorOf;

const QString kUser = QStringLiteral("SYSDBA");

// Writes one article apart from the program, the key given by the trigger; a null text is NULL.
void insertArticle(const QString& database, const QStringList& texts) {
    QStringList marked;
    for (const QString& text : texts)
        marked.append(text.isNull() ? test::kNull : text);
    test::writeArticle(database, test::articleOf(marked));
}

// Articles that a backup must carry over exactly: full capacity, every script, NULLs, values
// the program never writes itself.
void fillArticles(const QString& database) {
    const QString longMemo = QString(2500, QChar(u'記'));
    const QString emoji = QString::fromUtf8("\xF0\x9F\x93\x9D");
    insertArticle(database,
                  {QStringLiteral("見積書の送付"), QStringLiteral("概要"),
                   QStringLiteral("https://example.jp/a"), QStringLiteral("株式会社　相手"), longMemo,
                   QStringLiteral("2026"), QStringLiteral("12"), QStringLiteral("15"), QStringLiteral("1")});
    insertArticle(database,
                  {QString(40, QChar(u'題')), QString(), QStringLiteral(""), QStringLiteral(" 前後の空白 "),
                   QStringLiteral("行1\n行2\r\n\t'引用' \"二重\""), QStringLiteral("R8"), QStringLiteral("1"),
                   QStringLiteral("7"), QStringLiteral("2")});
    insertArticle(database, {QStringLiteral("ＡＢＣ ｶﾀｶﾅ ") + emoji, QStringLiteral("%_\\"), QString(),
                             QString(), QString(), QString(), QString(), QString(), QStringLiteral("x")});
    insertArticle(database, {QChar(0xFEFF) + QStringLiteral("先頭にBOM"), QStringLiteral("Ünïcödé"),
                             QString(), QString(), QStringLiteral(""), QStringLiteral(""), QStringLiteral(""),
                             QStringLiteral(""), QStringLiteral("")});
}

QStringList backupPaths(const QString& database) {
    QStringList paths;
    for (const data::BackupFile& b : data::listBackups(database))
        paths.append(b.path);
    return paths;
}

QString generatorValue(const QString& database) {
    return test::queryColumn(database,
                             QStringLiteral("SELECT GEN_ID(GEN_LIST_TOROKU_KEY1, 0) FROM RDB$DATABASE"))
        .value(0);
}

QString backupTool() {
    return QStringLiteral(BACKUP_TOOL_FOLDER "/casefolio-backup");
}

QString runningLockPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/casefolio/casefolio/backup-running.lock");
}

// The program's end as the program runs it: casefolio-backup --automatic started in a process of
// its own; returns once that process has written the backup and ended.
bool backUpAtProgramEnd(const QString& database) {
    const qsizetype before = backupPaths(database).size();
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(QStringLiteral(BACKUP_TOOL_FOLDER)) + ':' + path);
    app::startAutomaticBackup(database);
    qputenv("PATH", path);
    return QTest::qWaitFor(
        [&] { return backupPaths(database).size() > before && !QFileInfo::exists(runningLockPath()); },
        300000);
}

// The umask of this process and the programs it starts, for one test.
class Umask {
  public:
    explicit Umask(mode_t mask) : m_saved(::umask(mask)) {}
    ~Umask() { ::umask(m_saved); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

  private:
    mode_t m_saved;
};

struct stat statOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        qFatal("cannot stat %s", qPrintable(path));
    return st;
}

QString describe(const QString& path) {
    const struct stat st = statOf(path);
    return QStringLiteral("%1 (mode %2, group %3)")
        .arg(path, QString::number(st.st_mode & 07777, 8), QString::number(st.st_gid));
}

bool setGroup(const QString& path, gid_t group) {
    return ::chown(QFile::encodeName(path).constData(), static_cast<uid_t>(-1), group) == 0;
}

bool setMode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// What the program wrote below the database's folder that grants more than the database does:
// a file with another group or a right the database file does not give, or a backups folder
// that is not made like the database's folder. The engine's lock folder and the lock of a
// backup in progress (a process id) hold no articles.
QStringList widerThanTheDatabase(const QString& database) {
    const struct stat db = statOf(database);
    const QString folder = QFileInfo(database).absolutePath();
    const struct stat dataFolder = statOf(folder);
    QStringList wider;
    const struct stat backups = statOf(data::backupFolder(database));
    if ((backups.st_mode & 07777) != (dataFolder.st_mode & 07777) || backups.st_gid != dataFolder.st_gid)
        wider.append(describe(data::backupFolder(database)) + QStringLiteral(" beside ") + describe(folder));
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == database || path.contains(QStringLiteral("/.casefolio-lock")) ||
            path.endsWith(QStringLiteral(".backup-lock")) || it.fileInfo().isDir())
            continue;
        const struct stat st = statOf(path);
        if ((st.st_mode & 0777 & ~db.st_mode) != 0 || st.st_gid != db.st_gid)
            wider.append(describe(path));
    }
    return wider;
}

// A group and a user in it, made for one test and removed when it ends, also when it fails.
class TemporaryMember {
  public:
    TemporaryMember() {
        const QString suffix = QString::number(::getpid());
        m_group = QStringLiteral("cfshare%1").arg(suffix);
        m_user = QStringLiteral("cfmember%1").arg(suffix);
        m_groupMade = tool(QStringLiteral("groupadd"), {m_group});
        m_userMade = m_groupMade && tool(QStringLiteral("useradd"),
                                         {QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-g"),
                                          m_group, QStringLiteral("-d"), QStringLiteral("/nonexistent"),
                                          QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), m_user});
    }
    ~TemporaryMember() {
        if (m_userMade)
            tool(QStringLiteral("userdel"), {m_user});
        if (m_groupMade)
            tool(QStringLiteral("groupdel"), {m_group});
    }
    TemporaryMember(const TemporaryMember&) = delete;
    TemporaryMember& operator=(const TemporaryMember&) = delete;

    bool made() const { return m_userMade; }
    const QString& user() const { return m_user; }
    const QString& group() const { return m_group; }
    gid_t groupId() const { return ::getgrnam(m_group.toUtf8().constData())->gr_gid; }
    uid_t userId() const { return ::getpwnam(m_user.toUtf8().constData())->pw_uid; }

  private:
    // The account files are locked while another program changes them: tried again a while.
    static bool tool(const QString& program, const QStringList& arguments) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (QProcess::execute(program, arguments) == 0)
                return true;
            QThread::msleep(200);
        }
        return false;
    }
    QString m_group;
    QString m_user;
    bool m_groupMade = false;
    bool m_userMade = false;
};

} // namespace

class TestBackup : public QObject {
    Q_OBJECT
    QTemporaryDir m_userFolders;

  private slots:
    void initTestCase() {
        QVERIFY(m_userFolders.isValid());
        // The per-user records and the settings of this test only (inherited by the backup
        // processes it starts).
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_userFolders.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_userFolders.filePath(QStringLiteral("config"))));
        platform::MessageBox::setTestMode(true);
    }

    void init() { data::takeBackupFailure(); }

    void restoredBackupHoldsEveryArticle() {
        test::TempDatabase db;
        fillArticles(db.path());
        const QStringList before = test::storedRows(db.path());
        QCOMPARE(before.size(), 4);

        const QString backup = data::backUpAndRotate(db.path(), kUser, 7);
        QCOMPARE(backupPaths(db.path()), QStringList{backup});
        QCOMPARE(QFileInfo(backup).absolutePath(), QDir(db.folder()).filePath(QStringLiteral("backups")));
        QVERIFY(QFileInfo(backup).fileName().startsWith(QStringLiteral("DATA_")));

        const QString restored = QDir(db.folder()).filePath(QStringLiteral("restored/NEW.FDB"));
        data::restoreBackup(backup, restored, kUser);
        QCOMPARE(test::storedRows(restored), before);
        // New articles go on from the same key, through the same active trigger.
        QCOMPARE(generatorValue(restored), generatorValue(db.path()));
        insertArticle(restored, {QStringLiteral("復元後"), QString(), QString(), QString(), QString(),
                                 QString(), QString(), QString(), QStringLiteral("2")});
        QCOMPARE(test::queryColumn(restored, QStringLiteral("SELECT MAX(KEY1) FROM LIST_TOROKU")),
                 QStringList{QString::number(generatorValue(db.path()).toInt() + 1)});
    }

    void restoreNeverOverwritesAndLeavesNothingHalfMade() {
        test::TempDatabase db;
        fillArticles(db.path());
        const QString backup = data::backUpAndRotate(db.path(), kUser, 7);

        // Onto an existing database: refused, the file untouched.
        test::TempDatabase other;
        QFile otherFile(other.path());
        QVERIFY(otherFile.open(QIODevice::ReadOnly));
        const QByteArray otherBytes = otherFile.readAll();
        otherFile.close();
        QVERIFY(errorOf([&] {
                    data::restoreBackup(backup, other.path(), kUser);
                }).contains(QStringLiteral("既に")));
        QVERIFY(otherFile.open(QIODevice::ReadOnly));
        QCOMPARE(otherFile.readAll(), otherBytes);

        // A damaged backup: an error, and no file where the new database was to be.
        const QString damaged = QDir(db.folder()).filePath(QStringLiteral("damaged.fbk"));
        QFile source(backup);
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        bytes.truncate(bytes.size() / 2);
        QFile target(damaged);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(bytes);
        target.close();
        const QString restored = QDir(db.folder()).filePath(QStringLiteral("NEW.FDB"));
        const auto entries = [&] {
            return QDir(db.folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        };
        const QStringList before = entries();
        const QString error = errorOf([&] { data::restoreBackup(damaged, restored, kUser); });
        QVERIFY2(error.startsWith(QStringLiteral("バックアップ ")), qPrintable(error));
        QCOMPARE(entries(), before);
    }

    void removesAllButTheConfiguredCount_data() {
        QTest::addColumn<int>("keep");
        QTest::newRow("1") << 1;
        QTest::newRow("3") << 3;
        QTest::newRow("7") << 7;
    }
    void removesAllButTheConfiguredCount() {
        QFETCH(int, keep);
        test::TempDatabase db;
        fillArticles(db.path());
        // Files that are not this database's backups are never touched.
        const QDir folder(data::backupFolder(db.path()));
        QVERIFY(QDir().mkpath(folder.path()));
        const QStringList foreign = {QStringLiteral("OTHER_20200101-000000.fbk"),
                                     QStringLiteral("DATA_copy.fbk"), QStringLiteral("notes.txt")};
        for (const QString& name : foreign) {
            QFile f(folder.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QStringList made;
        for (int i = 0; i < keep + 2; ++i) {
            made.prepend(data::backUpAndRotate(db.path(), kUser, keep));
            QCOMPARE(backupPaths(db.path()), made.mid(0, std::min<qsizetype>(keep, made.size())));
        }
        for (const QString& name : foreign)
            QVERIFY2(QFileInfo::exists(folder.filePath(name)), qPrintable(name));
        // Every one kept is a whole backup.
        const QString restored = QDir(db.folder()).filePath(QStringLiteral("check.fdb"));
        data::restoreBackup(backupPaths(db.path()).constLast(), restored, kUser);
        QCOMPARE(test::storedRows(restored), test::storedRows(db.path()));
    }

    // The program's end backs up when the newest backup is a day old and the articles changed;
    // a read is no change, and each kind of write is.
    void automaticBackupFollowsAgeAndChanges() {
        test::TempDatabase db;
        fillArticles(db.path());
        const BackupPolicy policy;
        const QDateTime start = QDateTime::currentDateTime();
        int day = 0;
        auto runAt = [&](int days, const BackupPolicy& p = BackupPolicy()) {
            return data::runAutomaticBackup(db.path(), p, kUser, start.addDays(days));
        };
        QCOMPARE(runAt(day), AutomaticBackup::Written); // none yet
        QCOMPARE(runAt(day), AutomaticBackup::NotDue);  // the newest is younger than a day
        QCOMPARE(data::runAutomaticBackup(db.path(), policy, kUser, start.addSecs(23 * 3600)),
                 AutomaticBackup::NotDue);
        day += 2;
        QCOMPARE(runAt(day), AutomaticBackup::Unchanged);
        test::queryColumn(db.path(), QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU"));
        QCOMPARE(runAt(day), AutomaticBackup::Unchanged);

        const struct {
            const char* change;
            QString sql;
        } changes[] = {
            {"insert", QStringLiteral("INSERT INTO LIST_TOROKU (KEY1, TAITORU) VALUES (0, '追加')")},
            {"update", QStringLiteral("UPDATE LIST_TOROKU SET MEMO = 'changed' WHERE KEY1 = 1")},
            {"delete", QStringLiteral("DELETE FROM LIST_TOROKU WHERE KEY1 = 2")},
            {"delete one, insert one",
             QStringLiteral("EXECUTE BLOCK AS BEGIN DELETE FROM LIST_TOROKU WHERE KEY1 = 3; "
                            "INSERT INTO LIST_TOROKU (KEY1, TAITORU) VALUES (0, '入れ替え'); END")},
        };
        for (const auto& c : changes) {
            test::execute(db.path(), c.sql);
            day += 2;
            QVERIFY2(runAt(day) == AutomaticBackup::Written, c.change);
            day += 2;
            QVERIFY2(runAt(day) == AutomaticBackup::Unchanged, c.change);
        }
        QCOMPARE(backupPaths(db.path()).size(), 5);

        BackupPolicy always;
        always.onlyWhenChanged = false;
        QCOMPARE(runAt(day + 2, always), AutomaticBackup::Written);
        BackupPolicy off;
        off.automatic = false;
        QCOMPARE(runAt(day + 4, off), AutomaticBackup::NotDue);
        BackupPolicy weekly;
        weekly.minimumAgeHours = 7 * 24;
        test::execute(db.path(), changes[0].sql);
        QCOMPARE(runAt(6, weekly), AutomaticBackup::NotDue); // every backup so far was made today
        QCOMPARE(runAt(8, weekly), AutomaticBackup::Written);
        // The newest backup holds the articles as they are now.
        const QString restored = QDir(db.folder()).filePath(QStringLiteral("latest.fdb"));
        data::restoreBackup(backupPaths(db.path()).constFirst(), restored, kUser);
        QCOMPARE(test::storedRows(restored), test::storedRows(db.path()));
        QVERIFY(!data::takeBackupFailure());
    }

    void failureIsReportedAtTheNextStartOnce() {
        test::TempDatabase db;
        // A file where the backups folder belongs: the backup cannot be written.
        QFile blocker(QDir(db.folder()).filePath(QStringLiteral("backups")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(errorOf([&] {
                    data::runAutomaticBackup(db.path(), BackupPolicy(), kUser, QDateTime::currentDateTime());
                }) != QStringLiteral("<no error>"));

        app::reportLastAutomaticBackup();
        const QList<platform::MessageBox::Shown> shown = platform::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).kind, platform::MessageBox::Shown::Kind::Error);
        QVERIFY2(
            shown.at(0).text.startsWith(QStringLiteral("前回終了したときの自動バックアップに失敗しました。")),
            qPrintable(shown.at(0).text));
        QVERIFY2(shown.at(0).text.contains(db.path()), qPrintable(shown.at(0).text));
        app::reportLastAutomaticBackup();
        QVERIFY(platform::MessageBox::takeShown().isEmpty());
    }

    void unfinishedBackupIsReportedButNotOneStillRunning() {
        const QString lockPath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                 QStringLiteral("/casefolio/casefolio/backup-running.lock");
        QVERIFY(QDir().mkpath(QFileInfo(lockPath).absolutePath()));
        {
            // A backup process that still runs (this one holds its lock): nothing to report.
            QLockFile running(lockPath);
            QVERIFY(running.tryLock(0));
            QVERIFY(!data::takeBackupFailure());
        }
        // A backup process that died: its lock file stays behind.
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            QLockFile dying(lockPath);
            _exit(dying.tryLock(0) ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QVERIFY(QFileInfo::exists(lockPath));
        const std::optional<QString> report = data::takeBackupFailure();
        QVERIFY(report);
        QVERIFY2(report->contains(QStringLiteral("完了していません")), qPrintable(*report));
        QVERIFY(!data::takeBackupFailure());
    }

    // The program's end starts the backup in a process of its own and returns; the backup
    // appears once that process has finished.
    void programEndBacksUpInAProcessOfItsOwn() {
        test::TempDatabase db;
        fillArticles(db.path());
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(QStringLiteral(BACKUP_TOOL_FOLDER)) + ':' + path);
        app::startAutomaticBackup(db.path());
        qputenv("PATH", path);
        const QString lockPath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                 QStringLiteral("/casefolio/casefolio/backup-running.lock");
        QTRY_VERIFY_WITH_TIMEOUT(backupPaths(db.path()).size() == 1 && !QFileInfo::exists(lockPath), 300000);
        QVERIFY(!data::takeBackupFailure());
        const QString restored = QDir(db.folder()).filePath(QStringLiteral("restored.fdb"));
        data::restoreBackup(backupPaths(db.path()).constFirst(), restored, kUser);
        QCOMPARE(test::storedRows(restored), test::storedRows(db.path()));

        // Within a day of that backup the end starts nothing; a server database is never backed up.
        app::startAutomaticBackup(db.path());
        app::startAutomaticBackup(QStringLiteral("localhost:/nowhere/DATA.FDB"));
        QVERIFY(!data::takeBackupFailure());
        QCOMPARE(backupPaths(db.path()).size(), 1);
    }

    // casefolio-backup as a user runs it: in the folder of connect.ini, or naming the file.
    void backupToolOnDemand() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString database = folder.filePath(QStringLiteral("data/DATA.FDB"));
        data::createDatabase(database, kUser, QString(), data::schemaScript());
        fillArticles(database);
        auto run = [&](const QStringList& arguments, const QByteArray& ini) {
            test::writeFile(folder.filePath(QStringLiteral("connect.ini")), ini);
            const test::Finished tool =
                test::runProgram(QStringLiteral(BACKUP_TOOL_FOLDER "/casefolio-backup"), arguments,
                                 {.folder = folder.path()}, 300000);
            if (!tool.ended)
                qFatal("casefolio-backup did not finish");
            return std::make_pair(tool.exitCode, QString::fromUtf8(tool.out + tool.err).trimmed());
        };
        const QByteArray local = test::kLocalConnectIni;
        const auto [code, written] = run({}, local);
        QCOMPARE(code, 0);
        QCOMPARE(backupPaths(database), QStringList{written});
        QCOMPARE(run({QStringLiteral("--list")}, local), std::make_pair(0, written));
        QCOMPARE(run({QStringLiteral("--list"), database}, QByteArray()), std::make_pair(0, written));

        const QString restored = folder.filePath(QStringLiteral("restored/DATA.FDB"));
        QCOMPARE(run({QStringLiteral("--restore"), written, restored}, QByteArray()).first, 0);
        QCOMPARE(test::storedRows(restored), test::storedRows(database));
        const auto again = run({QStringLiteral("--restore"), written, restored}, QByteArray());
        QCOMPARE(again.first, 1);
        QVERIFY2(again.second.contains(QStringLiteral("既にあります")), qPrintable(again.second));

        // A server database is not the tool's: it says so and backs nothing up.
        const auto server = run({}, test::serverConnectIni(QStringLiteral("localhost:/x/DATA.FDB")));
        QCOMPARE(server.first, 1);
        QVERIFY2(server.second.contains(QStringLiteral("Mode=local_SYS")), qPrintable(server.second));
        QCOMPARE(run({QStringLiteral("--bogus")}, local).first, 2);
        QCOMPARE(backupPaths(database).size(), 1);
    }

    // Whatever the umask, the backups (also while being written), the backup state and a
    // restored database grant no one a right that the database file does not, and the backups
    // folder is made like the database's folder: at the program's end and by hand alike.
    void writtenFilesAreNoMoreReadableThanTheDatabase_data() {
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("databaseMode");
        QTest::addColumn<int>("folderMode");
        QTest::newRow("umask 022, database 0660") << 022 << 0660 << 0755;
        QTest::newRow("umask 022, database 0600") << 022 << 0600 << 0700;
        QTest::newRow("umask 002, database 0660, set-group-ID folder") << 002 << 0660 << 02775;
        QTest::newRow("umask 002, database 0600") << 002 << 0600 << 0775;
        QTest::newRow("umask 000, database 0600") << 000 << 0600 << 0777;
    }
    void writtenFilesAreNoMoreReadableThanTheDatabase() {
        QFETCH(int, mask);
        QFETCH(int, databaseMode);
        QFETCH(int, folderMode);
        test::TempDatabase db;
        fillArticles(db.path());
        // A group that is not the writer's (root may give it), so that a file left with the
        // writer's group shows.
        if (::geteuid() == 0) {
            const struct group* other = ::getgrnam("nogroup");
            QVERIFY(other);
            QVERIFY(setGroup(db.folder(), other->gr_gid) && setGroup(db.path(), other->gr_gid));
        }
        QVERIFY(setMode(db.folder(), static_cast<mode_t>(folderMode)) &&
                setMode(db.path(), static_cast<mode_t>(databaseMode)));
        const Umask umask(static_cast<mode_t>(mask));

        QVERIFY(backUpAtProgramEnd(db.path()));
        QCOMPARE(widerThanTheDatabase(db.path()).join(QLatin1Char('\n')), QString());

        // By hand, held up before the backup service starts: the file it is to write is there
        // already, no more readable than the database.
        auto held = std::make_unique<data::SchemaChangeLock>(db.path(), data::SchemaChangeLock::Kind::Change,
                                                             60000, QStringLiteral("busy"));
        QProcess tool;
        QVERIFY(test::startProgram(tool, backupTool(), {db.path()}));
        const QDir backups(data::backupFolder(db.path()));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return !backups.entryList({QStringLiteral("*.partial")}, QDir::Files).isEmpty() ||
                       tool.state() == QProcess::NotRunning;
            },
            120000));
        QCOMPARE(backups.entryList({QStringLiteral("*.partial")}, QDir::Files).size(), 1);
        QCOMPARE(widerThanTheDatabase(db.path()).join(QLatin1Char('\n')), QString());
        held.reset();
        QVERIFY(tool.waitForFinished(300000));
        QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
                 tool.readAllStandardError().constData());

        const QStringList written = backupPaths(db.path());
        QCOMPARE(written.size(), 2);
        for (qsizetype i = 0; i < written.size(); ++i) {
            const QString restored =
                QDir(db.folder()).filePath(QStringLiteral("restored/RESTORED%1.FDB").arg(i));
            const test::Finished run = test::runProgram(
                backupTool(), {QStringLiteral("--restore"), written.at(i), restored}, {}, 300000);
            QVERIFY2(run.succeeded(), run.err.constData());
            QCOMPARE(test::storedRows(restored), test::storedRows(db.path()));
        }
        QCOMPARE(widerThanTheDatabase(db.path()).join(QLatin1Char('\n')), QString());
    }

    // The shared-group setup of the README: a backup made at one member's program end is listed
    // and restored by another member of the group, who backs up into the same folder too; nothing
    // written there grants more than the database.
    void aSecondMemberOfTheGroupListsAndRestores() {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("useradd")).isEmpty())
            QSKIP("needs root (to make a group and a user of the test's own), setpriv and useradd");
        const TemporaryMember member;
        QVERIFY(member.made());
        const Umask umask(022);
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        QVERIFY(setMode(shared.path(), 0755));
        const QString dataFolder = shared.filePath(QStringLiteral("data"));
        const QString database = dataFolder + QStringLiteral("/DATA.FDB");
        data::createDatabase(database, kUser, QString(), data::schemaScript());
        fillArticles(database);
        // chgrp -R GROUP data && chmod 2770 data && chmod 660 data/DATA.FDB
        QDir(dataFolder + QStringLiteral("/.casefolio-lock")).removeRecursively();
        QVERIFY(setGroup(dataFolder, member.groupId()) && setGroup(database, member.groupId()));
        QVERIFY(setMode(dataFolder, 02770) && setMode(database, 0660));

        QVERIFY(backUpAtProgramEnd(database));
        const QString first = backupPaths(database).value(0);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(::chown(QFile::encodeName(home.path()).constData(), member.userId(), member.groupId()) == 0);
        const auto asMember = [&](const QStringList& arguments) {
            const test::Finished run = test::runProgram(
                QStringLiteral("setpriv"),
                QStringList{QStringLiteral("--reuid=") + member.user(),
                            QStringLiteral("--regid=") + member.group(), QStringLiteral("--init-groups"),
                            QStringLiteral("--"), backupTool()} +
                    arguments,
                {.folder = home.path(),
                 .home = home.path(),
                 // The member's own engine settings, not this process's.
                 .environment = {QStringLiteral("FIREBIRD"), QStringLiteral("FIREBIRD_LOCK"),
                                 QStringLiteral("XDG_RUNTIME_DIR")}},
                300000);
            return std::make_pair(run.succeeded(), QString::fromUtf8(run.out + run.err).trimmed());
        };
        const auto [backedUp, second] = asMember({database});
        QVERIFY2(backedUp, qPrintable(second));
        QCOMPARE(asMember({QStringLiteral("--list"), database}),
                 std::make_pair(true, second + QLatin1Char('\n') + first));
        const QString restored = dataFolder + QStringLiteral("/RESTORED.FDB");
        const auto restore = asMember({QStringLiteral("--restore"), first, restored});
        QVERIFY2(restore.first, qPrintable(restore.second));
        QCOMPARE(statOf(restored).st_uid, member.userId());
        QCOMPARE(test::storedRows(restored), test::storedRows(database));
        QCOMPARE(widerThanTheDatabase(database).join(QLatin1Char('\n')), QString());
    }

    void programEndWithoutTheBackupToolIsReported() {
        test::TempDatabase db;
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        app::startAutomaticBackup(db.path());
        qputenv("PATH", path);
        const std::optional<QString> report = data::takeBackupFailure();
        QVERIFY(report);
        QVERIFY2(report->contains(QStringLiteral("casefolio-backup")), qPrintable(*report));
    }
};

QTEST_MAIN(TestBackup)
#include "test_backup.moc"
