/*
 * Runs Qt Test cases on how connect.ini in the current directory decides which database is opened
 * and with which connection parameters. The file-based cases share one path: make a temporary
 * directory the current one, write connect.ini if the case has one, then build a data::TDM and
 * look at the connection it has set up. That order matters, because the name is already chosen
 * once the TDM exists. Further cases call the ini reader directly on text, or follow a connection
 * through to reading an article or failing to open.
 */
#include "data/articles/ArticleStore.h"
#include "data/articles/Schema.h"
#include "data/firebird/FbHandles.h"
#include "data/program/DM1.h"
#include "platform/core/Error.h"
#include "platform/core/IniFile.h"
#include "support/ArticleSamples.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace casefolio;

// The current directory belongs to the whole process, so these cases depend on running one after
// another. Qt Test pairs a slot with its _data slot by name and runs it once per row.
class TestConnectIni : public QObject {
    Q_OBJECT
  private:
    QString m_originalDir;

  private slots:
    void initTestCase() { m_originalDir = QDir::currentPath(); }
    // Runs after each row, even one that returned early from a failed check, so no row starts
    // inside the deleted temporary directory of the one before.
    void cleanup() { QDir::setCurrent(m_originalDir); }

    // The database name the data module chooses from connect.ini in the current directory.
    void databaseName_data() {
        QTest::addColumn<QByteArray>("contents"); // "<none>": no file at all
        QTest::addColumn<QString>("expected");    // "<local>": the data folder's DATA.FDB
        QTest::newRow("no file") << QByteArray("<none>") << QString();
        QTest::newRow("local") << QByteArray("[SECTION]\nMode=local_SYS\n") << QStringLiteral("<local>");
        QTest::newRow("local ignores server")
            << QByteArray("[SECTION]\nMode=local_SYS\nServer_SYS=db:/x.fdb\n") << QStringLiteral("<local>");
        QTest::newRow("names without case, CRLF")
            << QByteArray("[section]\r\nmode = local_SYS\r\n") << QStringLiteral("<local>");
        // Section and key names match in any case, but the value does not: LOCAL_SYS is not
        // local_SYS, so the name comes from Server_SYS.
        QTest::newRow("mode in capitals is the server case")
            << QByteArray("[SECTION]\nMode=LOCAL_SYS\nServer_SYS=srv:/db/DATA.FDB\n")
            << QStringLiteral("srv:/db/DATA.FDB");
        QTest::newRow("server") << QByteArray("[SECTION]\nMode=Server\nServer_SYS=localhost:/var/db/A.FDB\n")
                                << QStringLiteral("localhost:/var/db/A.FDB");
        // With neither the local mode nor a server the name stays empty. Building the data module
        // still succeeds; the error comes on connecting, as missingDatabaseNameFailsOnConnect
        // shows.
        QTest::newRow("no mode, no server") << QByteArray("[SECTION]\n") << QString();
        QTest::newRow("other section") << QByteArray("[OTHER]\nMode=local_SYS\n") << QString();
        QTest::newRow("utf8 bom and comment")
            << QByteArray("\xEF\xBB\xBF; note\n[SECTION]\nMode=local_SYS\n") << QStringLiteral("<local>");
        // The length of 33 is given because the bytes contain NULs; without it the array would end
        // at the first byte and the row would test an empty file. The \x01 inside the brackets
        // keeps the header from matching SECTION.
        QTest::newRow("binary junk") << QByteArray("\x00\xff\xfe[SEC\x01TION]\n\x80\x81=\n\x00Mode=local_SYS",
                                                   33)
                                     << QString();
        QTest::newRow("japanese path") << QByteArray("[SECTION]\nServer_SYS=localhost:/データ/記事.FDB\n")
                                       << QStringLiteral("localhost:/データ/記事.FDB");
        QTest::newRow("mode in capitals, no server")
            << QByteArray("[SECTION]\r\nMode=LOCAL_SYS\r\n") << QString();
        // A mode counts only within SECTION, so the local_SYS under OTHER is passed over and the
        // server name is used.
        QTest::newRow("local under another section, CRLF")
            << QByteArray("[OTHER]\r\nmode=local_SYS\r\n[SECTION]\r\nServer_SYS=srv:/x.fdb\r\n")
            << QStringLiteral("srv:/x.fdb");
        QTest::newRow("quoted") << QByteArray("[SECTION]\nMode=\"local_SYS\"\n") << QStringLiteral("<local>");
        QTest::newRow("trailing blanks")
            << QByteArray("[SECTION]\nMode=local_SYS \t\r\n") << QStringLiteral("<local>");
    }
    void databaseName() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        // The file object lives only in this block: its destructor flushes and closes connect.ini
        // before the data module reads it. Moving it out of the block would need an explicit
        // close.
        if (contents != "<none>") {
            QFile f(dir.filePath(QStringLiteral("connect.ini")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(contents);
        }
        data::TDM dm;
        // The temporary directory has a new name on each run, so the marker in the table is turned
        // into a real path here.
        if (expected == QLatin1String("<local>"))
            expected = QDir::currentPath() + QStringLiteral("/data/DATA.FDB");
        QCOMPARE(dm.IBDatabase1->Connection.DatabaseName, expected);
        // Choosing a name must not open anything; no DATA.FDB exists in this directory.
        QVERIFY(!dm.IBDatabase1->Connected());
        QCOMPARE(dm.IBTransaction1->Params,
                 (QStringList{QStringLiteral("read_committed"), QStringLiteral("no_rec_version"),
                              QStringLiteral("wait")}));

        // The shell scripts ask casefolio-initdb, which must answer by the same rule.
        const test::Finished initdb = test::runProgram(
            QStringLiteral(CASEFOLIO_INITDB), {QStringLiteral("--local-path"), dir.path()}, {}, 60000);
        // Checked first, since the exit code means nothing for a run that did not end.
        QVERIFY(initdb.ended);
        const bool local =
            dm.IBDatabase1->Connection.DatabaseName == QDir::currentPath() + QStringLiteral("/data/DATA.FDB");
        // A local database gives exit code 0 and its path with a line break on standard output.
        // Both other outcomes, a server name and no name at all, give 3 and no output: the rows
        // "server" and "no file" expect the same answer.
        QCOMPARE(initdb.exitCode, local ? 0 : 3);
        QCOMPARE(QString::fromLocal8Bit(initdb.out),
                 local ? dm.IBDatabase1->Connection.DatabaseName + QLatin1Char('\n') : QString());
    }

    // Only Mode=local_SYS keeps a plain path to the embedded engine; in the server case the
    // name goes to the client library with the providers its configuration names.
    void embeddedEngineOnlyForTheLocalFile_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("config"); // the isc_dpb_config text sent, "" for none
        QTest::newRow("local file") << QByteArray("[SECTION]\nMode=local_SYS\n") << "Providers=Engine12";
        QTest::newRow("local ignores a plain server path")
            << QByteArray("[SECTION]\nMode=local_SYS\nServer_SYS=/var/db/A.FDB\n") << "Providers=Engine12";
        // The path looks like a local file, yet no provider is forced: the mode decides, not the
        // form of the name.
        QTest::newRow("server mode, plain path")
            << QByteArray("[SECTION]\nMode=Server\nServer_SYS=/var/db/A.FDB\n") << "";
        QTest::newRow("no mode, plain path") << QByteArray("[SECTION]\nServer_SYS=/var/db/A.FDB\n") << "";
        QTest::newRow("mode in capitals, plain path")
            << QByteArray("[SECTION]\nMode=LOCAL_SYS\nServer_SYS=data/DATA.FDB\n") << "";
        // A server is reached over an encrypted wire only.
        QTest::newRow("server name") << QByteArray("[SECTION]\nServer_SYS=127.0.0.1:/var/db/A.FDB\n")
                                     << "WireCrypt=Required";
    }
    void embeddedEngineOnlyForTheLocalFile() {
        QFETCH(QByteArray, contents);
        QFETCH(QString, config);
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        QFile f(dir.filePath(QStringLiteral("connect.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
        // Closed by hand because f lives until the end of the function, and unflushed text would
        // be missed by the data module below.
        f.close();
        data::TDM dm;
        // The rows' databases are never created; only the parameter block is examined.
        const std::vector<unsigned char> dpb = dm.IBDatabase1->attachParameters(QStringLiteral("pw"));
        // Read back by the client library's own parser.
        QStringList configs;
        QString user;
        data::fb::Status status;
        data::fb::Ref<Firebird::IXpbBuilder> reader(data::fb::util()->getXpbBuilder(
            &status, Firebird::IXpbBuilder::DPB, dpb.data(), static_cast<unsigned>(dpb.size())));
        // Strings are fetched only for the two tags of interest, as other entries in a block may
        // hold numbers or raw bytes.
        for (reader->rewind(&status); !reader->isEof(&status); reader->moveNext(&status)) {
            if (reader->getTag(&status) == isc_dpb_config)
                configs.append(QString::fromUtf8(reader->getString(&status)));
            if (reader->getTag(&status) == isc_dpb_user_name)
                user = QString::fromUtf8(reader->getString(&status));
        }
        // Comparing whole lists also catches a config entry sent twice, or one sent where the row
        // expects none.
        QCOMPARE(configs, config.isEmpty() ? QStringList() : QStringList{config});
        QVERIFY(!user.isEmpty());
    }

    // The role of the settings goes into the connection's parameter block, and into every
    // connection made from a copy of the value; without one, none is sent.
    void theSettingsRoleIsTakenByEveryConnection_data() {
        QTest::addColumn<QString>("role");
        QTest::newRow("role") << "CASEFOLIO_USER";
        // This row stores an empty role rather than leaving the key out, and an empty role must
        // send no entry.
        QTest::newRow("none") << "";
    }
    void theSettingsRoleIsTakenByEveryConnection() {
        QFETCH(QString, role);
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        // On Unix, QSettings derives its user directory from this variable, so it is set ahead of
        // the write below and of the data module.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
        // The settings object is a temporary: it is destroyed at the end of the statement, which
        // writes the role to disk before the data module is built.
        QSettings(QStringLiteral("casefolio"), QStringLiteral("casefolio"))
            .setValue(QStringLiteral("database/role"), role);
        QFile f(dir.filePath(QStringLiteral("connect.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[SECTION]\nServer_SYS=127.0.0.1:/var/db/A.FDB\n");
        f.close();
        data::TDM dm;
        // Only the Connection value is copied into this second database object, so finding the
        // role there proves that it travels with that value and not with the object that loaded
        // it.
        data::IBDatabase copy;
        copy.Connection = dm.IBDatabase1->Connection;
        for (const data::IBDatabase* database :
             std::initializer_list<const data::IBDatabase*>{dm.IBDatabase1.get(), &copy}) {
            const std::vector<unsigned char> dpb = database->attachParameters(QStringLiteral("pw"));
            // Declared inside the loop, so each connection must send the role exactly once by
            // itself.
            QStringList roles;
            data::fb::Status status;
            data::fb::Ref<Firebird::IXpbBuilder> reader(data::fb::util()->getXpbBuilder(
                &status, Firebird::IXpbBuilder::DPB, dpb.data(), static_cast<unsigned>(dpb.size())));
            for (reader->rewind(&status); !reader->isEof(&status); reader->moveNext(&status))
                if (reader->getTag(&status) == isc_dpb_sql_role_name)
                    roles.append(QString::fromUtf8(reader->getString(&status)));
            QCOMPARE(roles, role.isEmpty() ? QStringList() : QStringList{role});
        }
        qunsetenv("XDG_CONFIG_HOME");
    }

    // A plain path in the server case is still opened: by the providers the client library is
    // configured with (the embedded engine among them here), with the name unchanged.
    void serverModePlainPathOpens() {
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        const QString database = dir.filePath(QStringLiteral("記事/SERVER.FDB"));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("記事"))));
        data::createDatabase(database, QStringLiteral("SYSDBA"), QString(), data::schemaScript());
        QFile f(dir.filePath(QStringLiteral("connect.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Written as UTF-8, the encoding in which the "japanese path" row shows the ini file is
        // read.
        f.write("[SECTION]\nMode=Server\nServer_SYS=" + database.toUtf8() + "\n");
        f.close();
        data::TDM dm;
        QCOMPARE(dm.IBDatabase1->Connection.DatabaseName, database);
        QVERIFY(!dm.IBDatabase1->Connection.EmbeddedOnly);
        data::ArticleTexts titleOnly; // every other column NULL
        titleOnly.TAITORU = QStringLiteral("一件");
        // Written by path, apart from the data module, so the listing below shows that the module
        // opened this very file.
        test::writeArticle(database, titleOnly);
        QStringList titles;
        // A database error is caught to report its message as an ordinary test failure; connect()
        // comes before the listing, which needs an open database.
        try {
            data::ArticleStore store(dm.articles());
            store.connect();
            store.listAll([&](const data::ArticleTexts& article) { titles.append(article.TAITORU); });
        } catch (const DatabaseError& e) {
            QFAIL(qPrintable(e.message()));
        }
        QCOMPARE(titles, QStringList{QStringLiteral("一件")});
    }

    void valueIsCutAt2047Characters() {
        // Of 3000 characters the first 2047 are kept, without an error. The text also has no final
        // line break, so a value ending with the text is read too.
        const QByteArray value(3000, 'x');
        QCOMPARE(platform::IniFile::readFromText("[S]\nK=" + value, QStringLiteral("S"), QStringLiteral("K"),
                                                 QString())
                     .size(),
                 2047);
    }

    // The second K in the section and the repeated [S] are both ignored, giving "first" and
    // neither "second" nor "third". Asking for "s" and "k" also covers matching without case.
    void firstSectionAndKeyWin() {
        const QByteArray text = "[S]\nK=first\nK=second\n[S]\nK=third\n";
        QCOMPARE(platform::IniFile::readFromText(text, QStringLiteral("s"), QStringLiteral("k"), QString()),
                 QStringLiteral("first"));
    }

    void missingDatabaseNameFailsOnConnect() {
        QTemporaryDir dir;
        QVERIFY(QDir::setCurrent(dir.path()));
        data::TDM dm;
        try {
            dm.IBDatabase1->setConnected(true);
            // QFAIL records the failure and returns, so a connection that wrongly succeeds is not
            // mistaken for the expected exception.
            QFAIL("connected without a database name");
        } catch (const DatabaseError& e) {
            QCOMPARE(e.message(), QStringLiteral("Database name is missing"));
        }
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestConnectIni)
#include "test_connect_ini.moc"
