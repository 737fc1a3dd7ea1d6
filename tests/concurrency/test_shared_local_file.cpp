// Several programs on one local database file, each with a home of its own: every program that
// opens the file shares one lock space with the others (the folder beside the database), or is
// refused before it touches the file. Two copies with different homes register, replace and
// delete side by side (register_driver), as one user with two homes and as two users sharing
// the folder through a group; nothing confirmed may be missing and Firebird's validation must
// be clean after a sweep, also with root beside an ordinary user.

#include "data/articles/Schema.h"
#include "data/engine/EngineEnvironment.h"
#include "data/program/DM1.h"
#include "support/ArticleSamples.h"
#include "support/DriverOutput.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace casefolio;

namespace {

// A user is a name, or "uid:N" for a user id with no account (member of the group nogroup
// only), so that two ordinary users can share a group without accounts being made.
uid_t userId(const char* user) {
    if (!user)
        return static_cast<uid_t>(-1);
    if (std::strncmp(user, "uid:", 4) == 0)
        return static_cast<uid_t>(std::atoi(user + 4));
    const struct passwd* pw = ::getpwnam(user);
    return pw ? pw->pw_uid : static_cast<uid_t>(-1);
}

bool changeOwner(const QString& path, const char* user, const char* groupName) {
    const struct group* gr = groupName ? ::getgrnam(groupName) : nullptr;
    return ::chown(QFile::encodeName(path).constData(), userId(user),
                   gr ? gr->gr_gid : static_cast<gid_t>(-1)) == 0;
}

// One program run: a folder of its own with connect.ini for the local database and a link to
// the shared data folder, and a home of its own; as this test's user, or as `user`.
struct Run {
    QTemporaryDir folder;
    QTemporaryDir home;
    QProcess process;

    // extraEnv: "NAME=value" settings for the run (a HOME there replaces the run's own).
    Run(const QString& dataFolder, const QStringList& arguments, const char* user = nullptr,
        const QStringList& extraEnv = {}) {
        if (!folder.isValid() || !home.isValid())
            qFatal("cannot create a temporary folder");
        if (!QFile::link(dataFolder, folder.filePath(QStringLiteral("data"))))
            qFatal("cannot link the data folder");
        test::writeFile(folder.filePath(QStringLiteral("connect.ini")), test::kLocalConnectIni);
        // No server password; a shared run waits for a second line, which the test writes.
        const test::ProcessSetup setup{.folder = folder.path(),
                                       .home = home.path(),
                                       .environment = QStringList{QStringLiteral("FIREBIRD"),
                                                                  QStringLiteral("FIREBIRD_LOCK"),
                                                                  QStringLiteral("XDG_RUNTIME_DIR")} +
                                                      extraEnv,
                                       .input = "\n",
                                       .keepInputOpen = arguments.value(0) == QLatin1String("shared")};
        QString program = QStringLiteral(REGISTER_DRIVER);
        QStringList programArguments = arguments;
        if (user) {
            if (!changeOwner(folder.path(), user, nullptr) || !changeOwner(home.path(), user, nullptr))
                qFatal("cannot hand the folders to %s", user);
            const QStringList asUser =
                std::strncmp(user, "uid:", 4) == 0
                    ? QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(userId(user)),
                                  QStringLiteral("--regid=%1").arg(::getgrnam("nogroup")->gr_gid),
                                  QStringLiteral("--clear-groups"), QStringLiteral("--")}
                    : QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QLatin1String(user),
                                  QStringLiteral("--")};
            program = asUser.first();
            programArguments = asUser.mid(1) +
                               QStringList{QStringLiteral("env"), QStringLiteral("HOME=") + home.path()} +
                               extraEnv + QStringList{QStringLiteral(REGISTER_DRIVER)} + arguments;
        }
        if (!test::startProgram(process, program, programArguments, setup))
            qFatal("register_driver did not start");
    }
    // Waits until the program reported the line; what it wrote is kept for lines().
    bool waitForLine(const QByteArray& line) { return test::waitForLine(process, output, line, 120000); }
    QByteArray output;
    bool finish() {
        if (process.state() != QProcess::NotRunning && !process.waitForFinished(300000)) {
            process.kill();
            process.waitForFinished(10000);
            return false;
        }
        return process.exitStatus() == QProcess::NormalExit;
    }
    QStringList lines() {
        output += process.readAllStandardOutput();
        return QString::fromUtf8(output).split(QLatin1Char('\n'));
    }
};

