// The common database failures, each produced for real, reach the user as one error box: the
// program's Japanese line on what happened and what to do, the engine's own text below it.
//
// The read-only and full-disk cases need a mount namespace of the test's own (root, as the
// suite runs in CI); without one they are skipped.

#include "data/articles/Schema.h"
#include "data/program/DM1.h"
#include "platform/core/Error.h"
#include "platform/core/Settings.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <ibase.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace casefolio;
using platform::MessageBox;

namespace {

// A loopback port that is bound, so that no one else takes it, but not listening: a connection
// to it is refused as by a stopped server.
class ClosedPort {
  public:
    ClosedPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            qFatal("cannot bind a loopback port");
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~ClosedPort() { ::close(m_fd); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    int port() const { return m_port; }

  private:
    int m_fd = -1;
    int m_port = 0;
};

void insertArticle(data::TDM& dm, const QString& memo) {
    dm.IBTransaction1->setDefaultDatabase(dm.IBDatabase1.get());
    auto& q = *dm.IBQuery1;
    q.SQL.Clear();
    q.SQL.Add(
        QStringLiteral("INSERT INTO LIST_TOROKU (KEY1, TAITORU, GAIYOU, TAIOUSAKI, AITESAKI, MEMO, LYEAR, "
                       "LMONTH, LDAY, KANRYO)"));
    q.SQL.Add(QStringLiteral("VALUES (0, 'title', '', '', '', :MEMO, '2026', '12', '15', '2')"));
    q.ParamByName(QStringLiteral("MEMO")).setAsString(memo);
    q.ExecSQL();
}

} // namespace

class TestFailureAdvice : public QObject {
    Q_OBJECT
  private:
    QString m_originalDir;
    bool m_ownMounts = false;
    QTemporaryDir m_mounts; // mount points of this test's own namespace

    // Mounts made here are seen by this process only, and vanish with it.
    bool mount(const QString& source, const QString& target, const char* type, unsigned long flags,
               const char* options) {
        return ::mount(source.isEmpty() ? nullptr : source.toLocal8Bit().constData(),
                       target.toLocal8Bit().constData(), type, flags, options) == 0;
    }

