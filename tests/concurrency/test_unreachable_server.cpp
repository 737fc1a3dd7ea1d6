// A database server that does not answer: its connection attempts dropped, or taken and never
// answered. A register gives up within the time set, with the program's words, the form keeps
// the article, the busy cursor shows meanwhile, and a password the server never judged is kept.
//
// Runs in a network namespace of its own (needs root): its loopback, its DROP rule and its
// listener vanish with the process however it ends, and no packet leaves it.

#include "data/firebird/ServerProbe.h"
#include "data/program/DM1.h"
#include "entry/MemoEdit.h"
#include "entry/toroku_kiji1.h"
#include "platform/core/Settings.h"
#include "platform/core/WaitNotice.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "platform/widgets/WaitCursor.h"
#include "support/ArticleSamples.h"
#include "support/EntryFormFill.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace casefolio;
using platform::MessageBox;

namespace {

constexpr int kDroppedPort = 3050; // the default port, as "127.0.0.1:/path" names it
constexpr int kSilentPort = 3051;

bool loopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

// Takes every connection to 127.0.0.1:port and never sends a byte.
class SilentListener {
  public:
    explicit SilentListener(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_listening = m_fd >= 0 &&
                      ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                      ::listen(m_fd, 128) == 0;
        if (m_listening)
            m_thread = std::thread([this] {
                while (!m_stopping) {
                    const int taken = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                    // A caller that gave up before the accept is no reason to stop taking others.
                    if (taken >= 0)
                        m_taken.push_back(taken);
                    else
                        ::usleep(1000); // not a busy loop on a lasting error
                }
            });
    }
    ~SilentListener() {
        m_stopping = true;
        if (m_fd >= 0)
            ::shutdown(m_fd, SHUT_RDWR); // ends the accept
        if (m_thread.joinable())
            m_thread.join();
        for (const int fd : m_taken)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool listening() const { return m_listening; }

  private:
    int m_fd = -1;
    bool m_listening = false;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    std::vector<int> m_taken;
};

} // namespace

class TestUnreachableServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_config; // the program's settings file of this test
    std::unique_ptr<SilentListener> m_silent;

  private slots:
    void initTestCase() {
        if (::geteuid() != 0)
            QSKIP("a network namespace of its own needs root");
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QVERIFY2(::unshare(CLONE_NEWNET) == 0, "no network namespace of its own");
        QVERIFY(loopbackUp());
        const test::Finished iptables = test::runProgram(
            QStringLiteral("iptables"),
            {QStringLiteral("-A"), QStringLiteral("INPUT"), QStringLiteral("-p"), QStringLiteral("tcp"),
             QStringLiteral("-d"), QStringLiteral("127.0.0.1"), QStringLiteral("--dport"),
             QString::number(kDroppedPort), QStringLiteral("-j"), QStringLiteral("DROP")},
            {}, 60000);
        QVERIFY2(iptables.succeeded(), qPrintable(QString::fromLocal8Bit(iptables.err)));
        m_silent = std::make_unique<SilentListener>(kSilentPort);
        QVERIFY(m_silent->listening());
        MessageBox::setTestMode(true);
    }
    void cleanupTestCase() { m_silent.reset(); }
    void cleanup() {
        MessageBox::takeShown();
        platform::Settings::setPasswordPrompt({});
        platform::Settings::forgetPassword();
        QSettings(QStringLiteral("casefolio"), QStringLiteral("casefolio")).clear();
    }

