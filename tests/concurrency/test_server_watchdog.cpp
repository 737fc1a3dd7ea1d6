// The office server's watchdog (packaging/casefolio-server-watchdog), on Firebird servers of the
// test's own: each is run by its guard as Debian's unit runs firebird3.0 (fbguard -daemon
// -forever with a pid file), as the server's user, on a free loopback port, with a configuration,
// security database (SYSDBA with a password of this run), lock folder and pid file of its own.
// The shared server on 127.0.0.1:3050 is never touched. Needs root; skipped otherwise.
//
// Firebird 3.0.11 closes its listening socket when it refuses an nbackup service request, which
// any login may send: a member's request takes the server off the network while it still runs.
// The watchdog, with its shipped settings, brings it back within its bound (30 seconds from the
// fault) with every article intact; and it never restarts a healthy server, however busy.

#include "data/program/DM1.h"
#include "data/articles/ArticleStore.h"
#include "data/articles/OfficeUsers.h"
#include "data/articles/Schema.h"
#include "data/firebird/FbHandles.h"
#include "data/firebird/QuerySession.h"
#include "support/ArticleSamples.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <ibase.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace casefolio;
using namespace Firebird;

namespace {

const QString kWatchdog = QStringLiteral(SERVER_WATCHDOG);

// The watchdog's own settings, which the test leaves as shipped: a check every 3 seconds, a
// restart after 4 refusals in a row. The bound it keeps, stated in its manual page: the server
// takes connections again within 30 seconds of the fault.
constexpr int kCheckSeconds = 3;
constexpr int kRefusalsInARow = 4;
constexpr int kBoundMs = 30000;

// Waits, checking every tenth of a second, until the condition holds or the time is up.
bool waitFor(const std::function<bool()>& condition, qint64 timeoutMs) {
    const QDeadlineTimer deadline(std::max<qint64>(timeoutMs, 0));
    for (;;) {
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
}

enum class Port { Accepts, Refuses, NoAnswer };

// A TCP connection to the loopback port, as a client makes it: taken, refused (nothing listens)
// or neither within five seconds.
Port portState(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        qFatal("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd waiting{fd, POLLOUT, 0};
            socklen_t length = sizeof error;
            error =
                ::poll(&waiting, 1, 5000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                    ? error
                    : ETIMEDOUT;
        }
    }
    ::close(fd);
    return error == 0 ? Port::Accepts : error == ECONNREFUSED ? Port::Refuses : Port::NoAnswer;
}

// A loopback port nobody listens on now.
int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        qFatal("no free loopback port");
    ::close(fd);
    return ntohs(address.sin_port);
}

// The process's /proc/PID/stat fields after its name: state, parent, ...; empty once it is gone.
QStringList processStat(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    return QString::fromLatin1(line.mid(line.lastIndexOf(')') + 2)).split(QLatin1Char(' '));
}

// Whether the process runs the program (a zombie has ended).
bool runs(pid_t pid, const QString& program) {
    const QStringList stat = processStat(pid);
    return !stat.isEmpty() && stat.at(0) != QLatin1String("Z") &&
           QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == program;
}

const QString kServerProgram = QStringLiteral("/usr/sbin/firebird");
const QString kGuardProgram = QStringLiteral("/usr/sbin/fbguard");

QString randomPassword() {
    return QStringLiteral("pw-%1").arg(QRandomGenerator::system()->generate64(), 0, 36);
}

// A Firebird server of the test's own, started and stopped through server.sh in its folder, as
// systemd starts and restarts firebird3.0.service: "start" runs the guard with the pid file;
// "restart" sends the guard and the server SIGTERM, kills what still runs after 10 seconds, and
// starts the guard again. Each restart adds a line to restarts.log.
class GuardedServer {
  public:
    GuardedServer() : m_port(freeLoopbackPort()), m_password(randomPassword()) {
        if (!m_dir.isValid())
            qFatal("cannot create a temporary folder");
        const QString root = m_dir.path();
        const QString system = QStringLiteral(CASEFOLIO_FIREBIRD_ROOT);
        for (const char* entry : {"plugins", "intl", "firebird.msg", "lib", "UDF", "plugins.conf"})
            QFile::link(system + QLatin1Char('/') + QLatin1String(entry),
                        root + QLatin1Char('/') + QLatin1String(entry));
        const QString security = root + QStringLiteral("/db/security3.fdb");
        test::writeFile(root + QStringLiteral("/firebird.conf"),
                        QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\n"
                                       "ServerMode = Super\nSecurityDatabase = %2\n")
                            .arg(m_port)
                            .arg(security)
                            .toUtf8());
        test::writeFile(root + QStringLiteral("/databases.conf"),
                        QStringLiteral("security.db = %1\n").arg(security).toUtf8());
        test::writeFile(root + QStringLiteral("/server.sh"), serverScript().toUtf8());
        // The server's user writes only in its folders; root runs server.sh.
        for (const char* folder : {"lock", "db", "run"}) {
            QDir(root).mkpath(QLatin1String(folder));
            test::runProgram(QStringLiteral("chown"), {QStringLiteral("firebird:firebird"),
                                                       root + QLatin1Char('/') + QLatin1String(folder)});
        }
        ::chmod(QFile::encodeName(root).constData(), 0755);
        // A security database of its own, made by the embedded engine, with SYSDBA's password
        // in the statement read from standard input.
        const test::Finished made = asServerUser(
            {QStringLiteral("isql-fb"), QStringLiteral("-q"), QStringLiteral("-user"),
             QStringLiteral("SYSDBA")},
            QStringLiteral(
                "CREATE DATABASE '%1';\nCREATE USER SYSDBA PASSWORD '%2' USING PLUGIN Srp;\nCOMMIT;\n")
                .arg(security, m_password)
                .toUtf8());
        if (!made.succeeded())
            qFatal("cannot make the security database: %s%s", made.out.constData(), made.err.constData());
        m_started =
            test::runProgram(QStringLiteral("/bin/bash"), {script(), QStringLiteral("start")}).succeeded() &&
            waitFor([&] { return portState(m_port) == Port::Accepts; }, 30000);
    }
    ~GuardedServer() {
        const pid_t server = serverPid();
        const QStringList stat = processStat(server);
        const pid_t guard = stat.size() > 1 ? static_cast<pid_t>(stat.at(1).toInt()) : 0;
        QList<std::pair<pid_t, QString>> processes;
        if (runs(guard, kGuardProgram))
            processes.append({guard, kGuardProgram});
        if (runs(server, kServerProgram))
            processes.append({server, kServerProgram});
        for (const auto& [pid, program] : processes)
            ::kill(pid, SIGTERM);
        const auto anyRuns = [&] {
            return std::any_of(processes.begin(), processes.end(),
                               [](const auto& process) { return runs(process.first, process.second); });
        };
        if (!waitFor([&] { return !anyRuns(); }, 15000))
            for (const auto& [pid, program] : processes)
                if (runs(pid, program))
                    ::kill(pid, SIGKILL);
        waitFor([&] { return !anyRuns(); }, 5000);
    }
    GuardedServer(const GuardedServer&) = delete;
    GuardedServer& operator=(const GuardedServer&) = delete;

