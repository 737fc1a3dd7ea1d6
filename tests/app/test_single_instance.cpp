// One window per user and database, with real program starts: a second start on the same
// database brings the running window to the front and ends; a start on another database, or
// one asked for a window of its own, runs beside it.

#include "app/Project1.h"
#include "app/SingleInstance.h"
#include "app/main1.h"
#include "support/ApplicationInFolder.h"
#include "support/ProgramProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace casefolio;
using app::SingleInstance;

namespace {

// The real program, started in a folder; ended (by its own process id) when the test ends.
class Program {
  public:
    Program(const QString& folder, const QStringList& arguments) {
        m_started = test::startProgram(m_process, QStringLiteral(CASEFOLIO_PROGRAM), arguments,
                                       {.folder = folder, .channels = QProcess::ForwardedChannels});
    }
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    QProcess& process() { return m_process; }
    bool started() const { return m_started; }

  private:
    QProcess m_process;
    bool m_started = false;
};

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir m_dir;
    QString m_database;
    test::ApplicationInFolder m_application;
    SingleInstance m_instance;
    int m_handOvers = 0;

    QString dataFolderFile(const QString& name) const {
        return m_dir.filePath(QStringLiteral("data/") + name);
    }

  private slots:
    void initTestCase() {
        m_database = test::prepareLocalFolder(m_dir.path());
        m_application.start(m_dir.path());
        // This test process is the running program on the folder's database.
        QVERIFY(m_instance.claim(m_database, [this] {
            ++m_handOvers;
            app::bringToFront(app::Form1);
        }));
        app::Form1->show();
    }
    void cleanupTestCase() { m_application.stop(); }

    // The second start hands over and ends with success; the minimized main menu is restored.
    void secondStartBringsTheRunningWindowToTheFront() {
        app::Form1->showMinimized();
        QVERIFY(app::Form1->windowState() & Qt::WindowMinimized);
        const int before = m_handOvers;

        Program second(m_dir.path(), {});
        QVERIFY(second.started());
        QTRY_VERIFY_WITH_TIMEOUT(second.process().state() == QProcess::NotRunning, 60000);
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QCOMPARE(m_handOvers, before + 1);
        QVERIFY(!(app::Form1->windowState() & Qt::WindowMinimized));
        QVERIFY(app::Form1->isVisible());
    }

    // The same file named by another spelling of its path is the same database.
    void theNameFollowsTheFileNotItsSpelling() {
        const QString other = m_dir.path() + QStringLiteral("/./data/../data/DATA.FDB");
        QCOMPARE(SingleInstance::serverName(other), SingleInstance::serverName(m_database));
        QVERIFY(SingleInstance::serverName(dataFolderFile(QStringLiteral("OTHER.FDB"))) !=
                SingleInstance::serverName(m_database));
    }

    // A start on another database claims a name of its own (it answers there itself), and one
    // asked for a window of its own runs beside this one; neither comes here.
    void otherDatabasesAndNewInstancesRunBeside() {
        QTemporaryDir otherDir;
        const QString otherDatabase = test::prepareLocalFolder(otherDir.path());
        const int before = m_handOvers;

        Program other(otherDir.path(), {});
        QVERIFY(other.started());
        QTRY_VERIFY_WITH_TIMEOUT(
            SingleInstance::handOver(otherDatabase, 1000) == SingleInstance::HandOver::Done, 60000);
        QCOMPARE(other.process().state(), QProcess::Running);

        // A window of its own on this database: it neither hands over nor takes the name, so a
        // start after it still comes here.
        Program own(m_dir.path(), {QStringLiteral("--new-instance")});
        QVERIFY(own.started());
        Program third(m_dir.path(), {});
        QVERIFY(third.started());
        QTRY_VERIFY_WITH_TIMEOUT(third.process().state() == QProcess::NotRunning, 60000);
        QCOMPARE(third.process().exitCode(), 0);
        QCOMPARE(m_handOvers, before + 1);
        QCOMPARE(own.process().state(), QProcess::Running);
        QCOMPARE(other.process().state(), QProcess::Running);
    }

    // A socket file left by a program that crashed does not stop the next start.
    void aNameLeftBehindIsTakenOver() {
        QTemporaryDir dir;
        const QString database = dir.filePath(QStringLiteral("LEFT.FDB"));
        // A socket file nobody listens on any more, as a killed program leaves it.
        const QByteArray path = QFile::encodeName(SingleInstance::serverName(database));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        QVERIFY(fd >= 0 && static_cast<size_t>(path.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, path.constData(), static_cast<size_t>(path.size()));
        QVERIFY(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0);
        ::close(fd);
        QVERIFY(QFileInfo::exists(QFile::decodeName(path)));
        QCOMPARE(SingleInstance::handOver(database), SingleInstance::HandOver::NobodyThere);

        SingleInstance later;
        QVERIFY(later.claim(database, [] {}));
        // Listening now (this thread cannot answer itself, but the call is taken).
        QLocalSocket socket;
        socket.connectToServer(SingleInstance::serverName(database));
        QVERIFY(socket.waitForConnected(30000));
    }
};

QTEST_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