    void registerGivesUpInTime_data() {
        QTest::addColumn<QString>("database");
        QTest::addColumn<int>("timeoutSetting"); // 0: the default, 10 s
        QTest::addColumn<bool>("asksPassword");  // the server takes the connection, so it is asked
        QTest::newRow("packets dropped, default time")
            << QStringLiteral("127.0.0.1:/srv/casefolio/DATA.FDB") << 0 << false;
        QTest::newRow("packets dropped, inet url, 3 s")
            << QStringLiteral("inet://127.0.0.1:%1//srv/casefolio/DATA.FDB").arg(kDroppedPort) << 3 << false;
        QTest::newRow("taken and never answered, 3 s")
            << QStringLiteral("127.0.0.1/%1:/srv/casefolio/DATA.FDB").arg(kSilentPort) << 3 << true;
    }
    void registerGivesUpInTime() {
        QFETCH(QString, database);
        QFETCH(int, timeoutSetting);
        QFETCH(bool, asksPassword);
        if (timeoutSetting > 0)
            QSettings(QStringLiteral("casefolio"), QStringLiteral("casefolio"))
                .setValue(QStringLiteral("database/connect_timeout_seconds"), timeoutSetting);
        const int seconds = timeoutSetting > 0 ? timeoutSetting : 10;
        QCOMPARE(platform::Settings::connectTimeoutSeconds(), seconds);

        int asked = 0;
        platform::Settings::setPasswordPrompt([&](const QString&) -> std::optional<QString> {
            ++asked;
            return QStringLiteral("secret");
        });
        auto dm = test::makeDataModule(database);
        dm->IBDatabase1->Connection.EmbeddedOnly = false;
        entry::Ttoroku_kiji form;
        form.FormCreate();
        form.PrepareNewArticle(QStringLiteral("2026/12/15"));
        const data::ArticleTexts a = test::articleFor(QStringLiteral("T-unanswered"));
        test::fillEntryForm(form, a);

        // Pressed twice: the second try must not ask for the password again.
        for (int press = 1; press <= 2; ++press) {
            std::atomic<bool> done{false};
            std::atomic<bool> sawWaiting{false};
            std::thread watcher([&] {
                while (!done) {
                    if (platform::WaitNotice::depth() > 0)
                        sawWaiting = true;
                    QThread::msleep(20);
                }
            });
            QElapsedTimer clock;
            clock.start();
            platform::runHandler([&] { form.Button3Click(); });
            const qint64 elapsed = clock.elapsed();
            done = true;
            watcher.join();

            qInfo("press %d: %lld ms", press, static_cast<long long>(elapsed));
            // Generous on a busy machine, yet far below the client's own two minutes and more.
            QVERIFY2(elapsed < 60000, qPrintable(QString::number(elapsed)));
            QVERIFY2(elapsed >= (seconds - 1) * 1000, qPrintable(QString::number(elapsed)));
            QVERIFY(sawWaiting);
            QCOMPARE(platform::WaitNotice::depth(), 0);

            const auto shown = MessageBox::takeShown();
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.at(0).kind, MessageBox::Shown::Kind::Error);
            const QString text = shown.at(0).text;
            for (const QString& part :
                 {QStringLiteral("データベースサーバー 127.0.0.1"),
                  QStringLiteral("決められた時間内に応答しませんでした"), QStringLiteral("Server_SYS"),
                  QStringLiteral("connect_timeout_seconds")})
                QVERIFY2(text.contains(part), qPrintable(text));

            // Nothing the user typed is lost.
            QCOMPARE(form.Edit1->text(), a.TAITORU);
            QCOMPARE(form.Memo1->toPlainText(), a.MEMO);
            QCOMPARE(form.Label7->text(), QStringLiteral("---"));
            QVERIFY(!dm->IBDatabase1->Connected());
        }
        QCOMPARE(asked, asksPassword ? 1 : 0);
        QCOMPARE(platform::Settings::password(), asksPassword ? QStringLiteral("secret") : QString());
    }

    // The port's own answer, every time: a dropped one runs out its time (never reads as a
    // refusal, which would hand the attach to the client's wait of two minutes), a closed one
    // is refused at once, a listening one answers.
    void probeTellsTheCasesApart() {
        struct Case {
            int port;
            data::ProbeResult expected;
        };
        for (const Case& c : {Case{kDroppedPort, data::ProbeResult::TimedOut},
                              Case{kSilentPort + 1, data::ProbeResult::Failed},
                              Case{kSilentPort, data::ProbeResult::Answered}}) {
            for (int round = 0; round < 20; ++round) {
                data::ServerAddress address;
                address.host = QStringLiteral("127.0.0.1");
                address.service = QString::number(c.port);
                QElapsedTimer clock;
                clock.start();
                const data::ProbeResult result = data::probeServer(address, std::chrono::milliseconds(250));
                QVERIFY2(result == c.expected,
                         qPrintable(
                             QStringLiteral("port %1 round %2: %3").arg(c.port).arg(round).arg(int(result))));
                if (result == data::ProbeResult::TimedOut)
                    QVERIFY(clock.elapsed() >= 250);
                QVERIFY(clock.elapsed() < 30000);
            }
        }
    }

    // The busy cursor is the windows' side of a wait.
    void waitShowsTheBusyCursor() {
        platform::installWaitCursor();
        const auto noIndicator = qScopeGuard([] { platform::WaitNotice::setWaitIndicator({}); });
        QVERIFY(!QApplication::overrideCursor());
        {
            const platform::WaitNotice outer;
            QVERIFY(QApplication::overrideCursor());
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            const platform::WaitNotice inner;
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        }
        QVERIFY(!QApplication::overrideCursor());

        // A wait on another thread (the engine's warm-up) neither shows the cursor nor keeps it.
        std::atomic<bool> opened{false};
        std::atomic<bool> release{false};
        std::optional<platform::WaitNotice> window;
        window.emplace();
        std::thread other([&] {
            const platform::WaitNotice notice;
            opened = true;
            while (!release)
                std::this_thread::yield();
        });
        const auto joinOther = qScopeGuard([&] {
            release = true;
            if (other.joinable())
                other.join();
        });
        while (!opened)
            std::this_thread::yield();
        QCOMPARE(platform::WaitNotice::depth(), 2);
        window.reset();
        QVERIFY(!QApplication::overrideCursor());
        release = true;
        other.join();
        QCOMPARE(platform::WaitNotice::depth(), 0);
        QVERIFY(!QApplication::overrideCursor());
    }
};

QTEST_MAIN(TestUnreachableServer)
#include "test_unreachable_server.moc"