    bool started() const { return m_started; }
    int port() const { return m_port; }
    QString password() const { return m_password; }
    QString script() const { return m_dir.path() + QStringLiteral("/server.sh"); }
    QString file(const QString& name) const { return m_dir.path() + QStringLiteral("/db/") + name; }
    QString databaseName(const QString& name) const {
        return QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(file(name));
    }
    // The server's process, as its guard wrote it into the pid file.
    pid_t serverPid() const {
        QFile file(m_dir.path() + QStringLiteral("/run/firebird.pid"));
        return file.open(QIODevice::ReadOnly) ? static_cast<pid_t>(file.readAll().trimmed().toInt()) : 0;
    }
    int restarts() const {
        QFile log(m_dir.path() + QStringLiteral("/restarts.log"));
        return log.open(QIODevice::ReadOnly) ? static_cast<int>(log.readAll().count('\n')) : 0;
    }

  private:
    QString serverScript() const {
        return QStringLiteral(R"SH(#!/bin/bash
root=%1
# Whether the process PID runs the program (a zombie has ended).
runs() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ] && [ "$(readlink "/proc/$1/exe")" = "$2" ]
}
if [ "$1" = restart ]; then
  echo restart >>"$root/restarts.log"
  server=$(cat "$root/run/firebird.pid") guard=""
  if runs "$server" /usr/sbin/firebird; then
    read -r stat <"/proc/$server/stat"; stat=${stat##*) }; set -- $stat; guard=$2
  fi
  alive() { runs "$server" /usr/sbin/firebird || runs "$guard" /usr/sbin/fbguard; }
  signal() {
    if runs "$server" /usr/sbin/firebird; then kill "$1" "$server"; fi
    if runs "$guard" /usr/sbin/fbguard; then kill "$1" "$guard"; fi
  }
  signal -TERM
  for _ in $(seq 100); do alive || break; sleep 0.1; done
  signal -KILL
fi
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" \
  runuser -u firebird -- /usr/sbin/fbguard -daemon -forever -pidfile "$root/run/firebird.pid" \
  </dev/null >/dev/null 2>&1
)SH")
            .arg(m_dir.path());
    }
    // A program run as the server's user with the server's configuration.
    test::Finished asServerUser(const QStringList& command, const QByteArray& input) const {
        return test::runProgram(
            QStringLiteral("/usr/sbin/runuser"),
            QStringList{QStringLiteral("-u"), QStringLiteral("firebird"), QStringLiteral("--")} + command,
            {.environment = {QStringLiteral("FIREBIRD=") + m_dir.path(),
                             QStringLiteral("FIREBIRD_LOCK=") + m_dir.path() + QStringLiteral("/lock")},
             .bareEnvironment = true,
             .input = input});
    }

    QTemporaryDir m_dir{QStringLiteral("/tmp/casefolio-watchdog-XXXXXX")};
    int m_port;
    QString m_password;
    bool m_started = false;
};

