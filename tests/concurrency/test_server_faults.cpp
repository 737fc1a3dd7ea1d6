// The database server stops in the middle of a list, a new article and a replace: one error
// box, nothing lost, and once the server is back the same program carries on.
//
// Stops the real server on loopback (the guard first, which would restart it, then the server)
// and starts it again as its own user, so it needs root and runs alone; only a server that the
// test script started (CASEFOLIO_TEST_SERVER_PID_FILE), never one that was running before.

#include "app/Project1.h"
#include "data/program/DM1.h"
#include "entry/MemoEdit.h"
#include "entry/toroku_kiji1.h"
#include "list/StringGrid.h"
#include "list/kiji_ichiran1.h"
#include "platform/core/Settings.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/EntryFormFill.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace casefolio;
using platform::MessageBox;

namespace {

bool serverListening() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(3050);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool listening = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return listening;
}

// The server this run's test script started: its guard writes the server's pid into this file,
// and a restart here gives the new guard the same file, so that the script stops the right one.
QString pidFile() {
    return qEnvironmentVariable("CASEFOLIO_TEST_SERVER_PID_FILE");
}

bool runs(pid_t pid, const QString& executable) {
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == executable;
}

// The guards started with the pid file (their command line names it).
QList<pid_t> guards() {
    QList<pid_t> pids;
    const QByteArray pidFileArgument = QByteArray("-pidfile") + '\0' + pidFile().toLocal8Bit() + '\0';
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
        if (!number || !runs(pid, QStringLiteral("/usr/sbin/fbguard")))
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(pidFileArgument))
            pids.append(pid);
    }
    return pids;
}

// The server named in the pid file, while it runs.
QList<pid_t> server() {
    QFile file(pidFile());
    bool number = false;
    const pid_t pid =
        file.open(QIODevice::ReadOnly) ? static_cast<pid_t>(file.readAll().trimmed().toInt(&number)) : 0;
    return number && runs(pid, QStringLiteral("/usr/sbin/firebird")) ? QList<pid_t>{pid} : QList<pid_t>{};
}

bool killAndWait(const QList<pid_t>& pids, const QString& executable) {
    for (pid_t pid : pids)
        ::kill(pid, SIGKILL);
    auto anyRuns = [&] {
        return std::any_of(pids.begin(), pids.end(), [&](pid_t pid) { return runs(pid, executable); });
    };
    for (int i = 0; i < 100 && anyRuns(); ++i)
        QThread::msleep(100);
    return !anyRuns();
}

// The guard first (it restarts a server that dies), then the server; waits until both are gone.
// Other Firebird servers on the machine are none of this test's business.
bool stopServer() {
    const QList<pid_t> guardPids = guards();
    const QList<pid_t> serverPids = server(); // read before the guard goes, as its restart rewrites it
    if (guardPids.isEmpty() || serverPids.isEmpty())
        return false;
    return killAndWait(guardPids, QStringLiteral("/usr/sbin/fbguard")) &&
           killAndWait(serverPids, QStringLiteral("/usr/sbin/firebird"));
}

bool startServer() {
    // A clean environment: this process points the client library at an engine setup of its
    // own (FIREBIRD, FIREBIRD_LOCK), which the server must not take over.
    const test::Finished guard = test::runProgram(
        QStringLiteral("runuser"),
        {QStringLiteral("-u"), QStringLiteral("firebird"), QStringLiteral("--"),
         QStringLiteral("/usr/sbin/fbguard"), QStringLiteral("-daemon"), QStringLiteral("-forever"),
         QStringLiteral("-pidfile"), pidFile()},
        {.environment = {QStringLiteral("PATH=/usr/sbin:/usr/bin:/sbin:/bin")}, .bareEnvironment = true},
        30000);
    if (!guard.succeeded())
        return false;
    for (int i = 0; i < 100; ++i) {
        if (serverListening())
            return true;
        QThread::msleep(200);
    }
    return false;
}

} // namespace

class TestServerFaults : public QObject {
    Q_OBJECT

    QString m_password;
    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_database;
    std::unique_ptr<app::Components> m_components;

