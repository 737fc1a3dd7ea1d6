// Backups of the local database: written by the engine's backup service and restored into a new
// file with every article whole; old ones removed down to the configured count; the automatic
// rule (age, changes) at the program's end; failures reported at the next start, once.

#include "app/AutomaticBackup.h"
#include "data/articles/Backup.h"
#include "data/articles/Schema.h"
#include "data/firebird/IBComponents.h"
#include "platform/core/Error.h"
#include "platform/widgets/MessageBox.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <sys/wait.h>
#include <unistd.h>

using namespace casefolio;
using data::AutomaticBackup;
using data::BackupPolicy;

namespace {

using test::errorOf;

const QString kUser = QStringLiteral("SYSDBA");

// Inserts one article through the trigger, every text bound as a parameter; a null optional
// leaves the column NULL.
void insertArticle(const QString& database, const QStringList& texts) {
    static const QStringList columns = {
        QStringLiteral("TAITORU"),  QStringLiteral("GAIYOU"), QStringLiteral("TAIOUSAKI"),
        QStringLiteral("AITESAKI"), QStringLiteral("MEMO"),   QStringLiteral("LYEAR"),
        QStringLiteral("LMONTH"),   QStringLiteral("LDAY"),   QStringLiteral("KANRYO")};
    data::IBDatabase connection;
    connection.Connection = data::ConnectionSettings::localFile(database, QStringLiteral("SYSDBA"));
    data::IBTransaction transaction;
    transaction.setDefaultDatabase(&connection);
    data::IBQuery query;
    query.Database = &connection;
    query.Transaction = &transaction;
    query.SQL.Add(
        QStringLiteral("INSERT INTO LIST_TOROKU (KEY1, %1)").arg(columns.join(QStringLiteral(", "))));
    query.SQL.Add(QStringLiteral("VALUES (0, :%1)").arg(columns.join(QStringLiteral(", :"))));
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (texts.at(i).isNull())
            query.ParamByName(columns.at(i)).Clear();
        else
            query.ParamByName(columns.at(i)).setAsString(texts.at(i));
    }
    query.ExecSQL();
    connection.setConnected(false);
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
        const QString error = errorOf([&] { data::restoreBackup(damaged, restored, kUser); });
        QVERIFY2(error.startsWith(QStringLiteral("バックアップ ")), qPrintable(error));
        QVERIFY(!QFileInfo::exists(restored));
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