// The watchdog as the unit runs it, on the test's server: its address and port, and the
// server's own restart in place of systemctl's. It runs in a process group of its own, which
// is ended with it.
class Watchdog {
  public:
    explicit Watchdog(const GuardedServer& server) {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_process.start(kWatchdog,
                        {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                         QString::number(server.port()), QStringLiteral("--verbose"), QStringLiteral("--"),
                         QStringLiteral("/bin/bash"), server.script(), QStringLiteral("restart")});
        if (!m_process.waitForStarted(10000))
            qFatal("the watchdog did not start: %s", qPrintable(m_process.errorString()));
    }
    ~Watchdog() {
        const auto group = static_cast<pid_t>(m_process.processId());
        if (group > 0)
            ::kill(-group, SIGTERM);
        if (!m_process.waitForFinished(10000)) {
            ::kill(-group, SIGKILL);
            m_process.waitForFinished(5000);
        }
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // What it has written so far.
    QString output() {
        m_process.waitForReadyRead(0);
        m_output += QString::fromUtf8(m_process.readAll());
        return m_output;
    }
    // How many checks it has reported.
    int checks() { return static_cast<int>(output().count(QStringLiteral("check: "))); }

  private:
    QProcess m_process;
    QString m_output;
};

// The nbackup service request as the user (the backup of level 0 into the file), through the
// client library's service API as a client sends it: Firebird refuses it to anyone but the
// administrator. Returns the refusal, or an empty text when the request went through.
QString nbackupRequest(int port, const QString& user, const QString& password, const QString& databaseFile,
                       const QString& backupFile) {
    try {
        data::fb::call([&] {
            data::fb::Status status;
            data::fb::Ref<IXpbBuilder> attach(
                data::fb::util()->getXpbBuilder(&status, IXpbBuilder::SPB_ATTACH, nullptr, 0));
            attach->insertString(&status, isc_spb_user_name, user.toUtf8().constData());
            attach->insertString(&status, isc_spb_password, password.toUtf8().constData());
            attach->insertString(&status, isc_spb_config, data::kServerConnectionConfig);
            data::fb::Ref<IProvider> provider(data::fb::master()->getDispatcher());
            const QByteArray manager = QStringLiteral("127.0.0.1/%1:service_mgr").arg(port).toUtf8();
            data::fb::Ref<IService> service(provider->attachServiceManager(
                &status, manager.constData(), attach->getBufferLength(&status), attach->getBuffer(&status)));
            data::fb::Ref<IXpbBuilder> start(
                data::fb::util()->getXpbBuilder(&status, IXpbBuilder::SPB_START, nullptr, 0));
            start->insertTag(&status, isc_action_svc_nbak);
            start->insertString(&status, isc_spb_dbname, databaseFile.toUtf8().constData());
            start->insertString(&status, isc_spb_nbk_file, backupFile.toUtf8().constData());
            start->insertInt(&status, isc_spb_nbk_level, 0);
            service->start(&status, start->getBufferLength(&status), start->getBuffer(&status));
            // Its output, to the end, as fbsvcmgr reads it: the refusal comes here.
            const unsigned char request[] = {isc_info_svc_line};
            std::vector<unsigned char> buffer(8192);
            for (;;) {
                std::fill(buffer.begin(), buffer.end(), 0);
                service->query(&status, 0, nullptr, sizeof request, request,
                               static_cast<unsigned>(buffer.size()), buffer.data());
                if (buffer[0] != isc_info_svc_line || (buffer[1] | buffer[2]) == 0)
                    break;
            }
            service->detach(&status);
            service.forget();
        });
    } catch (const DatabaseError& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The statements of the load: the program's list, and a join that keeps the server's processor
// busy for a while.
const char* const kLoadStatements[] = {"SELECT * FROM LIST_TOROKU ORDER BY KEY1",
                                       "SELECT COUNT(*) FROM RDB$FIELDS A CROSS JOIN RDB$FIELDS B WHERE "
                                       "A.RDB$FIELD_LENGTH >= B.RDB$FIELD_LENGTH"};

struct LoadCount {
    std::atomic<qint64> connections{0};
    std::atomic<qint64> statements{0};
    std::mutex mutex;
    QStringList errors;
};

// One user's programs, one after another until stopped: connect as the member with the role,
// run the statements a few times, each reading every row, and disconnect. Through the client
// library alone, one attachment per thread, as the client library allows.
void loadUntilStopped(const QString& database, const QString& user, const QString& password,
                      const std::atomic<bool>& stop, LoadCount& count) {
    const QByteArray name = database.toUtf8();
    while (!stop) {
        try {
            data::fb::call([&] {
                data::fb::Status status;
                data::fb::Ref<IXpbBuilder> dpb(
                    data::fb::util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0));
                dpb->insertString(&status, isc_dpb_user_name, user.toUtf8().constData());
                dpb->insertString(&status, isc_dpb_password, password.toUtf8().constData());
                dpb->insertString(&status, isc_dpb_sql_role_name, data::kUserRole.toUtf8().constData());
                dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
                dpb->insertString(&status, isc_dpb_config, data::kServerConnectionConfig);
                data::fb::Ref<IProvider> provider(data::fb::master()->getDispatcher());
                data::fb::Ref<IAttachment> attachment(provider->attachDatabase(
                    &status, name.constData(), dpb->getBufferLength(&status), dpb->getBuffer(&status)));
                ++count.connections;
                for (int round = 0; round < 3 && !stop; ++round) {
                    for (const char* sql : kLoadStatements) {
                        data::fb::Ref<ITransaction> transaction(
                            attachment->startTransaction(&status, 0, nullptr));
                        data::fb::Ref<IResultSet> cursor(
                            attachment->openCursor(&status, transaction.get(), 0, sql, SQL_DIALECT_V6,
                                                   nullptr, nullptr, nullptr, nullptr, 0));
                        data::fb::Ref<IMessageMetadata> columns(cursor->getMetadata(&status));
                        std::vector<unsigned char> row(columns->getMessageLength(&status));
                        while (cursor->fetchNext(&status, row.data()) == IStatus::RESULT_OK) {
                        }
                        cursor->close(&status);
                        cursor.forget();
                        transaction->commit(&status);
                        transaction.forget();
                        ++count.statements;
                    }
                }
                attachment->detach(&status);
                attachment.forget();
            });
        } catch (const DatabaseError& e) {
            const std::lock_guard lock(count.mutex);
            count.errors.append(QString::fromUtf8(e.what()));
        }
    }
}

// Whether the installed Firebird server has the fix for the closed listening socket (3.0.12).
bool firebirdHasTheFix() {
    const test::Finished version =
        test::runProgram(QStringLiteral("dpkg-query"), {QStringLiteral("-W"), QStringLiteral("-f=${Version}"),
                                                        QStringLiteral("firebird3.0-server")});
    return version.succeeded() &&
           test::runProgram(QStringLiteral("dpkg"),
                            {QStringLiteral("--compare-versions"), QString::fromUtf8(version.out),
                             QStringLiteral("ge"), QStringLiteral("3.0.12")})
               .succeeded();
}

} // namespace

class TestServerWatchdog : public QObject {
    Q_OBJECT