    // The test database's slow statements: while TEST_ARMED is above zero, the next delete or
    // insert (as chosen) disarms it, counts itself in TEST_INSIDE and then keeps the server
    // busy for long enough to be stopped under it. Sequences are outside transactions, so the
    // test sees the count at once.
    void addSlowTrigger(const QString& event) {
        test::execute(m_database, QStringLiteral("CREATE SEQUENCE TEST_ARMED"));
        test::execute(m_database, QStringLiteral("CREATE SEQUENCE TEST_INSIDE"));
        test::execute(
            m_database,
            QStringLiteral("CREATE TRIGGER TEST_SLOW FOR LIST_TOROKU BEFORE %1 POSITION 10 AS "
                           "DECLARE n BIGINT; DECLARE t TIMESTAMP; BEGIN "
                           "IF (GEN_ID(TEST_ARMED, 0) > 0) THEN BEGIN "
                           "n = GEN_ID(TEST_ARMED, -1); n = GEN_ID(TEST_INSIDE, 1); "
                           "t = CAST('NOW' AS TIMESTAMP); "
                           "WHILE (DATEDIFF(MILLISECOND FROM t TO CAST('NOW' AS TIMESTAMP)) < 30000) "
                           "DO n = n + 1; END END")
                .arg(event));
        test::execute(m_database, QStringLiteral("ALTER SEQUENCE TEST_ARMED RESTART WITH 1"));
    }

    QStringList gridTitles() {
        const list::TStringGrid& grid = *list::kiji_ichiran->SGrid1;
        QStringList titles;
        for (int row = 2; row < grid.RowCount() && !grid.Cells(0, row).isEmpty(); ++row)
            titles.append(grid.Cells(3, row));
        return titles;
    }

  private slots:
    void init() {
        m_password = test::serverPassword();
        if (m_password.isEmpty())
            QSKIP("no Firebird server was started for this run");
        if (::geteuid() != 0)
            QSKIP("stopping and starting the server needs root");
        if (pidFile().isEmpty())
            QSKIP("the server was running before this run, which leaves it alone");
        if (!serverListening()) {
            // Not up at this moment (its guard may be restarting it): wait a little, else start it.
            for (int i = 0; i < 25 && !serverListening(); ++i)
                QThread::msleep(200);
            if (!serverListening())
                QVERIFY(startServer());
        }
        m_database =
            test::newServerDatabase(QStringLiteral("faults-") + QString::fromLatin1(QTest::currentDataTag()));
        for (const QString& title : {QStringLiteral("S-a"), QStringLiteral("S-b"), QStringLiteral("S-c")}) {
            test::writeArticle(m_database, test::articleFor(title));
        }

        // The program as started from a folder whose connect.ini names the server database.
        m_folder = std::make_unique<QTemporaryDir>();
        QVERIFY(m_folder->isValid());
        test::writeFile(m_folder->filePath(QStringLiteral("connect.ini")),
                        test::serverConnectIni(m_database));
        QVERIFY(QDir::setCurrent(m_folder->path()));
        platform::Settings::setPassword(m_password);
        MessageBox::setTestMode(true);
        m_components = app::createComponents();
        QCOMPARE(MessageBox::takeShown().size(), 0);
    }

    void cleanup() {
        m_components.reset();
        MessageBox::takeShown();
        if (!m_password.isEmpty() && !pidFile().isEmpty() && !serverListening())
            startServer();
        QDir::setCurrent(QDir::tempPath());
        m_folder.reset();
    }

