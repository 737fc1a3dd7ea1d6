// A database that connect.ini names by a plain path in the server case is not the program's
// local file: the client library opens it with the providers its configuration names. Every
// connection the program makes to it, the main one and the ones a replace and the engine's
// warm-up make beside it, must go the same way.
//
// The client library here is configured as on an office desktop without the embedded engine
// (Providers = Remote, Loopback): a plain path then reaches the server on loopback, and a
// connection that insisted on the embedded engine would fail.

#include "data/articles/ArticleStore.h"
#include "data/articles/Schema.h"
#include "data/engine/EngineEnvironment.h"
#include "data/engine/EngineWarmUp.h"
#include "data/program/DM1.h"
#include "support/ArticleSamples.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace casefolio;

namespace {

const QString kSystemRoot = QStringLiteral(CASEFOLIO_FIREBIRD_ROOT);

// A configuration root for the client library with every piece of the system's but the
// embedded engine.
bool prepareClientOnlyRoot(const QString& root) {
    QDir dir(root);
    if (!dir.mkpath(QStringLiteral("plugins")))
        return false;
    for (const char* entry : {"intl", "firebird.msg", "lib", "UDF", "plugins.conf", "databases.conf"})
        QFile::link(kSystemRoot + QLatin1Char('/') + QLatin1String(entry),
                    dir.filePath(QLatin1String(entry)));
    const QDir plugins(kSystemRoot + QStringLiteral("/plugins"));
    for (const QString& plugin : plugins.entryList(QDir::Files)) {
        if (plugin != QLatin1String("libEngine12.so"))
            QFile::link(plugins.filePath(plugin), dir.filePath(QStringLiteral("plugins/") + plugin));
    }
    QFile conf(dir.filePath(QStringLiteral("firebird.conf")));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write("Providers = Remote, Loopback\n");
    return true;
}

} // namespace

class TestServerPlainPath : public QObject {
    Q_OBJECT

    QTemporaryDir m_folder;
    QString m_database; // the plain path, as the server sees it

    // A data module as connect.ini with Mode=Server and Server_SYS set to the plain path gives it.
    std::unique_ptr<data::TDM> serverModule() const {
        QFile ini(m_folder.filePath(QStringLiteral("connect.ini")));
        if (!ini.open(QIODevice::WriteOnly))
            return nullptr;
        ini.write("[SECTION]\nMode=Server\nServer_SYS=" + m_database.toUtf8() + "\n");
        ini.close();
        auto dm = std::make_unique<data::TDM>();
        dm->IBDatabase1->Connection.Params = {QStringLiteral("user_name=SYSDBA"),
                                              QStringLiteral("password=") + test::serverPassword(),
                                              QStringLiteral("lc_ctype=UTF8")};
        return dm;
    }

    QString byServer() const { return QStringLiteral("127.0.0.1:") + m_database; }

  private slots:
    void initTestCase() {
        if (test::serverPassword().isEmpty())
            QSKIP("no Firebird server on loopback (scripts/test.sh starts one)");
        QVERIFY(prepareClientOnlyRoot(m_folder.filePath(QStringLiteral("firebird"))));
        qputenv("FIREBIRD", QFile::encodeName(m_folder.filePath(QStringLiteral("firebird"))));
        QVERIFY(QDir::setCurrent(m_folder.path()));
        m_database = test::serverDatabaseFolder() +
                     QStringLiteral("/PLAIN_%1.FDB").arg(QCoreApplication::applicationPid());
        data::createDatabase(byServer(), QStringLiteral("SYSDBA"), test::serverPassword(),
                             data::schemaScript());
    }
    void cleanupTestCase() {
        if (!m_database.isEmpty())
            QFile::remove(m_database);
    }

    void registerAndReplace() {
        const auto dm = serverModule();
        QVERIFY(dm);
        QVERIFY(!dm->IBDatabase1->Connection.EmbeddedOnly);
        const data::ArticleTexts first = test::articleFor(QStringLiteral("サーバーの記事"));
        const data::ArticleTexts changed = test::articleFor(QStringLiteral("書き換えた記事"));
        try {
            data::ArticleStore store(dm->articles());
            store.connect();
            store.registerNew(first);
        } catch (const Error& e) {
            QFAIL(qPrintable(e.message()));
        }
        const QStringList keys =
            test::queryColumn(byServer(), QStringLiteral("SELECT KEY1 FROM LIST_TOROKU"));
        QCOMPARE(keys.size(), 1);
        // The replace holds the register lock on a second connection made from the first's
        // value: it reaches the same server.
        try {
            data::ArticleStore store(dm->articles());
            store.connect();
            store.replace(keys.first().toInt(), changed);
        } catch (const Error& e) {
            QFAIL(qPrintable(e.message()));
        }
        QCOMPARE(test::queryColumn(byServer(), QStringLiteral("SELECT TAITORU FROM LIST_TOROKU")),
                 QStringList{changed.TAITORU});
    }

    // The warm-up loads the embedded engine for the program's local file only.
    void theWarmUpLeavesItAlone() {
        const auto dm = serverModule();
        QVERIFY(dm);
        data::EngineWarmUp warmUp(dm->IBDatabase1->Connection);
        QVERIFY(warmUp.finished());
    }
};

QTEST_GUILESS_MAIN(TestServerPlainPath)
#include "test_server_plain_path.moc"