    // A database on the server with articles, and a member who holds the role.
    struct Office {
        QString database;
        data::ConnectionSettings admin;
        data::ConnectionSettings member;
        QStringList articles;
    };
    static constexpr int kArticles = 40;

    Office officeOn(const GuardedServer& server) {
        Office office;
        office.database = server.databaseName(QStringLiteral("OFFICE.FDB"));
        office.admin =
            data::ConnectionSettings::onServer(office.database, QStringLiteral("SYSDBA"), server.password());
        data::createDatabase(office.database, QStringLiteral("SYSDBA"), server.password(),
                             data::schemaScript());
        test::writeArticles(office.admin, kArticles, [](qsizetype i) {
            return test::articleFor(QStringLiteral("記事 %1").arg(i + 1));
        });
        const QString password = randomPassword();
        data::addOfficeUser(office.admin, QStringLiteral("alice"), password);
        office.member = data::ConnectionSettings::onServer(office.database, QStringLiteral("ALICE"), password,
                                                           data::kUserRole);
        office.articles = storedRows(office);
        return office;
    }
    static QStringList storedRows(const Office& office) {
        return test::storedRows(office.database, [&](const QString&, const QString& sql) {
            return test::queryColumnAs(office.admin, sql);
        });
    }

  private slots:
    void initTestCase() {
        if (::geteuid() != 0)
            QSKIP("starting a Firebird server of the test's own needs root");
    }

