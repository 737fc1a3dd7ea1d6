// Two users registering at the same time, each a separate program (register_driver), on one
// database: a server database on loopback, and a local database file shared by two copies.

#include "data/articles/Backup.h"
#include "data/articles/Schema.h"
#include "support/ArticleSamples.h"
#include "support/DriverOutput.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace casefolio;

namespace {

// One program run in a folder of its own whose connect.ini names the database.
struct User {
    QTemporaryDir folder;
    QProcess process;

    // dataFolder: when given, the run's "data" folder is that folder (a local database).
    User(const QByteArray& connectIni, const QStringList& arguments, const QString& password,
         const QString& dataFolder = QString()) {
        if (!folder.isValid())
            qFatal("cannot create a temporary folder");
        if (!dataFolder.isEmpty() && !QFile::link(dataFolder, folder.filePath(QStringLiteral("data"))))
            qFatal("cannot link the data folder");
        test::writeFile(folder.filePath(QStringLiteral("connect.ini")), connectIni);
        // The same user as this test: the same engine settings and lock folder (inherited), as
        // two copies of the program started from one desktop would have. The password line is
        // written through at once: the other user's run must not wait for this one.
        if (!test::startProgram(process, QStringLiteral(REGISTER_DRIVER), arguments,
                                {.folder = folder.path(), .input = password.toUtf8() + "\n"}))
            qFatal("register_driver did not start and read its first line");
    }
    // Bounded: a user that hangs (a lock never released) fails the test.
    bool finish() {
        if (!process.waitForFinished(300000)) {
            process.kill();
            process.waitForFinished(10000);
            return false;
        }
        return true;
    }
    QStringList lines() {
        return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    }
};

// Every row whole and under its own key; the key trigger active; no key 0, no title twice.
void checkStored(const QString& database, const QMap<QString, QString>& expected, int rowCount) {
    const QStringList rows = test::storedRows(database);
    QCOMPARE(rows.size(), rowCount);
    QSet<QString> titles;
    QMap<QString, QString> stored;
    for (const QString& row : rows) {
        const QString key = row.section(QLatin1Char('#'), 0, 0);
        const QString columns = row.section(QLatin1Char('#'), 1);
        const QString title = columns.section(QLatin1Char('|'), 0, 0);
        QVERIFY2(key != QLatin1String("0"), qPrintable(row));
        QVERIFY2(!titles.contains(title), qPrintable(QStringLiteral("twice: ") + title));
        titles.insert(title);
        stored.insert(key, columns);
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(stored.value(it.key()), test::rowText(test::articleFor(it.value())));
    QCOMPARE(test::keyTriggerInactive(database), QStringLiteral("0"));
}

} // namespace

class TestConcurrentRegisters : public QObject {
    Q_OBJECT
  private slots:
    // One user replaces an article again and again while the other registers new ones: the
    // replace's switched-off key trigger must never reach the other's inserts, and the other's
    // inserts must never give the replaced article a new key.
    void twoUsersOnAServerDatabase() {
        const QString database = test::newServerDatabase(QStringLiteral("two-users"));
        if (database.isEmpty())
            QSKIP("no Firebird server was started for this run");
        const QString password = test::serverPassword();
        QMap<QString, QString> expected;
        for (const QString& title : {QStringLiteral("S-a"), QStringLiteral("S-b"), QStringLiteral("S-c")}) {
            test::writeArticle(database, test::articleFor(title));
        }
        QCOMPARE(test::queryColumn(database, QStringLiteral("SELECT KEY1 FROM LIST_TOROKU ORDER BY KEY1")),
                 (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
        expected.insert(QStringLiteral("1"), QStringLiteral("S-a"));
        expected.insert(QStringLiteral("3"), QStringLiteral("S-c"));

        const QByteArray ini = test::serverConnectIni(database);
        constexpr int kOperations = 25;
        User replacing(ini,
                       {QStringLiteral("replace"), QString::number(kOperations), QStringLiteral("R"),
                        QStringLiteral("2")},
                       password);
        User adding(ini, {QStringLiteral("new"), QString::number(kOperations), QStringLiteral("N")},
                    password);
        QVERIFY(replacing.finish());
        QVERIFY(adding.finish());
        const QString errors = QString::fromUtf8(replacing.process.readAllStandardError() +
                                                 adding.process.readAllStandardError());
        QVERIFY2(replacing.process.exitCode() == 0 && adding.process.exitCode() == 0, qPrintable(errors));
        int busy = 0;
        const QStringList replacingLines = replacing.lines();
        const QStringList addingLines = adding.lines();
        QCOMPARE(replacingLines.filter(QStringLiteral("replaced 2 ")).size(), kOperations);
        QCOMPARE(addingLines.filter(QStringLiteral("stored ")).size(), kOperations);
        expected.insert(test::expectedTitles({replacingLines, addingLines}, &busy));
        qInfo("busy refusals: %d", busy);
        QCOMPARE(expected.value(QStringLiteral("2")), QStringLiteral("R-%1").arg(kOperations - 1));
        checkStored(database, expected, 3 + kOperations);
    }

    // Two copies of the program on the same local database file, each registering, replacing
    // its own first article and listing: both keep working and nothing is lost.
    void twoCopiesOnALocalDatabase() {
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        const QString database = shared.filePath(QStringLiteral("data/DATA.FDB"));
        data::createDatabase(database, QStringLiteral("SYSDBA"), QString(), data::schemaScript());
        const QByteArray ini = test::kLocalConnectIni;
        const QString data = shared.filePath(QStringLiteral("data"));

        constexpr int kOperations = 12;
        User first(ini, {QStringLiteral("mixed"), QString::number(kOperations), QStringLiteral("A")},
                   QString(), data);
        User second(ini, {QStringLiteral("mixed"), QString::number(kOperations), QStringLiteral("B")},
                    QString(), data);
        QVERIFY(first.finish());
        QVERIFY(second.finish());
        const QString errors =
            QString::fromUtf8(first.process.readAllStandardError() + second.process.readAllStandardError());
        QVERIFY2(first.process.exitCode() == 0 && second.process.exitCode() == 0, qPrintable(errors));
        int busy = 0;
        const QStringList firstLines = first.lines();
        const QStringList secondLines = second.lines();
        QCOMPARE(firstLines.filter(QStringLiteral("stored ")).size(), kOperations);
        QCOMPARE(secondLines.filter(QStringLiteral("replaced ")).size(), kOperations / 3);
        const QMap<QString, QString> expected = test::expectedTitles({firstLines, secondLines}, &busy);
        qInfo("busy refusals: %d", busy);
        // Each copy's first article ends under its last replaced title.
        QVERIFY(expected.values().contains(QStringLiteral("A-%1r").arg(kOperations - 1)));
        QVERIFY(expected.values().contains(QStringLiteral("B-%1r").arg(kOperations - 1)));
        checkStored(database, expected, 2 * kOperations);
    }

    // Backups on demand, one after another, while another copy of the program registers and
    // replaces: the copy loses nothing, and every backup restores to a consistent set of whole
    // articles that copy had stored at some moment.
    void backupsWhileAnotherCopyRegisters() {
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        const QString database = shared.filePath(QStringLiteral("data/DATA.FDB"));
        data::createDatabase(database, QStringLiteral("SYSDBA"), QString(), data::schemaScript());
        constexpr int kOperations = 30;
        User registering(test::kLocalConnectIni,
                         {QStringLiteral("mixed"), QString::number(kOperations), QStringLiteral("C")},
                         QString(), shared.filePath(QStringLiteral("data")));
        int backups = 0;
        int duringRegisters = 0;
        QSet<QString> everStored;
        auto backUpAndCheck = [&]() -> QStringList {
            const bool running = registering.process.state() == QProcess::Running;
            const test::Finished tool = test::runProgram(QStringLiteral(BACKUP_TOOL), {database}, {}, 300000);
            if (!tool.ended)
                qFatal("casefolio-backup did not finish");
            const QString output = QString::fromUtf8(tool.out).trimmed();
            if (tool.exitCode != 0)
                qFatal("casefolio-backup failed: %s", tool.err.constData());
            const QString restored = shared.filePath(QStringLiteral("restored-%1.fdb").arg(++backups));
            data::restoreBackup(output, restored, QStringLiteral("SYSDBA"));
            duringRegisters += running ? 1 : 0;
            return test::storedRows(restored);
        };
        QList<QStringList> snapshots;
        while (registering.process.state() == QProcess::Running && backups < 200) {
            snapshots.append(backUpAndCheck());
            registering.process.waitForFinished(0);
        }
        QVERIFY(registering.process.state() == QProcess::NotRunning || registering.finish());
        QVERIFY2(registering.process.exitCode() == 0, registering.process.readAllStandardError().constData());
        const QStringList lines = registering.lines();
        int busy = 0;
        const QMap<QString, QString> expected = test::expectedTitles({lines}, &busy);
        checkStored(database, expected, kOperations);
        for (const QString& line : lines)
            if (line.startsWith(QLatin1String("stored ")) || line.startsWith(QLatin1String("replaced ")))
                everStored.insert(test::storedRow(line.section(QLatin1Char(' '), 1, 1).toInt(),
                                                  test::articleFor(line.section(QLatin1Char(' '), 2))));
        qInfo("backups taken while the other copy registered: %d", duringRegisters);
        QVERIFY(duringRegisters >= 1);
        for (const QStringList& rows : snapshots) {
            QSet<QString> keys;
            for (const QString& row : rows) {
                QVERIFY2(everStored.contains(row),
                         qPrintable(QStringLiteral("not a stored article: ") + row));
                keys.insert(row.section(QLatin1Char('#'), 0, 0));
            }
            QCOMPARE(keys.size(), rows.size());
        }
        // A backup after the last register holds every article as stored.
        QCOMPARE(backUpAndCheck(), test::storedRows(database));
    }
};

QTEST_GUILESS_MAIN(TestConcurrentRegisters)
#include "test_concurrent_registers.moc"
