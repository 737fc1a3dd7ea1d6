// A program killed while the engine in it held the mutex of one of the engine's shared files
// (in the database's lock folder) leaves that mutex held: the engine's mutexes do not outlive
// their holder, and as long as another process keeps the file in use the engine never starts
// it afresh. A program that opens the database then must not freeze: it says why it does not
// open it, and once the other users are gone it works again.
//
// And a program that had those files in use itself still ends when asked.
//
// The killed holder is made exactly: a process of this test maps the engine's trace settings
// file beside a live program, takes the file's header mutex as the engine does, and is killed.
// The test process itself never loads the engine (it would be a user of the files too).

#include "data/engine/EngineEnvironment.h"
#include "support/ProgramProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace casefolio;

namespace {

constexpr int kBoundMs = 60000;

// A program of the test (register_driver) in the folder; the password line is empty, and a
// shared run waits for a second line that never comes.
bool startDriver(QProcess& process, const QString& folder, const QStringList& arguments) {
    return test::startProgram(process, QStringLiteral(REGISTER_DRIVER), arguments,
                              {.folder = folder, .input = "\n", .keepInputOpen = true});
}

// Takes the header mutex of the engine file in a child process, which is then killed.
bool leaveMutexHeldByKilledProcess(const QString& file) {
    int ready[2];
    if (::pipe(ready) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDWR);
        void* map = fd < 0 ? MAP_FAILED : ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED)
            ::_exit(1);
        // The engine's header: its mutex at byte 16.
        ::pthread_mutex_lock(reinterpret_cast<pthread_mutex_t*>(static_cast<char*>(map) + 16));
        [[maybe_unused]] const ssize_t written = ::write(ready[1], "x", 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    pollfd wait{ready[0], POLLIN, 0};
    char byte = 0;
    const bool held = ::poll(&wait, 1, kBoundMs) == 1 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return held;
}

} // namespace

class TestEngineFilesHeld : public QObject {
    Q_OBJECT

  private slots:
    void refusedWhileHeldThenWorksAgain() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString database = test::prepareLocalFolder(dir.path());

        // A program that has the database open and keeps it so.
        QProcess peer;
        QVERIFY(startDriver(peer, dir.path(),
                            {QStringLiteral("shared"), QStringLiteral("1"), QStringLiteral("PEER")}));
        QByteArray peerOut;
        QVERIFY2(test::waitForLine(peer, peerOut, "attached", kBoundMs),
                 peer.readAllStandardError().constData());

        const QString trace = QDir(data::lockFolderBeside(database)).filePath(QStringLiteral("fb12_trace"));
        QVERIFY2(QFile::exists(trace), qPrintable(trace));
        QVERIFY(leaveMutexHeldByKilledProcess(trace));

        // Another program: it says why instead of freezing.
        QProcess refused;
        QVERIFY(startDriver(refused, dir.path(),
                            {QStringLiteral("new"), QStringLiteral("1"), QStringLiteral("T")}));
        const bool ended = refused.waitForFinished(kBoundMs);
        if (!ended) {
            refused.kill();
            refused.waitForFinished(kBoundMs);
        }
        const QString error = QString::fromUtf8(refused.readAllStandardError());
        peer.kill(); // its engine waits for the held mutex too
        peer.waitForFinished(kBoundMs);
        QVERIFY2(ended, "the program froze on the held engine file");
        QCOMPARE(refused.exitCode(), 3);
        QVERIFY2(error.contains(QStringLiteral("途中で強制終了されたプログラム")) &&
                     error.contains(QDir::toNativeSeparators(trace)),
                 qPrintable(error));

        // Nobody uses the files any more (once the kernel has let go of the killed peer's): the
        // engine starts them afresh.
        QVERIFY(test::waitUntilEngineFilesFree(data::lockFolderBeside(database)));
        QProcess after;
        QVERIFY(startDriver(after, dir.path(),
                            {QStringLiteral("new"), QStringLiteral("1"), QStringLiteral("A")}));
        QVERIFY(after.waitForFinished(kBoundMs));
        QVERIFY2(after.exitCode() == 0, after.readAllStandardError().constData());
        QVERIFY(after.readAllStandardOutput().contains("\nstored "));
    }

    // The program had the file in use when the other one was killed: asked to end, it ends.
    void programEndsWhileHeld() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString database = test::prepareLocalFolder(dir.path());
        QProcess program;
        // The list opened and closed: the engine has its files in use.
        QVERIFY(test::startProgram(program, QStringLiteral(SIGNAL_DRIVER), {QStringLiteral("idle")},
                                   {.folder = dir.path(), .home = test::homeWithoutEndBackup(dir.path())}));
        QByteArray out;
        QVERIFY2(test::waitForLine(program, out, "up idle", kBoundMs),
                 program.readAllStandardError().constData());

        const QString trace = QDir(data::lockFolderBeside(database)).filePath(QStringLiteral("fb12_trace"));
        QVERIFY2(QFile::exists(trace), qPrintable(trace));
        QVERIFY(leaveMutexHeldByKilledProcess(trace));

        QCOMPARE(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
        const bool ended = program.waitForFinished(kBoundMs);
        if (!ended) {
            program.kill();
            program.waitForFinished(kBoundMs);
        }
        QVERIFY2(ended, "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestEngineFilesHeld)

#include "test_engine_files_held.moc"