    // A member's refused nbackup request takes the server off the network while it runs on;
    // the watchdog restarts it, and it takes connections again within the bound, every article
    // as it was.
    void aServerThatStoppedListeningIsBackWithinTheBound() {
        const GuardedServer server;
        QVERIFY2(server.started(), "the test's server did not start");
        const Office office = officeOn(server);
        QCOMPARE(office.articles.size(), kArticles);
        // A member's program, connected before the fault.
        data::QuerySession connected(office.member);
        const QString count = QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU");
        QCOMPARE(connected.column(count), QStringList{QString::number(kArticles)});
        const pid_t faulty = server.serverPid();

        const QString refusal = nbackupRequest(
            server.port(), QStringLiteral("ALICE"), office.member.param(QStringLiteral("password")),
            server.file(QStringLiteral("OFFICE.FDB")), server.file(QStringLiteral("OFFICE.nbk")));
        QElapsedTimer sinceFault;
        sinceFault.start();
        QVERIFY2(!refusal.isEmpty(), "the member's nbackup request was not refused");
        qInfo("the server refused the member's nbackup request: %s", qPrintable(refusal));

        // Nobody can connect any more, though the server runs and the open session goes on.
        if (!waitFor([&] { return portState(server.port()) == Port::Refuses; }, 5000)) {
            if (firebirdHasTheFix())
                QSKIP("this Firebird server keeps listening after the refused request: it has the fix, and "
                      "the watchdog can go");
            QFAIL("the server still takes connections after the member's nbackup request");
        }
        QVERIFY(runs(faulty, kServerProgram));
        const QString refused = test::errorOf([&] { test::queryColumnAs(office.admin, count); });
        QVERIFY2(refused != QLatin1String("<no error>"), "a new connection was taken");
        qInfo("a new connection: %s", qPrintable(refused));
        QCOMPARE(connected.column(count), QStringList{QString::number(kArticles)});

        Watchdog watchdog(server);
        const bool back = waitFor([&] { return portState(server.port()) == Port::Accepts; },
                                  kBoundMs - sinceFault.elapsed());
        QVERIFY2(back, qPrintable(QStringLiteral(
                                      "no connection taken within %1 ms of the fault; the watchdog said:\n%2")
                                      .arg(kBoundMs)
                                      .arg(watchdog.output())));
        qInfo("connections taken again %lld ms after the fault",
              static_cast<long long>(sinceFault.elapsed()));
        QVERIFY2(watchdog.output().contains(QStringLiteral("restarting the server")),
                 qPrintable(watchdog.output()));
        QCOMPARE(server.restarts(), 1);
        QVERIFY(!runs(faulty, kServerProgram));

        // Every article as it was, and the member's program lists them again.
        QCOMPARE(storedRows(office), office.articles);
        auto dm = test::makeDataModule(office.database);
        dm->IBDatabase1->Connection = office.member;
        data::ArticleStore store(dm->articles());
        store.connect();
        int listed = 0;
        store.listAll([&](const data::ArticleTexts&) { ++listed; });
        store.disconnect();
        QCOMPARE(listed, kArticles);
    }

