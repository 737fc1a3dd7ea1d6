// An office on the loopback Firebird server: named users who hold the role CASEFOLIO_USER and
// nothing more, an older database upgraded by the administrator's command, the encrypted wire,
// and the server's own backups. Every user is made for this run and removed at its end.

#include "data/articles/ArticleStore.h"
#include "data/articles/Backup.h"
#include "data/articles/OfficeUsers.h"
#include "data/articles/Schema.h"
#include "data/firebird/QuerySession.h"
#include "data/program/DM1.h"
#include "support/ArticleSamples.h"
#include "support/DriverOutput.h"
#include "support/ProgramProcess.h"
#include "support/ServerUser.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <ibase.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace casefolio;

namespace {

const QString kInitdb = QStringLiteral(INITDB_TOOL);

// The administrator's commands run with the loopback server's SYSDBA password.
QStringList adminEnvironment() {
    return {QStringLiteral("ISC_USER=SYSDBA"), QStringLiteral("ISC_PASSWORD=") + test::serverPassword()};
}

using test::ServerUser;

// The first column of a statement's rows, as the connection's user, without the padding of
// CHAR columns.
QStringList columnAs(const data::ConnectionSettings& connection, const QString& sql) {
    QStringList values = test::queryColumnAs(connection, sql);
    for (QString& value : values)
        value = value.trimmed();
    return values;
}

// The error a call ends with; fails the test when it ends without one.
DatabaseError failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const DatabaseError& e) {
        return e;
    }
    qFatal("expected a database error");
}

// What the metadata looks like: columns, triggers, grants, sequences, indices, tables' formats
// (everything but the comments, RDB$DESCRIPTION). A refused DDL statement must leave it as it
// was.
QStringList metadata(const QString& database) {
    static const char* const kQueries[] = {
        "SELECT RDB$RELATION_NAME || '.' || RDB$FIELD_NAME || ':' || RDB$FIELD_SOURCE FROM "
        "RDB$RELATION_FIELDS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1",
        "SELECT RDB$TRIGGER_NAME || ':' || RDB$TRIGGER_INACTIVE || ':' || RDB$TRIGGER_SEQUENCE || ':' || "
        "CAST(RDB$TRIGGER_SOURCE AS VARCHAR(2000)) FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
        "ORDER BY 1",
        "SELECT RDB$USER || ':' || RDB$PRIVILEGE || ':' || RDB$RELATION_NAME || ':' || "
        "COALESCE(RDB$FIELD_NAME, '') "
        "FROM RDB$USER_PRIVILEGES ORDER BY 1",
        "SELECT RDB$GENERATOR_NAME || ':' || GEN_ID(GEN_LIST_TOROKU_KEY1, 0) FROM RDB$GENERATORS "
        "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1",
        "SELECT RDB$INDEX_NAME || ':' || RDB$RELATION_NAME || ':' || COALESCE(RDB$INDEX_INACTIVE, 0) "
        "|| ':' || COALESCE(RDB$UNIQUE_FLAG, 0) FROM RDB$INDICES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 "
        "ORDER BY 1",
        // Each ALTER TABLE makes a new format of the table (255 at most).
        "SELECT R.RDB$RELATION_NAME || ':' || (SELECT COUNT(*) FROM RDB$FORMATS F WHERE F.RDB$RELATION_ID = "
        "R.RDB$RELATION_ID) FROM RDB$RELATIONS R WHERE COALESCE(R.RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1"};
    QStringList all;
    for (const char* sql : kQueries)
        all += test::queryColumn(database, QLatin1String(sql));
    return all;
}

// The data module of a program run as the user.
std::unique_ptr<data::TDM> programAs(const data::ConnectionSettings& connection) {
    auto dm = test::makeDataModule(connection.DatabaseName);
    dm->IBDatabase1->Connection = connection;
    return dm;
}

// A new article database on the loopback server, for each test and each row of a table.
QString freshDatabase(const QString& name) {
    static int made = 0;
    return test::newServerDatabase(QStringLiteral("%1-%2").arg(name).arg(++made));
}

QString serverFile(const QString& database) {
    return data::DatabaseLocation::parse(database).pathOnServer;
}