    void serverStopsMidOperation_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("list") << QStringLiteral("list");
        QTest::newRow("new article") << QStringLiteral("new");
        QTest::newRow("replace") << QStringLiteral("replace");
    }

    void serverStopsMidOperation() {
        QFETCH(QString, operation);
        entry::Ttoroku_kiji& form = *entry::toroku_kiji;
        const QStringList seeded{test::storedRow(1, test::articleFor(QStringLiteral("S-a"))),
                                 test::storedRow(2, test::articleFor(QStringLiteral("S-b"))),
                                 test::storedRow(3, test::articleFor(QStringLiteral("S-c")))};
        const data::ArticleTexts changed = test::articleFor(QStringLiteral("T-changed"));

        // Into the middle of the operation: the list finds its connection open on a server that
        // is gone; the register's statement is running on the server when it goes.
        std::thread stopper;
        std::atomic<bool> stopped{false};
        if (operation == QLatin1String("list")) {
            data::DM->IBDatabase1->setConnected(true);
            QVERIFY(stopServer());
            stopped = true;
        } else {
            addSlowTrigger(operation == QLatin1String("new") ? QStringLiteral("INSERT")
                                                             : QStringLiteral("DELETE"));
            const QString database = m_database;
            stopper = std::thread([&stopped, database] {
                for (int i = 0; i < 300; ++i) {
                    QStringList inside;
                    try {
                        inside = test::queryColumn(
                            database, QStringLiteral("SELECT GEN_ID(TEST_INSIDE, 0) FROM RDB$DATABASE"));
                    } catch (...) {
                        return;
                    }
                    if (inside == QStringList{QStringLiteral("1")}) {
                        stopped = stopServer();
                        return;
                    }
                    QThread::msleep(50);
                }
            });
            if (operation == QLatin1String("new")) {
                form.PrepareNewArticle(QStringLiteral("2026/12/15"));
            } else {
                data::ArticleTexts loaded = test::articleFor(QStringLiteral("S-b"));
                loaded.KEY1 = QStringLiteral("2");
                form.ShowArticleForEdit(loaded);
            }
            test::fillEntryForm(*entry::toroku_kiji, changed);
        }

        auto run = [&] {
            if (operation == QLatin1String("list"))
                platform::runHandler([] { list::kiji_ichiran->OpenWithAllArticles(); });
            else
                platform::runHandler([&] { form.Button3Click(); });
        };
        run();
        if (stopper.joinable())
            stopper.join();
        QVERIFY(stopped);

        // Exactly one error box, and the form still holds what the user typed.
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).kind, MessageBox::Shown::Kind::Error);
        QVERIFY(!shown.at(0).text.isEmpty());
        qInfo("error box: %s", qPrintable(shown.at(0).text));
        QVERIFY(!data::DM->IBDatabase1->Connected());
        if (operation != QLatin1String("list")) {
            QCOMPARE(form.Edit1->text(), changed.TAITORU);
            QCOMPARE(form.Label7->text(),
                     operation == QLatin1String("new") ? QStringLiteral("---") : QStringLiteral("2"));
        }

        // The server back: nothing was lost, and the same program carries on.
        QVERIFY(startServer());
        if (operation != QLatin1String("list"))
            test::execute(m_database, QStringLiteral("ALTER SEQUENCE TEST_ARMED RESTART WITH 0"));
        QCOMPARE(test::storedRows(m_database), seeded);

        run();
        QStringList expected = seeded;
        if (operation == QLatin1String("list")) {
            QCOMPARE(MessageBox::takeShownTexts(), QStringList());
            QCOMPARE(gridTitles(),
                     (QStringList{QStringLiteral("S-a"), QStringLiteral("S-b"), QStringLiteral("S-c")}));
            // And a new article after it.
            form.PrepareNewArticle(QStringLiteral("2026/12/15"));
            test::fillEntryForm(*entry::toroku_kiji, changed);
            platform::runHandler([&] { form.Button3Click(); });
        }
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        const QStringList rows = test::storedRows(m_database);
        if (operation == QLatin1String("replace")) {
            expected[1] = test::storedRow(2, test::articleFor(changed.TAITORU));
            QCOMPARE(rows, expected);
        } else {
            // A new key from the trigger: the failed insert may or may not have used one up.
            QCOMPARE(rows.size(), 4);
            QCOMPARE(rows.mid(0, 3), expected);
            const int key = rows.at(3).section(QLatin1Char('#'), 0, 0).toInt();
            QVERIFY2(key > 3, qPrintable(rows.at(3)));
            QCOMPARE(rows.at(3).section(QLatin1Char('#'), 1),
                     test::rowText(test::articleFor(changed.TAITORU)));
        }
        QCOMPARE(test::keyTriggerInactive(m_database), QStringLiteral("0"));
    }
};

QTEST_MAIN(TestServerFaults)
#include "test_server_faults.moc"