    // A healthy server kept busy (members connecting, listing and running long statements on
    // every core, one connection after another) is never restarted: the watchdog checks it at
    // least twice as often as a restart needs refusals, and finds nothing refused.
    void aBusyServerIsNeverRestarted() {
        const GuardedServer server;
        QVERIFY2(server.started(), "the test's server did not start");
        const Office office = officeOn(server);
        const pid_t healthy = server.serverPid();
        Watchdog watchdog(server);
        QVERIFY2(waitFor([&] { return watchdog.checks() >= 1; }, 60000), qPrintable(watchdog.output()));

        LoadCount count;
        std::atomic<bool> stop{false};
        std::vector<std::thread> programs;
        constexpr int kPrograms = 8;
        const int checksBefore = watchdog.checks();
        QElapsedTimer loaded;
        loaded.start();
        for (int i = 0; i < kPrograms; ++i)
            programs.emplace_back(loadUntilStopped, office.database, office.member.userName(),
                                  office.member.param(QStringLiteral("password")), std::cref(stop),
                                  std::ref(count));
        const int wanted = 2 * kRefusalsInARow;
        const bool checked = waitFor([&] { return watchdog.checks() - checksBefore >= wanted; },
                                     qint64{wanted} * kCheckSeconds * 1000 * 5);
        stop = true;
        for (std::thread& program : programs)
            program.join();
        const double seconds = static_cast<double>(loaded.elapsed()) / 1000;
        qInfo("under load for %.1f s: %lld connections, %lld statements (%.0f a second), %d checks", seconds,
              static_cast<long long>(count.connections), static_cast<long long>(count.statements),
              static_cast<double>(count.statements) / seconds, watchdog.checks() - checksBefore);
        QVERIFY2(checked, qPrintable(QStringLiteral("fewer than %1 checks under load; the watchdog said:\n%2")
                                         .arg(wanted)
                                         .arg(watchdog.output())));
        QVERIFY2(count.errors.isEmpty(), qPrintable(count.errors.mid(0, 3).join(QLatin1Char('\n'))));
        QVERIFY(count.statements > 0);

        const QString said = watchdog.output();
        QVERIFY2(!said.contains(QStringLiteral("check: refused")) &&
                     !said.contains(QStringLiteral("restarting the server")),
                 qPrintable(said));
        QCOMPARE(server.restarts(), 0);
        QCOMPARE(server.serverPid(), healthy);
        QVERIFY(runs(healthy, kServerProgram));
        QCOMPARE(storedRows(office), office.articles);
    }
};

QTEST_GUILESS_MAIN(TestServerWatchdog)
#include "test_server_watchdog.moc"