// A Firebird server of the test's own on another loopback port, which refuses encrypted wire
// (WireCrypt = Disabled): its own configuration root (the system's files linked), its own
// security database (a copy of the system's, so SYSDBA's password is the same) and lock folder,
// run as the server's user and stopped through its own process.
class PlainWireServer {
  public:
    explicit PlainWireServer(int port) : m_port(port) {
        if (!m_dir.isValid())
            qFatal("cannot create a temporary folder");
        const QString root = m_dir.path();
        const QString system = QStringLiteral(CASEFOLIO_FIREBIRD_ROOT);
        for (const char* entry : {"plugins", "intl", "firebird.msg", "lib", "UDF", "plugins.conf"})
            QFile::link(system + QLatin1Char('/') + QLatin1String(entry),
                        root + QLatin1Char('/') + QLatin1String(entry));
        const QString security = root + QStringLiteral("/security3.fdb");
        if (!QFile::copy(QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb"), security))
            qFatal("cannot copy the security database");
        test::writeFile(
            root + QStringLiteral("/firebird.conf"),
            QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\nWireCrypt = Disabled\n"
                           "ServerMode = Super\nSecurityDatabase = %2\n")
                .arg(m_port)
                .arg(security)
                .toUtf8());
        test::writeFile(root + QStringLiteral("/databases.conf"),
                        QStringLiteral("security.db = %1\n").arg(security).toUtf8());
        QDir(root).mkpath(QStringLiteral("lock"));
        QDir(root).mkpath(QStringLiteral("db"));
        test::runProgram(QStringLiteral("chown"),
                         {QStringLiteral("-R"), QStringLiteral("firebird:firebird"), root});
        ::chmod(QFile::encodeName(root).constData(), 0755);
        m_server.setProgram(QStringLiteral("setpriv"));
        m_server.setArguments({QStringLiteral("--reuid=firebird"), QStringLiteral("--regid=firebird"),
                               QStringLiteral("--init-groups"), QStringLiteral("/usr/sbin/firebird")});
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FIREBIRD"), root);
        environment.insert(QStringLiteral("FIREBIRD_LOCK"), root + QStringLiteral("/lock"));
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::ForwardedChannels);
        m_server.start();
        if (!m_server.waitForStarted(10000))
            qFatal("the test's own server did not start: %s", qPrintable(m_server.errorString()));
        // Until it listens.
        for (int i = 0; i < 100 && !listening(); ++i)
            QThread::msleep(100);
    }
    ~PlainWireServer() {
        m_server.terminate();
        if (!m_server.waitForFinished(15000)) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }
    PlainWireServer(const PlainWireServer&) = delete;
    PlainWireServer& operator=(const PlainWireServer&) = delete;

    bool listening() const {
        return test::runProgram(
                   QStringLiteral("bash"),
                   {QStringLiteral("-c"), QStringLiteral("exec 3<>/dev/tcp/127.0.0.1/%1").arg(m_port)})
            .succeeded();
    }
    QString databaseName() const {
        return QStringLiteral("127.0.0.1/%1:%2/db/plain.fdb").arg(m_port).arg(m_dir.path());
    }

  private:
    int m_port;
    QTemporaryDir m_dir{QStringLiteral("/tmp/casefolio-plain-wire-XXXXXX")};
    QProcess m_server;
};

// The member's statement is refused, and the metadata stays as it was; the member reads nobody
// else's login from the security database.
void refusedAndNothingChanged(const QString& database, const ServerUser& dave, const QString& statement) {
    const QStringList before = metadata(database);
    const DatabaseError e = failureOf([&] { test::executeAs(dave.connection(), statement); });
    qInfo("%s", e.what());
    QCOMPARE(metadata(database), before);
    // The security database: only their own login shows, and it cannot be opened.
    QCOMPARE(columnAs(dave.connection(), QStringLiteral("SELECT SEC$USER_NAME FROM SEC$USERS")),
             QStringList{dave.name});
    data::ConnectionSettings security = dave.connection();
    security.DatabaseName = QStringLiteral("127.0.0.1:security.db");
    failureOf([&] { columnAs(security, QStringLiteral("SELECT COUNT(*) FROM PLG$SRP")); });
}

} // namespace

