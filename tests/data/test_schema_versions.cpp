// The schema's versions: a database of each older version is recognised as such, and the upgrade
// brings it to exactly what a new database holds, in one step that can run again.

#include "data/articles/ArticleStore.h"
#include "data/articles/Schema.h"
#include "data/program/DM1.h"
#include "support/ArticleSamples.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace casefolio;

namespace {

// Everything the schema makes, as the system tables list it (a version's forgotten statement
// shows here), and the rows its tables start with.
QStringList schemaOf(const QString& database) {
    QStringList all;
    for (const char* sql :
         {"SELECT TRIM(RDB$RELATION_NAME) || '.' || TRIM(RDB$FIELD_NAME) || ':' || RDB$FIELD_POSITION "
          "FROM RDB$RELATION_FIELDS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1",
          "SELECT TRIM(RDB$TRIGGER_NAME) || ':' || RDB$TRIGGER_TYPE || ':' || RDB$TRIGGER_INACTIVE || ':' || "
          "CAST(RDB$TRIGGER_SOURCE AS VARCHAR(4000)) FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = "
          "0 "
          "ORDER BY 1",
          "SELECT TRIM(RDB$USER) || ':' || RDB$PRIVILEGE || ':' || TRIM(RDB$RELATION_NAME) || ':' || "
          "RDB$USER_TYPE "
          "FROM RDB$USER_PRIVILEGES WHERE RDB$USER <> 'SYSDBA' ORDER BY 1",
          "SELECT TRIM(RDB$ROLE_NAME) FROM RDB$ROLES WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1",
          "SELECT TRIM(RDB$EXCEPTION_NAME) FROM RDB$EXCEPTIONS ORDER BY 1",
          "SELECT TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER "
          "BY 1"})
        all += test::queryColumn(database, QLatin1String(sql));
    if (all.contains(QStringLiteral("REGISTER_LOCK.ID:0")))
        all += test::queryColumn(database,
                                 QStringLiteral("SELECT 'REGISTER_LOCK row ' || ID FROM REGISTER_LOCK"));
    return all;
}

} // namespace

class TestSchemaVersions : public QObject {
    Q_OBJECT
  private slots:
    // The script's sections are numbered from 1 without a gap, and the last one records its
    // number: a new database says it is of the current version.
    void aNewDatabaseIsOfTheCurrentVersion() {
        const QList<data::SchemaVersion> versions = data::schemaVersions(data::schemaScript());
        QVERIFY(versions.size() >= 3);
        QCOMPARE(data::currentSchemaVersion(), versions.last().version);
        const test::TempDatabase db;
        QCOMPARE(data::databaseSchemaVersion(test::connectionTo(db.path())), data::currentSchemaVersion());
    }

    // A database of every older version (1: no REGISTER_LOCK; 2: no recorded version, no role)
    // is recognised, and the upgrade makes it what a new database is, keeping the articles.
    void everyOlderVersionUpgradesToANewDatabasesSchema_data() {
        QTest::addColumn<int>("version");
        for (int v = 1; v < data::currentSchemaVersion(); ++v)
            QTest::addRow("from %d", v) << v;
    }
    void everyOlderVersionUpgradesToANewDatabasesSchema() {
        QFETCH(int, version);
        const test::TempDatabase current;
        const test::TempDatabase old(version);
        test::writeArticle(old.path(), test::articleFor(QStringLiteral("残る")));
        const QStringList articles = test::storedRows(old.path());
        QCOMPARE(data::databaseSchemaVersion(test::connectionTo(old.path())), version);

        const data::SchemaUpgrade upgrade = data::upgradeSchema(test::connectionTo(old.path()));
        QCOMPARE(upgrade.from, version);
        QCOMPARE(upgrade.to, data::currentSchemaVersion());
        QCOMPARE(upgrade.done.size(), data::currentSchemaVersion() - version);
        QCOMPARE(schemaOf(old.path()), schemaOf(current.path()));
        QCOMPARE(test::storedRows(old.path()), articles);

        // Again: nothing to add, nothing changes.
        const data::SchemaUpgrade again = data::upgradeSchema(test::connectionTo(old.path()));
        QVERIFY(again.done.isEmpty());
        QCOMPARE(schemaOf(old.path()), schemaOf(current.path()));
    }

    // The DDL of an upgrade is one transaction: a version that fails half-way leaves the
    // database as it was, still of its old version.
    void aFailedUpgradeChangesNothing() {
        const test::TempDatabase old(1);
        // What version 3 makes, already there under its name: the upgrade's CREATE fails.
        test::execute(old.path(), QStringLiteral("CREATE ROLE CASEFOLIO_USER"));
        const QStringList before = schemaOf(old.path());
        const QString error = test::errorOf([&] { data::upgradeSchema(test::connectionTo(old.path())); });
        QVERIFY(error != QStringLiteral("<no error>"));
        QCOMPARE(schemaOf(old.path()), before);
        QCOMPARE(data::databaseSchemaVersion(test::connectionTo(old.path())), 1);
    }

    // REGISTER_LOCK without its row (an upgrade stopped between its two transactions) would lock
    // nothing where registers take the lock (another program's key trigger): on a local file
    // the first register puts the row back, then goes through.
    void aMissingLockRowIsPutBackOnALocalFile() {
        const test::TempDatabase db;
        test::useAnotherProgramsKeyTrigger(db.path());
        test::execute(db.path(), QStringLiteral("DELETE FROM REGISTER_LOCK"));
        auto dm = test::makeDataModule(db.path());
        data::ArticleStore store(dm->articles());
        store.connect();
        store.registerNew(test::articleFor(QStringLiteral("登録")));
        QCOMPARE(test::queryColumn(db.path(), QStringLiteral("SELECT ID FROM REGISTER_LOCK")),
                 QStringList{QStringLiteral("1")});
        QCOMPARE(test::storedRows(db.path()),
                 QStringList{test::storedRow(1, test::articleFor(QStringLiteral("登録")))});
    }
};

QTEST_GUILESS_MAIN(TestSchemaVersions)
#include "test_schema_versions.moc"