// gfix with the lock folder the programs used; its output, or a note that it failed.
QString gfix(const QString& database, const QStringList& arguments) {
    return test::gfix(database, arguments,
                      {QStringLiteral("FIREBIRD_LOCK=") + data::lockFolderBeside(database)})
        .value_or(
            QStringLiteral("gfix %1 did not finish with exit code 0").arg(arguments.join(QLatin1Char(' '))));
}

// The engine's lock files ("fb_lock_...") mapped by a process or its children (runuser runs
// the program as a child), by their folder's real path and name.
QSet<QString> mappedLockFiles(qint64 pid) {
    if (pid <= 0)
        return {}; // not running
    QList<qint64> pids{pid};
    const QStringList all = QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs);
    for (qsizetype i = 0; i < pids.size(); ++i)
        for (const QString& other : all) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(other));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromLatin1(stat.readAll());
            // pid (name) state ppid ...: the name may hold spaces, so count from the last ')'.
            const QStringList fields =
                text.mid(text.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
            if (fields.value(1).toLongLong() == pids.at(i))
                pids.append(other.toLongLong());
        }
    QSet<QString> files;
    for (const qint64 p : pids) {
        QFile maps(QStringLiteral("/proc/%1/maps").arg(p));
        if (!maps.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const qsizetype at = line.indexOf('/');
            if (at < 0 || !line.contains("/fb_lock_"))
                continue;
            QString path = QString::fromLocal8Bit(line.mid(at)).trimmed();
            path.remove(QStringLiteral(" (deleted)"));
            const QFileInfo file(path);
            files.insert(QFileInfo(file.absolutePath()).canonicalFilePath() + QLatin1Char('/') +
                         file.fileName());
        }
    }
    return files;
}

constexpr const char* kRefused = "別のロック用フォルダを使う他のプログラムが開いています";

} // namespace