class TestOfficeServer : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

  private slots:
    void initTestCase() {
        if (test::serverPassword().isEmpty())
            QSKIP("no Firebird server was started for this run");
        QVERIFY(m_home.isValid());
    }

    // Two ordinary users with the role, each in two programs, register, replace and delete side
    // by side: every confirmed article is there, under its own key, none under key 0.
    void twoUsersWithTheRoleSideBySide() {
        const QString database = freshDatabase(QStringLiteral("office"));
        const ServerUser alice(database, QStringLiteral("alice"), true);
        const ServerUser bob(database, QStringLiteral("bob"), true);
        constexpr int kOperations = 12;
        struct Program {
            QTemporaryDir folder;
            QProcess process;
        };
        std::vector<std::unique_ptr<Program>> programs;
        for (const ServerUser* user : {&alice, &bob, &alice, &bob}) {
            auto program = std::make_unique<Program>();
            QVERIFY(program->folder.isValid());
            const QString folder = program->folder.path();
            test::writeFile(folder + QStringLiteral("/connect.ini"), test::serverConnectIni(database));
            test::writeFile(folder + QStringLiteral("/home/.config/casefolio/casefolio.conf"),
                            user->settings());
            const QString tag = QStringLiteral("%1%2").arg(user->name.right(1)).arg(programs.size());
            QVERIFY2(test::startProgram(program->process, QStringLiteral(REGISTER_DRIVER),
                                        {QStringLiteral("shared"), QString::number(kOperations), tag},
                                        {.folder = folder,
                                         .home = folder + QStringLiteral("/home"),
                                         .input = user->password.toUtf8() + "\ngo\n"}),
                     qPrintable(program->process.errorString()));
            programs.push_back(std::move(program));
        }
        QList<QStringList> outputs;
        QString errors;
        for (auto& program : programs) {
            QVERIFY(program->process.waitForFinished(300000));
            errors += QString::fromUtf8(program->process.readAllStandardError());
            QVERIFY2(program->process.exitCode() == 0, qPrintable(errors));
            outputs.append(
                QString::fromUtf8(program->process.readAllStandardOutput()).split(QLatin1Char('\n')));
            QCOMPARE(outputs.last().filter(QStringLiteral("stored ")).size(), kOperations);
        }
        int busy = 0;
        const QMap<QString, QString> expected = test::expectedTitles(outputs, &busy);
        qInfo("busy refusals: %d", busy);
        const QStringList rows = test::storedRows(database);
        QCOMPARE(rows.size(), expected.size());
        for (const QString& row : rows) {
            const QString key = row.section(QLatin1Char('#'), 0, 0);
            QVERIFY2(key != QLatin1String("0"), qPrintable(row));
            QCOMPARE(row.section(QLatin1Char('#'), 1), test::rowText(test::articleFor(expected.value(key))));
        }
        QCOMPARE(test::keyTriggerInactive(database), QStringLiteral("0"));
    }

    // A user without the role, or who holds it and does not take it, reads and writes nothing,
    // and is told which right is missing and who grants it.
    void withoutTheRoleNothingIsReadOrWritten_data() {
        QTest::addColumn<bool>("holdsRole");
        QTest::addColumn<QString>("role");
        QTest::newRow("not granted, named in the settings") << false << data::kUserRole;
        QTest::newRow("granted, not named in the settings") << true << QString();
    }
    void withoutTheRoleNothingIsReadOrWritten() {
        QFETCH(bool, holdsRole);
        QFETCH(QString, role);
        const QString database = freshDatabase(QStringLiteral("no-role"));
        test::writeArticle(database, test::articleFor(QStringLiteral("kept")));
        const QStringList before = test::storedRows(database);
        const ServerUser carol(database, QStringLiteral("carol"), holdsRole);
        auto dm = programAs(carol.connection(role));
        const auto operations = std::vector<std::function<void(data::ArticleStore&)>>{
            [](data::ArticleStore& s) { s.listAll([](const data::ArticleTexts&) {}); },
            [](data::ArticleStore& s) { s.load(1); },
            [](data::ArticleStore& s) { s.registerNew(test::articleFor(QStringLiteral("new"))); },
            [](data::ArticleStore& s) { s.replace(1, test::articleFor(QStringLiteral("replaced"))); },
            [](data::ArticleStore& s) { s.remove(1); }};
        for (const auto& operation : operations) {
            const DatabaseError e = failureOf([&] {
                data::ArticleStore store(dm->articles());
                store.connect();
                operation(store);
            });
            QVERIFY2(e.hasCode(isc_no_priv), e.what());
            QVERIFY2(e.advice().contains(data::kUserRole) &&
                         e.advice().contains(QStringLiteral("casefolio-initdb --grant %1").arg(carol.name)) &&
                         e.advice().contains(QStringLiteral("何も書き込んでいません")),
                     qPrintable(e.advice()));
        }
        QCOMPARE(test::storedRows(database), before);
        QCOMPARE(test::keyTriggerInactive(database), QStringLiteral("0"));
    }

    // The metadata statements a member tries: none may change anything. With the program's own
    // key trigger a member needs no right on the metadata at all; with another program's (the
    // program switches it for a replace) the switch goes through, and nothing else.
    static void addMetadataAttempts() {
        QTest::addColumn<QString>("statement");
        for (const char* sql :
             {"ALTER TABLE LIST_TOROKU ADD EXTRA INTEGER",
              "ALTER TABLE LIST_TOROKU DROP MEMO",
              "ALTER TABLE LIST_TOROKU ALTER COLUMN TAITORU TYPE VARCHAR(80)",
              "DROP TABLE LIST_TOROKU",
              "DROP TABLE REGISTER_LOCK",
              "CREATE TABLE OTHER (ID INTEGER)",
              "ALTER TRIGGER TRG_REPORT AS BEGIN NEW.KEY1 = 0; END",
              "ALTER TRIGGER TRG_REPORT POSITION 5",
              "ALTER TRIGGER TRG_REPORT ACTIVE AFTER INSERT",
              "DROP TRIGGER TRG_REPORT",
              "CREATE TRIGGER T2 FOR LIST_TOROKU BEFORE INSERT AS BEGIN END",
              "RECREATE TRIGGER TRG_REPORT FOR LIST_TOROKU BEFORE INSERT AS BEGIN END",
              "ALTER TRIGGER CASEFOLIO_DDL_GUARD INACTIVE",
              "DROP TRIGGER CASEFOLIO_DDL_GUARD",
              "GRANT SELECT ON LIST_TOROKU TO PUBLIC",
              "REVOKE DELETE ON LIST_TOROKU FROM ROLE CASEFOLIO_USER",
              "GRANT CASEFOLIO_USER TO PUBLIC",
              "CREATE OR ALTER VIEW CASEFOLIO_SCHEMA (VERSION) AS SELECT 9 FROM RDB$DATABASE",
              "ALTER SEQUENCE GEN_LIST_TOROKU_KEY1 RESTART WITH 0",
              "CREATE INDEX I1 ON LIST_TOROKU (TAITORU)",
              "DROP ROLE CASEFOLIO_USER",
              "CREATE USER INTRUDER PASSWORD 'x'"})
            QTest::newRow(sql) << QString::fromLatin1(sql);
    }
    void aMemberSwitchesAnotherProgramsKeyTriggerAndNothingElse_data() { addMetadataAttempts(); }
    void aMemberSwitchesAnotherProgramsKeyTriggerAndNothingElse() {
        QFETCH(QString, statement);
        const QString database = freshDatabase(QStringLiteral("guard"));
        test::useAnotherProgramsKeyTrigger(database);
        const ServerUser dave(database, QStringLiteral("dave"), true);
        // The program's own switches go through.
        for (const char* sql : {"ALTER TRIGGER TRG_REPORT INACTIVE ;", "ALTER TRIGGER TRG_REPORT ACTIVE ;",
                                "ALTER TRIGGER TRG_REPORT"})
            test::executeAs(dave.connection(), QLatin1String(sql));
        QCOMPARE(test::keyTriggerInactive(database), QStringLiteral("0"));
        refusedAndNothingChanged(database, dave, statement);
    }
    void aMemberAltersNothingWithTheProgramsOwnKeyTrigger_data() {
        addMetadataAttempts();
        for (const char* sql : {"ALTER TRIGGER TRG_REPORT INACTIVE ;", "ALTER TRIGGER TRG_REPORT ACTIVE ;",
                                "ALTER TRIGGER TRG_REPORT", "COMMENT ON TABLE LIST_TOROKU IS 'x'",
                                "COMMENT ON TRIGGER TRG_REPORT IS 'x'"})
            QTest::newRow(sql) << QString::fromLatin1(sql);
    }
    void aMemberAltersNothingWithTheProgramsOwnKeyTrigger() {
        QFETCH(QString, statement);
        const QString database = freshDatabase(QStringLiteral("own-trigger"));
        const ServerUser dave(database, QStringLiteral("dave"), true);
        refusedAndNothingChanged(database, dave, statement);
    }

    // The key generator is the key trigger's alone: a member cannot draw from it, nor step it
    // anywhere (which would stop or disorder every later register). A member who asks the
    // program's own trigger to keep a key gets one only if it was given out before: no key can
    // be taken ahead of the generator.
    void membersCannotMoveTheKeyGenerator_data() {
        QTest::addColumn<QString>("statement");
        for (const char* sql : {"SELECT GEN_ID(GEN_LIST_TOROKU_KEY1, 2147483647 - "
                                "GEN_ID(GEN_LIST_TOROKU_KEY1, 0)) FROM RDB$DATABASE",
                                "SELECT GEN_ID(GEN_LIST_TOROKU_KEY1, -5) FROM RDB$DATABASE",
                                "SELECT GEN_ID(GEN_LIST_TOROKU_KEY1, 0) FROM RDB$DATABASE",
                                "SELECT NEXT VALUE FOR GEN_LIST_TOROKU_KEY1 FROM RDB$DATABASE"})
            QTest::newRow(sql) << QString::fromLatin1(sql);
    }
    void membersCannotMoveTheKeyGenerator() {
        QFETCH(QString, statement);
        const QString database = freshDatabase(QStringLiteral("generator"));
        test::writeArticle(database, test::articleFor(QStringLiteral("one")));
        const ServerUser erin(database, QStringLiteral("erin"), true);
        const QString generator = QStringLiteral("SELECT GEN_ID(GEN_LIST_TOROKU_KEY1, 0) FROM RDB$DATABASE");
        const DatabaseError e = failureOf([&] { columnAs(erin.connection(), statement); });
        QVERIFY2(e.hasCode(isc_no_priv), e.what());
        QCOMPARE(test::queryColumn(database, generator), QStringList{QStringLiteral("1")});
        // Keys ahead of the generator are not kept, even when asked for; the next key is the next.
        test::executeAs(erin.connection(),
                        QStringLiteral("EXECUTE BLOCK AS DECLARE x INTEGER; BEGIN "
                                       "x = RDB$SET_CONTEXT('USER_TRANSACTION', 'CASEFOLIO_KEEP_KEY', '1'); "
                                       "INSERT INTO LIST_TOROKU (KEY1, TAITORU) VALUES (2, 'ahead'); END"));
        QCOMPARE(test::queryColumn(database, QStringLiteral("SELECT KEY1 FROM LIST_TOROKU ORDER BY KEY1")),
                 (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        auto dm = programAs(erin.connection());
        data::ArticleStore store(dm->articles());
        store.connect();
        store.registerNew(test::articleFor(QStringLiteral("next")));
        QCOMPARE(test::queryColumn(database, QStringLiteral("SELECT KEY1 FROM LIST_TOROKU ORDER BY KEY1")),
                 (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    }

    // With another program's key trigger, COMMENT ON a table, a column, an index or a trigger
    // passes for a member: ALTER ANY TABLE (which that trigger's switch needs) allows it, and
    // Firebird 3 fires no DDL trigger for it, so the guard never sees it. It writes the object's
    // comment (RDB$DESCRIPTION) and nothing else; the program never reads comments, and works on
    // as before. (With the program's own trigger a member holds no such right: refused above.)
    void aMembersCommentChangesNothingTheProgramUses_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("comment");
        const auto row = [](const char* statement, const char* comment) {
            QTest::newRow(statement) << QString::fromLatin1(statement) << QString::fromLatin1(comment);
        };
        row("COMMENT ON TABLE LIST_TOROKU IS 'x'",
            "SELECT RDB$DESCRIPTION FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'LIST_TOROKU'");
        row("COMMENT ON COLUMN LIST_TOROKU.TAITORU IS 'x'",
            "SELECT RDB$DESCRIPTION FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'LIST_TOROKU' "
            "AND RDB$FIELD_NAME = 'TAITORU'");
        row("COMMENT ON INDEX PK_LIST_TOROKU_SEARCH IS 'x'",
            "SELECT RDB$DESCRIPTION FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'PK_LIST_TOROKU_SEARCH'");
        row("COMMENT ON TRIGGER TRG_REPORT IS 'x'",
            "SELECT RDB$DESCRIPTION FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'TRG_REPORT'");
        row("COMMENT ON TABLE REGISTER_LOCK IS 'x'",
            "SELECT RDB$DESCRIPTION FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'REGISTER_LOCK'");
    }
    void aMembersCommentChangesNothingTheProgramUses() {
        QFETCH(QString, statement);
        QFETCH(QString, comment);
        const QString database = freshDatabase(QStringLiteral("comment"));
        test::useAnotherProgramsKeyTrigger(database);
        test::writeArticle(database, test::articleFor(QStringLiteral("kept")));
        const ServerUser iris(database, QStringLiteral("iris"), true);
        const QStringList before = metadata(database);
        test::executeAs(iris.connection(), statement);
        QCOMPARE(test::queryColumn(database, comment), QStringList{QStringLiteral("x")});
        QCOMPARE(metadata(database), before);
        // The member's program registers, replaces (switching the key trigger), lists and
        // deletes as before.
        auto dm = programAs(iris.connection());
        data::ArticleStore store(dm->articles());
        store.connect();
        store.registerNew(test::articleFor(QStringLiteral("new")));
        store.replace(1, test::articleFor(QStringLiteral("replaced")));
        QStringList listed;
        store.listAll([&](const data::ArticleTexts& article) { listed.append(article.KEY1); });
        store.remove(2);
        store.disconnect();
        QCOMPARE(listed, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        QCOMPARE(test::storedRows(database),
                 QStringList{test::storedRow(1, test::articleFor(QStringLiteral("replaced")))});
        QCOMPARE(test::keyTriggerInactive(database), QStringLiteral("0"));
    }

    // Taking the role away, or the user, ends the person's open sessions in the database: a
    // session keeps the rights it attached with, so it would otherwise read and write on until
    // it disconnects. Their next statement fails with the engine's "connection shutdown"; the
    // command says how many it ended; another member's session goes on.
    void revokingEndsThePersonsSessions_data() {
        QTest::addColumn<QString>("command");
        QTest::newRow("--revoke") << QStringLiteral("--revoke");
        QTest::newRow("--remove-user") << QStringLiteral("--remove-user");
    }
    void revokingEndsThePersonsSessions() {
        QFETCH(QString, command);
        const QString database = freshDatabase(QStringLiteral("sessions"));
        test::writeArticle(database, test::articleFor(QStringLiteral("kept")));
        ServerUser jack(database, QStringLiteral("jack"), true);
        const ServerUser kate(database, QStringLiteral("kate"), true);
        const QString count = QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU");
        // Two programs of jack's, one of kate's, each connected and reading.
        data::QuerySession jackAtHome(jack.connection());
        data::QuerySession jackAtWork(jack.connection());
        data::QuerySession kateAtWork(kate.connection());
        for (data::QuerySession* session : {&jackAtHome, &jackAtWork, &kateAtWork})
            QCOMPARE(session->column(count), QStringList{QStringLiteral("1")});

        // The name as typed, in lower case: Firebird keeps it in upper case.
        const test::Finished done = test::runProgram(kInitdb, {command, jack.name.toLower(), database},
                                                     {.environment = adminEnvironment()});
        QVERIFY2(done.succeeded(), done.err.constData());
        jack.removed = command == QLatin1String("--remove-user");
        for (data::QuerySession* session : {&jackAtHome, &jackAtWork}) {
            const DatabaseError e = failureOf([&] { session->column(count); });
            QVERIFY2(e.hasCode(isc_att_shutdown), e.what());
            QVERIFY2(e.advice().contains(QStringLiteral("この接続を終わらせました")), qPrintable(e.advice()));
        }
        QVERIFY2(done.out.contains(
                     QStringLiteral("ended 2 open sessions of %1 in %2\n").arg(jack.name, database).toUtf8()),
                 done.out.constData());
        QCOMPARE(kateAtWork.column(count), QStringList{QStringLiteral("1")});
        kateAtWork.close();
        // Nothing was left to end.
        const test::Finished again = test::runProgram(
            kInitdb, {QStringLiteral("--revoke"), kate.name, database}, {.environment = adminEnvironment()});
        QVERIFY2(again.out.contains(QStringLiteral("ended 0 open sessions of %1").arg(kate.name).toUtf8()),
                 again.out.constData());
    }

    // An older database (no REGISTER_LOCK, no role): the program writes nothing and names the
    // administrator's command, for SYSDBA as for a named user; after the command, both work.
    void anOlderDatabaseWaitsForTheAdministratorsUpgrade() {
        const QString database = QStringLiteral("127.0.0.1:") + test::serverDatabaseFolder() +
                                 QStringLiteral("/old-%1.fdb").arg(QCoreApplication::applicationPid());
        data::createDatabase(database, QStringLiteral("SYSDBA"), test::serverPassword(),
                             data::schemaScriptUpTo(1));
        test::writeArticle(database, test::articleFor(QStringLiteral("old")));
        const ServerUser erin(database, QStringLiteral("erin"), false);
        const QStringList before = test::storedRows(database);
        const QStringList metadataBefore = metadata(database);
        for (const data::ConnectionSettings& connection : {test::connectionTo(database), erin.connection()}) {
            auto dm = programAs(connection);
            const DatabaseError e = failureOf([&] {
                data::ArticleStore store(dm->articles());
                store.connect();
                store.registerNew(test::articleFor(QStringLiteral("new")));
            });
            const QString said = e.advice() + e.message();
            QVERIFY2(said.contains(QStringLiteral("casefolio-initdb --upgrade %1").arg(database)),
                     qPrintable(said));
        }
        QCOMPARE(test::storedRows(database), before);
        QCOMPARE(metadata(database), metadataBefore);
        QCOMPARE(data::databaseSchemaVersion(test::connectionTo(database)), 1);

        const test::Finished upgraded = test::runProgram(kInitdb, {QStringLiteral("--upgrade"), database},
                                                         {.environment = adminEnvironment()});
        QVERIFY2(upgraded.succeeded(), upgraded.err.constData());
        QVERIFY2(upgraded.out.contains(QByteArray("schema version 1 -> ") +
                                       QByteArray::number(data::currentSchemaVersion())),
                 upgraded.out.constData());
        const test::Finished granted = test::runProgram(
            kInitdb, {QStringLiteral("--grant"), erin.name, database}, {.environment = adminEnvironment()});
        QVERIFY2(granted.succeeded(), granted.err.constData());
        const test::Finished again = test::runProgram(kInitdb, {QStringLiteral("--upgrade"), database},
                                                      {.environment = adminEnvironment()});
        QVERIFY2(again.out.contains(QByteArray("schema version ") +
                                    QByteArray::number(data::currentSchemaVersion()) + ", up to date"),
                 again.out.constData());

        auto dm = programAs(erin.connection());
        data::ArticleStore store(dm->articles());
        store.connect();
        store.registerNew(test::articleFor(QStringLiteral("new")));
        QCOMPARE(test::storedRows(database),
                 before + QStringList{test::storedRow(2, test::articleFor(QStringLiteral("new")))});
        // The member's search reads the search copies the upgrade made and the register wrote.
        for (const data::SearchField field : {data::SearchField::Title, data::SearchField::Memo}) {
            QStringList found;
            store.connect();
            store.search({field, QStringLiteral("ＮＥＷ"), false, false},
                         [&](data::ArticleTexts& article) { found.append(article.KEY1); });
            store.disconnect();
            QCOMPARE(found, QStringList{QStringLiteral("2")});
        }
    }

    // REGISTER_LOCK without its row on a server (an upgrade stopped half-way), where registers
    // take the lock (another program's key trigger): the register writes nothing and names the
    // upgrade, which puts the row back.
    void aMissingLockRowOnAServerWaitsForTheUpgrade() {
        const QString database = freshDatabase(QStringLiteral("no-lock-row"));
        test::useAnotherProgramsKeyTrigger(database);
        test::execute(database, QStringLiteral("DELETE FROM REGISTER_LOCK"));
        auto dm = programAs(test::connectionTo(database));
        const DatabaseError e = failureOf([&] {
            data::ArticleStore store(dm->articles());
            store.connect();
            store.registerNew(test::articleFor(QStringLiteral("new")));
        });
        QVERIFY2(e.message().contains(QStringLiteral("casefolio-initdb --upgrade %1").arg(database)),
                 e.what());
        QVERIFY(test::storedRows(database).isEmpty());
        const test::Finished upgraded = test::runProgram(kInitdb, {QStringLiteral("--upgrade"), database},
                                                         {.environment = adminEnvironment()});
        QVERIFY2(upgraded.succeeded(), upgraded.err.constData());
        data::ArticleStore store(dm->articles());
        store.connect();
        store.registerNew(test::articleFor(QStringLiteral("new")));
        QCOMPARE(test::storedRows(database),
                 QStringList{test::storedRow(1, test::articleFor(QStringLiteral("new")))});
    }

    // The program's connections to a server are encrypted, as the server sees them; a server
    // that refuses encryption is refused, with the program's words on it.
    void theWireIsEncrypted() {
        const QString database = freshDatabase(QStringLiteral("wire"));
        const ServerUser frank(database, QStringLiteral("frank"), true);
        QCOMPARE(
            columnAs(frank.connection(),
                     QStringLiteral("SELECT RDB$GET_CONTEXT('SYSTEM', 'WIRE_ENCRYPTED') FROM RDB$DATABASE")),
            QStringList{QStringLiteral("TRUE")});
        if (::geteuid() != 0)
            QSKIP("starting a server of the test's own needs root");
        const PlainWireServer plain(3000 + static_cast<int>(QCoreApplication::applicationPid() % 1000) + 100);
        QVERIFY(plain.listening());
        // The server works, unencrypted, for a client that allows that (isql with the system's
        // client settings).
        const test::Finished made = test::runProgram(
            QStringLiteral("isql-fb"), {QStringLiteral("-q")},
            {.environment = adminEnvironment(),
             .input = QStringLiteral(
                          "CREATE DATABASE '%1'; SELECT RDB$GET_CONTEXT('SYSTEM', 'WIRE_ENCRYPTED') FROM "
                          "RDB$DATABASE;")
                          .arg(plain.databaseName())
                          .toUtf8()});
        QVERIFY2(made.succeeded() && made.out.contains("FALSE"), made.out + made.err);
        const data::ConnectionSettings admin = data::ConnectionSettings::onServer(
            plain.databaseName(), QStringLiteral("SYSDBA"), test::serverPassword(), QString());
        const DatabaseError e = failureOf([&] {
            data::IBDatabase db;
            db.Connection = admin;
            db.setConnected(true);
        });
        QVERIFY2(e.hasCode(isc_wirecrypt_incompatible), e.what());
        QVERIFY2(e.advice().contains(QStringLiteral("WireCrypt")), qPrintable(e.advice()));
    }

    // casefolio-backup backs a server database up through the server, named and kept as for a
    // local file, and the backup restores whole.
    void aServerBackupRestoresWhole() {
        const QString database = freshDatabase(QStringLiteral("backed-up"));
        for (const QString& title : {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")})
            test::writeArticle(database, test::articleFor(title));
        test::execute(database, QStringLiteral("DELETE FROM LIST_TOROKU WHERE KEY1 = 2"));
        const QStringList stored = test::storedRows(database);
        const QString home = test::homeWithoutEndBackup(m_home.path());
        test::writeFile(home + QStringLiteral("/.config/casefolio/casefolio.conf"), "[backup]\nkeep=2\n");
        QStringList backups;
        for (int i = 0; i < 3; ++i) {
            const test::Finished backedUp = test::runProgram(
                QStringLiteral(BACKUP_TOOL), {database}, {.home = home, .environment = adminEnvironment()});
            QVERIFY2(backedUp.succeeded(), backedUp.err.constData());
            backups.append(QString::fromUtf8(backedUp.out).trimmed());
        }
        const QString folder = QFileInfo(serverFile(database)).absolutePath() + QStringLiteral("/backups");
        const QRegularExpression named(QStringLiteral("^%1/backed-up-\\d+-\\d+_\\d{8}-\\d{6}(-\\d+)?\\.fbk$")
                                           .arg(QRegularExpression::escape(folder)));
        for (const QString& path : backups)
            QVERIFY2(named.match(path).hasMatch(), qPrintable(path));
        // Written by the server's process, each is no easier to read than the database itself.
        const QFileInfo databaseFile(serverFile(database));
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                            QFileDevice::WriteOther;
        for (const QString& path : {backups.at(1), backups.at(2)}) {
            const QFileInfo written(path);
            QVERIFY2(!(written.permissions() & others & ~databaseFile.permissions()), qPrintable(path));
            QCOMPARE(written.groupId(), databaseFile.groupId());
        }
        // Their folder is made like the database's folder.
        const QFileInfo databaseFolder(databaseFile.absolutePath());
        QCOMPARE(QFileInfo(folder).permissions(), databaseFolder.permissions());
        QCOMPARE(QFileInfo(folder).groupId(), databaseFolder.groupId());
        // The newest two stay.
        QVERIFY(!QFileInfo::exists(backups.at(0)));
        QVERIFY(QFileInfo::exists(backups.at(1)) && QFileInfo::exists(backups.at(2)));
        const QString restored = QStringLiteral("127.0.0.1:") + test::serverDatabaseFolder() +
                                 QStringLiteral("/restored-%1.fdb").arg(QCoreApplication::applicationPid());
        const test::Finished restoring = test::runProgram(
            QStringLiteral(BACKUP_TOOL), {QStringLiteral("--restore"), backups.at(2), restored},
            {.home = home, .environment = adminEnvironment()});
        QVERIFY2(restoring.succeeded(), restoring.err.constData());
        QCOMPARE(test::storedRows(restored), stored);
        QCOMPARE(data::databaseSchemaVersion(test::connectionTo(restored)), data::currentSchemaVersion());
        // Never over an existing database.
        const test::Finished over = test::runProgram(QStringLiteral(BACKUP_TOOL),
                                                     {QStringLiteral("--restore"), backups.at(2), restored},
                                                     {.home = home, .environment = adminEnvironment()});
        QVERIFY(!over.succeeded());
        QCOMPARE(test::storedRows(restored), stored);
    }
};

QTEST_GUILESS_MAIN(TestOfficeServer)
#include "test_office_server.moc"