  private slots:
    void initTestCase() {
        m_originalDir = QDir::currentPath();
        MessageBox::setTestMode(true);
        m_ownMounts = ::unshare(CLONE_NEWNS) == 0 &&
                      mount({}, QStringLiteral("/"), nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (!m_ownMounts)
            qInfo("no mount namespace of its own: the read-only and full-disk cases are skipped");
    }
    void cleanup() {
        QDir::setCurrent(m_originalDir);
        MessageBox::takeShown();
        platform::Settings::forgetPassword();
    }

    // Each failure happens for real on connect (or on the first write), and the one error box
    // shows the advice first, then a blank line, then the engine's text with its ".".
    void failuresAreExplained_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<qint64>("code");        // expected in the status vector (0: none)
        QTest::addColumn<int>("systemError");    // expected errno (0: none)
        QTest::addColumn<QStringList>("advice"); // parts of the Japanese line; "<db>" the database name
        QTest::addColumn<QString>("engineText"); // a part of the engine's text

        QTest::newRow("missing file")
            << QStringLiteral("missing file") << qint64(isc_io_error) << ENOENT
            << QStringList{QStringLiteral("データベースファイル <db> がありません。"),
                           QStringLiteral("casefolio-initdb <db>")}
            << QStringLiteral("No such file or directory");
        QTest::newRow("missing connect.ini")
            << QStringLiteral("missing connect.ini") << qint64(0) << 0
            << QStringList{QStringLiteral("接続先のデータベースが決まっていません。"),
                           QStringLiteral("/connect.ini がない")}
            << QStringLiteral("Database name is missing");
        QTest::newRow("stopped server") << QStringLiteral("stopped server") << qint64(isc_network_error) << 0
                                        << QStringList{QStringLiteral("データベースサーバー 127.0.0.1/"),
                                                       QStringLiteral("に接続できません。")}
                                        << QStringLiteral("Unable to complete network request");
        // The bracketed form is a server to every part of the program: reached first, with the
        // password of the run, and named by its address in the advice.
        QTest::newRow("stopped server by IPv6 address")
            << QStringLiteral("stopped server ipv6") << qint64(isc_network_error) << 0
            << QStringList{QStringLiteral("データベースサーバー [::1]/")}
            << QStringLiteral("Unable to complete network request");
        QTest::newRow("wrong password")
            << QStringLiteral("wrong password") << qint64(isc_login) << 0
            << QStringList{QStringLiteral("ユーザー名「SYSDBA」またはパスワードを受け付けませんでした")}
            << QStringLiteral("password");
        QTest::newRow("read-only file")
            << QStringLiteral("read-only file") << qint64(isc_no_priv) << 0
            << QStringList{QStringLiteral("データベースファイル <db> に書き込めません")}
            << QStringLiteral("no permission for read-write access");
        QTest::newRow("not a database") << QStringLiteral("not a database") << qint64(isc_bad_db_format) << 0
                                        << QStringList{QStringLiteral("データベース <db> が壊れているか"),
                                                       QStringLiteral("バックアップから戻して")}
                                        << QStringLiteral("not a valid database");
        QTest::newRow("disk full") << QStringLiteral("disk full") << qint64(isc_io_error) << ENOSPC
                                   << QStringList{QStringLiteral("ディスクの空きが足りない")}
                                   << QStringLiteral("No space left on device");
    }
    void failuresAreExplained() {
        QFETCH(QString, failure);
        QFETCH(qint64, code);
        QFETCH(int, systemError);
        QFETCH(QStringList, advice);
        QFETCH(QString, engineText);

        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        QString mounted; // unmounted when the case ends, also on failure
        const auto unmount = qScopeGuard([&] {
            if (!mounted.isEmpty())
                ::umount2(mounted.toLocal8Bit().constData(), MNT_DETACH);
        });
        QString databaseName;
        ClosedPort closedPort;
        std::function<void(data::TDM&)> operation = [](data::TDM& dm) { dm.IBDatabase1->setConnected(true); };

        if (failure == QLatin1String("missing file")) {
            databaseName = dir.filePath(QStringLiteral("data/DATA.FDB"));
        } else if (failure == QLatin1String("missing connect.ini")) {
            // The data module reads the (absent) connect.ini of the current directory.
        } else if (failure == QLatin1String("stopped server")) {
            databaseName = QStringLiteral("127.0.0.1/%1:/srv/casefolio/DATA.FDB").arg(closedPort.port());
            platform::Settings::setPassword(QStringLiteral("secret"));
        } else if (failure == QLatin1String("stopped server ipv6")) {
            databaseName = QStringLiteral("[::1]/%1:/srv/casefolio/DATA.FDB").arg(closedPort.port());
            platform::Settings::setPassword(QStringLiteral("secret"));
        } else if (failure == QLatin1String("wrong password")) {
            if (test::serverPassword().isEmpty())
                QSKIP("no Firebird server on loopback (scripts/test.sh starts one)");
            databaseName =
                QStringLiteral("127.0.0.1:") + test::serverDatabaseFolder() + QStringLiteral("/none.fdb");
            platform::Settings::setPassword(test::serverPassword() + QStringLiteral("-wrong"));
        } else if (failure == QLatin1String("read-only file")) {
            if (!m_ownMounts)
                QSKIP("needs a mount namespace of its own");
            const QString folder = dir.filePath(QStringLiteral("data"));
            QVERIFY(QDir().mkpath(folder));
            databaseName = folder + QStringLiteral("/DATA.FDB");
            data::createDatabase(databaseName, QStringLiteral("SYSDBA"), QString(), data::schemaScript());
            QVERIFY(mount(folder, folder, nullptr, MS_BIND, nullptr));
            mounted = folder;
            QVERIFY(mount({}, folder, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr));
            operation = [](data::TDM& dm) {
                insertArticle(dm, QStringLiteral("memo"));
                dm.IBDatabase1->setConnected(false);
            };
        } else if (failure == QLatin1String("not a database")) {
            databaseName = dir.filePath(QStringLiteral("DATA.FDB"));
            QFile junk(databaseName);
            QVERIFY(junk.open(QIODevice::WriteOnly));
            junk.write(QByteArray(64 * 1024, 'x'));
        } else if (failure == QLatin1String("disk full")) {
            if (!m_ownMounts)
                QSKIP("needs a mount namespace of its own");
            const QString folder = dir.filePath(QStringLiteral("small"));
            QVERIFY(QDir().mkpath(folder));
            QVERIFY(mount(QStringLiteral("tmpfs"), folder, "tmpfs", 0, "size=3m"));
            mounted = folder;
            databaseName = folder + QStringLiteral("/DATA.FDB");
            data::createDatabase(databaseName, QStringLiteral("SYSDBA"), QString(), data::schemaScript());
            operation = [](data::TDM& dm) {
                // 2,500-character memos, a commit after each, until the disk is full.
                for (int i = 0; i < 2000; ++i) {
                    insertArticle(dm, QString(2490, QChar(0x8A18)) + QString::number(i));
                    dm.IBDatabase1->setConnected(false);
                }
            };
        }

        auto dm = std::make_unique<data::TDM>();
        if (!databaseName.isEmpty()) {
            dm->IBDatabase1->Connection.DatabaseName = databaseName;
            dm->IBDatabase1->Connection.EmbeddedOnly = true; // a plain path here is the local file
        }
        std::optional<DatabaseError> error;
        try {
            operation(*dm);
        } catch (const DatabaseError& e) {
            error = e;
        }
        QVERIFY2(error.has_value(), "the operation did not fail");
        if (code)
            QVERIFY2(error->hasCode(code), qPrintable(error->message()));
        if (systemError)
            QVERIFY2(error->hasSystemError(systemError), qPrintable(error->message()));
        // Only a password the server refused is asked again; one it never saw is kept.
        if (failure == QLatin1String("wrong password"))
            QVERIFY(platform::Settings::password().isEmpty());
        if (failure == QLatin1String("stopped server"))
            QCOMPARE(platform::Settings::password(), QStringLiteral("secret"));

        // Through the handler boundary: one error box, advice above the engine's text.
        platform::runHandler([&] { throw *error; });
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).kind, MessageBox::Shown::Kind::Error);
        const QString text = shown.at(0).text;
        QStringList numbers;
        for (const qint64 c : error->status().codes)
            numbers.append(QString::number(c));
        for (const int n : error->status().systemErrors)
            numbers.append(QStringLiteral("errno %1").arg(n));
        qInfo("%s\n[%s]", qPrintable(text), qPrintable(numbers.join(QLatin1Char(' '))));
        const qsizetype gap = text.indexOf(QStringLiteral("\n\n"));
        QVERIFY2(gap > 0, qPrintable(text));
        const QString adviceShown = text.left(gap);
        const QString engineShown = text.mid(gap + 2);
        for (QString part : advice) {
            part.replace(QStringLiteral("<db>"), QDir::toNativeSeparators(databaseName));
            QVERIFY2(adviceShown.contains(part), qPrintable(text));
        }
        QVERIFY2(adviceShown.endsWith(QStringLiteral("。")), qPrintable(text));
        QCOMPARE(engineShown, platform::errorBoxText(error->message()));
        QVERIFY2(engineShown.contains(engineText), qPrintable(text));
        QVERIFY2(engineShown.endsWith(QLatin1Char('.')), qPrintable(text));
        dm.reset();
    }

    // A failure the program has no words for shows the engine's text alone, as before.
    void otherFailuresShowTheEngineTextAlone() {
        test::TempDatabase db;
        auto dm = test::makeDataModule(db.path());
        platform::runHandler([&] {
            dm->IBTransaction1->setDefaultDatabase(dm->IBDatabase1.get());
            auto& q = *dm->IBQuery1;
            q.SQL.Clear();
            q.SQL.Add(QStringLiteral("SELECT NO_SUCH_COLUMN FROM LIST_TOROKU"));
            q.Open();
        });
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.at(0).text.startsWith(QStringLiteral("Dynamic SQL Error")),
                 qPrintable(shown.at(0).text));
        QVERIFY(!shown.at(0).text.contains(QStringLiteral("\n\n")));
        dm->IBDatabase1->AbandonConnection();
    }
};

QTEST_GUILESS_MAIN(TestFailureAdvice)
#include "test_failure_advice.moc"