class TestSharedLocalFile : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_shared;
    QString m_data;
    QString m_database;

    void newDatabase(bool groupShared) {
        m_shared = std::make_unique<QTemporaryDir>();
        QVERIFY(m_shared->isValid());
        m_data = m_shared->filePath(QStringLiteral("data"));
        m_database = m_data + QStringLiteral("/DATA.FDB");
        data::createDatabase(m_database, QStringLiteral("SYSDBA"), QString(), data::schemaScript());
        if (groupShared) {
            // The way to share a database folder with a group: the folder and the file belong
            // to the group, which may write them; new files in the folder take its group.
            QVERIFY(QFile::setPermissions(
                m_shared->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
            QVERIFY(changeOwner(m_data, nullptr, "nogroup"));
            QVERIFY(changeOwner(m_database, nullptr, "nogroup"));
            QVERIFY(::chmod(QFile::encodeName(m_data).constData(), 02770) == 0);
            QVERIFY(::chmod(QFile::encodeName(m_database).constData(), 0660) == 0);
        }
    }

  private slots:
    void sideBySide_data() {
        QTest::addColumn<QString>("firstUser"); // empty: this test's user
        QTest::addColumn<QString>("secondUser");
        QTest::newRow("two homes") << QString() << QString();
        QTest::newRow("two users through a group") << QStringLiteral("uid:65533") << QStringLiteral("nobody");
        // The engine run by root hands its shared files to its own system user; the group named
        // in the lock folder's access lists still reaches them.
        QTest::newRow("root and a user through a group") << QString() << QStringLiteral("nobody");
        QTest::newRow("a user through a group and root") << QStringLiteral("nobody") << QString();
    }

    // Both keep working, every confirmed article is there, nothing deleted is back, and the
    // file validates clean after a sweep. Each program reaches the data folder through a link in
    // its own folder, which the other user cannot enter.
    void sideBySide() {
        QFETCH(QString, firstUser);
        QFETCH(QString, secondUser);
        const bool asUsers = !firstUser.isEmpty() || !secondUser.isEmpty();
        if (asUsers &&
            (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty() ||
             QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() || !::getpwnam("nobody") ||
             !::getgrnam("nogroup")))
            QSKIP("needs root, runuser, setpriv, the user nobody and the group nogroup");
        newDatabase(asUsers);
        const int operations = 16;
        const QByteArray user1 = firstUser.toUtf8();
        const QByteArray user2 = secondUser.toUtf8();
        Run first(m_data, {QStringLiteral("shared"), QString::number(operations), QStringLiteral("A")},
                  firstUser.isEmpty() ? nullptr : user1.constData());
        QVERIFY2(first.waitForLine("attached"), first.process.readAllStandardError().constData());
        Run second(m_data, {QStringLiteral("shared"), QString::number(operations), QStringLiteral("B")},
                   secondUser.isEmpty() ? nullptr : user2.constData());
        // Both attached at once, each waiting: the lock files that the engine of each maps, seen
        // in its memory map. One lock space is one lock file for the database.
        QVERIFY2(second.waitForLine("attached"), second.process.readAllStandardError().constData());
        const QSet<QString> firstLockFiles = mappedLockFiles(first.process.processId());
        QCOMPARE(firstLockFiles.size(), 1);
        QCOMPARE(mappedLockFiles(second.process.processId()), firstLockFiles);
        first.process.closeWriteChannel();
        second.process.closeWriteChannel();
        QVERIFY(first.finish());
        QVERIFY(second.finish());
        const QString errors =
            QString::fromUtf8(first.process.readAllStandardError() + second.process.readAllStandardError());
        QVERIFY2(first.process.exitCode() == 0 && second.process.exitCode() == 0, qPrintable(errors));
        const QList<QStringList> outputs{first.lines(), second.lines()};
        for (const QStringList& lines : outputs)
            QCOMPARE(lines.filter(QStringLiteral("deleted ")).size(), operations / 4);
        const QMap<QString, QString> expected = test::expectedTitles(outputs);

        QMap<QString, QString> stored;
        for (const QString& row : test::storedRows(m_database))
            stored.insert(row.section(QLatin1Char('#'), 0, 0),
                          row.section(QLatin1Char('#'), 1).section(QLatin1Char('|'), 0, 0));
        QCOMPARE(stored, expected);
        QCOMPARE(stored.size(), 2 * (operations - operations / 4));

        QCOMPARE(gfix(m_database, {QStringLiteral("-sweep")}), QString());
        QCOMPARE(gfix(m_database, {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-n")}),
                 QString());
    }

    // A home folder the user cannot write: the engine's files go to the runtime folder, else
    // to the temporary folder; with neither, the program names in Japanese the folders it
    // needs, and stores nothing.
    void unwritableHome_data() {
        QTest::addColumn<bool>("runtimeWritable");
        QTest::addColumn<bool>("tempWritable");
        QTest::addColumn<QString>("used"); // below the folder: where the engine's files went
        QTest::newRow("runtime folder") << true << true << QStringLiteral("runtime/casefolio/firebird");
        QTest::newRow("temporary folder") << false << true << QStringLiteral("tmp/casefolio-%1/firebird");
        QTest::newRow("none") << false << false << QString();
    }
    void unwritableHome() {
        QFETCH(bool, runtimeWritable);
        QFETCH(bool, tempWritable);
        QFETCH(QString, used);
        const struct passwd* nobody = ::getpwnam("nobody");
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty() ||
            !nobody)
            QSKIP("needs root, runuser and the user nobody (root may write any folder)");
        newDatabase(false);
        QVERIFY(QFile::setPermissions(
            m_shared->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                  QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        QVERIFY(changeOwner(m_data, "nobody", nullptr));
        QVERIFY(changeOwner(m_database, "nobody", nullptr));
        // Folders this test owns, readable by everyone: the home, and the runtime and temporary
        // folders, each handed to the user when it may write there.
        QTemporaryDir places;
        QVERIFY(places.isValid());
        QVERIFY(::chmod(QFile::encodeName(places.path()).constData(), 0755) == 0);
        for (const char* name : {"home", "runtime", "tmp"}) {
            const QString path = places.filePath(QLatin1String(name));
            QVERIFY(QDir().mkpath(path));
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
        }
        if (runtimeWritable) {
            QVERIFY(changeOwner(places.filePath(QStringLiteral("runtime")), "nobody", nullptr));
            QVERIFY(::chmod(QFile::encodeName(places.filePath(QStringLiteral("runtime"))).constData(),
                            0700) == 0);
        }
        if (tempWritable)
            QVERIFY(changeOwner(places.filePath(QStringLiteral("tmp")), "nobody", nullptr));
        QStringList env{QStringLiteral("HOME=") + places.filePath(QStringLiteral("home")),
                        QStringLiteral("TMPDIR=") + places.filePath(QStringLiteral("tmp"))};
        if (runtimeWritable)
            env.append(QStringLiteral("XDG_RUNTIME_DIR=") + places.filePath(QStringLiteral("runtime")));

        Run run(m_data, {QStringLiteral("new"), QStringLiteral("1"), QStringLiteral("H")}, "nobody", env);
        QVERIFY(run.finish());
        const QString errors = QString::fromUtf8(run.process.readAllStandardError());
        if (used.isEmpty()) {
            QCOMPARE(run.process.exitCode(), 3);
            QVERIFY2(errors.contains(QStringLiteral("データベースエンジンの作業用フォルダを作れません")) &&
                         errors.contains(places.filePath(QStringLiteral("home/.cache/casefolio"))),
                     qPrintable(errors));
            QCOMPARE(test::queryColumn(m_database, QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU")),
                     QStringList{QStringLiteral("0")});
        } else {
            QVERIFY2(run.process.exitCode() == 0, qPrintable(errors));
            QVERIFY(QFileInfo(places.filePath(used.contains(QLatin1String("%1")) ? used.arg(nobody->pw_uid)
                                                                                 : used) +
                              QStringLiteral("/firebird.conf"))
                        .isFile());
            QCOMPARE(test::queryColumn(m_database, QStringLiteral("SELECT TAITORU FROM LIST_TOROKU")),
                     QStringList{QStringLiteral("H-0")});
        }
    }

    // A program whose lock folder differs from the one of a program that has the file open is
    // refused with the message, and stores nothing; once the other has closed the file, it works.
    void anotherLockSpaceIsRefused() {
        newDatabase(false);
        const QString before =
            test::queryColumn(m_database, QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU")).join(QString());
        // This test's own program holds the file open, with the lock folder of this process
        // (not the one beside the database).
        QVERIFY(data::engineLockFolder() != data::lockFolderBeside(m_database));
        std::unique_ptr<data::TDM> holder = test::makeDataModule(m_database);
        holder->IBDatabase1->setConnected(true);
        {
            Run refused(m_data, {QStringLiteral("new"), QStringLiteral("1"), QStringLiteral("X")});
            QVERIFY(refused.finish());
            const QString errors = QString::fromUtf8(refused.process.readAllStandardError());
            QCOMPARE(refused.process.exitCode(), 3);
            QVERIFY2(errors.contains(QString::fromUtf8(kRefused)), qPrintable(errors));
        }
        QCOMPARE(
            test::queryColumn(m_database, QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU")).join(QString()),
            before);
        // The refusal lasts only while the other program has the file open.
        holder->IBDatabase1->setConnected(false);
        Run running(m_data, {QStringLiteral("new"), QStringLiteral("1"), QStringLiteral("Y")});
        QVERIFY(running.finish());
        QVERIFY2(running.process.exitCode() == 0, running.process.readAllStandardError().constData());
        QCOMPARE(test::queryColumn(m_database, QStringLiteral("SELECT TAITORU FROM LIST_TOROKU")),
                 QStringList{QStringLiteral("Y-0")});
    }
};

QTEST_GUILESS_MAIN(TestSharedLocalFile)
#include "test_shared_local_file.moc"
