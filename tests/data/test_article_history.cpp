// No one's words are lost: a replace or a delete of an article that someone else changed or
// deleted since the form loaded it writes nothing and says what happened; every version that a
// replace or a delete ends is kept in the history, once, whoever wrote it and however; a
// deleted article comes back; the history is the administrator's to prune; and every older
// database, of the program's own or another program's making, is brought to the history.

#include "data/articles/ArticleHistory.h"
#include "data/articles/ArticleStore.h"
#include "data/articles/Schema.h"
#include "data/program/DM1.h"
#include "support/ArticleSamples.h"
#include "support/ConnectedStore.h"
#include "support/DatabaseFixtures.h"
#include "support/ProgramProcess.h"
#include "support/ServerUser.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QTest>
#include <pwd.h>
#include <unistd.h>

using namespace casefolio;
using data::ArticleChangedMeanwhile;
using data::ArticleStore;
using data::ArticleTexts;
using data::ArticleVersion;
using data::HistoryAction;

namespace {

// An INSERT of the article under the key, with its texts written in: run by a side connection
// in a transaction of its own making.
QString insertUnderKey(int key, const data::ArticleTexts& a) {
    QStringList values{QString::number(key)};
    for (const data::ArticleColumn& column : data::kArticleColumns)
        if (column.member != &data::ArticleTexts::KEY1)
            values.append(test::sqlLiteral(a.*column.member));
    return QStringLiteral("INSERT INTO LIST_TOROKU VALUES (") + values.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

QString desktopUser() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// One person's program on the database: a data module of its own.
struct Desk {
    std::unique_ptr<data::TDM> dm;
    explicit Desk(const QString& database) : dm(test::makeDataModule(database)) {}
    Desk(const QString& database, const data::ConnectionSettings& connection) : Desk(database) {
        dm->IBDatabase1->Connection = connection;
    }

    // Runs one operation on a store of its own, as a window's handler does.
    template <typename F> auto run(F&& operation) {
        ArticleStore store(dm->articles());
        return test::onConnectedStore(store, std::forward<F>(operation));
    }
    ArticleTexts load(qint32 key) {
        return run([&](ArticleStore& s) { return s.load(key); });
    }
    qint32 registerTitle(const QString& title) {
        run([&](ArticleStore& s) { s.registerNew(test::articleFor(title)); });
        return test::queryColumn(dm->IBDatabase1->Connection.DatabaseName,
                                 QStringLiteral("SELECT MAX(KEY1) FROM LIST_TOROKU"))
            .value(0)
            .toInt();
    }
};

// What the operation threw: "changed", "deleted", "<no error>" or another error's message.
struct Outcome {
    QString what = QStringLiteral("<no error>");
    std::optional<ArticleVersion> change;
    std::optional<ArticleTexts> stored;
};
template <typename F> Outcome outcomeOf(F&& operation) {
    Outcome outcome;
    try {
        operation();
    } catch (const ArticleChangedMeanwhile& e) {
        outcome.what = e.happened() == ArticleChangedMeanwhile::What::Changed ? QStringLiteral("changed")
                                                                              : QStringLiteral("deleted");
        outcome.change = e.change();
        outcome.stored = e.stored();
        if (e.message().isEmpty() || !e.message().contains(QStringLiteral("何も書き込んでいません")))
            outcome.what += QStringLiteral(" (no message)");
    } catch (const Error& e) {
        outcome.what = e.message();
    }
    return outcome;
}

// The padding of CHAR columns aside.
QString unpadded(const ArticleTexts& a) {
    static const QRegularExpression padding(QStringLiteral(" +(?=\\||$)"));
    return test::rowText(a).replace(padding, QString());
}

} // namespace

class TestArticleHistory : public QObject {
    Q_OBJECT
  private slots:
    // Two people load the same article; the other one changes it first (a replace, a delete, a
    // version brought back), then this one's replace or delete, checked against what it loaded,
    // writes nothing and says what happened, who and when. The old store wrote over theirs.
    void crossedEditsAreCaught_data() {
        QTest::addColumn<QString>("theirs");
        QTest::addColumn<QString>("mine");
        QTest::addColumn<QString>("caught");
        QTest::newRow("replace, then replace") << "replace"
                                               << "replace"
                                               << "changed";
        QTest::newRow("replace, then delete") << "replace"
                                              << "delete"
                                              << "changed";
        QTest::newRow("delete, then replace") << "delete"
                                              << "replace"
                                              << "deleted";
        QTest::newRow("delete, then delete") << "delete"
                                             << "delete"
                                             << "deleted";
        QTest::newRow("delete, then replace over theirs") << "delete"
                                                          << "over theirs"
                                                          << "deleted";
        QTest::newRow("a version brought back, then replace") << "bring back"
                                                              << "replace"
                                                              << "changed";
        QTest::newRow("a version brought back, then delete") << "bring back"
                                                             << "delete"
                                                             << "changed";
    }
    void crossedEditsAreCaught() {
        QFETCH(QString, theirs);
        QFETCH(QString, mine);
        QFETCH(QString, caught);
        const test::TempDatabase db;
        Desk other(db.path());
        Desk me(db.path());
        const qint32 key = other.registerTitle(QStringLiteral("元の記事1"));
        if (theirs == QLatin1String("bring back")) {
            const ArticleTexts first = other.load(key);
            other.run(
                [&](ArticleStore& s) { s.replace(key, test::articleFor(QStringLiteral("二版2")), first); });
        }
        const ArticleTexts loadedByOther = other.load(key);
        const ArticleTexts loadedByMe = me.load(key);
        QCOMPARE(test::rowText(loadedByMe), test::rowText(loadedByOther));

        if (theirs == QLatin1String("replace"))
            other.run([&](ArticleStore& s) {
                s.replace(key, test::articleFor(QStringLiteral("他の人の版3")), loadedByOther);
            });
        else if (theirs == QLatin1String("delete"))
            other.run([&](ArticleStore& s) { s.remove(key, loadedByOther); });
        else
            other.run([&](ArticleStore& s) { s.bringBack(s.history(key).first(), loadedByOther); });
        const QStringList storedAfterTheirs = test::storedRows(db.path());
        const QStringList historyAfterTheirs = test::historyRows(db.path());

        const ArticleTexts myArticle = test::articleFor(QStringLiteral("私の版5"));
        const Outcome outcome = outcomeOf([&] {
            if (mine == QLatin1String("replace"))
                me.run([&](ArticleStore& s) { s.replace(key, myArticle, loadedByMe); });
            else if (mine == QLatin1String("delete"))
                me.run([&](ArticleStore& s) { s.remove(key, loadedByMe); });
            else
                me.run([&](ArticleStore& s) { s.replaceOverTheirs(key, myArticle); });
        });
        QCOMPARE(outcome.what, caught);
        // Nothing written: theirs stays, and the history holds their change alone.
        QCOMPARE(test::storedRows(db.path()), storedAfterTheirs);
        QCOMPARE(test::historyRows(db.path()), historyAfterTheirs);
        // Who and when, from the history: the change that ended the version this one loaded.
        QVERIFY(outcome.change.has_value());
        QCOMPARE(outcome.change->changedBy, desktopUser());
        QVERIFY(outcome.change->changedAt.isValid());
        QCOMPARE(test::rowText(outcome.change->texts), test::rowText(loadedByMe));
        QCOMPARE(outcome.stored.has_value(), caught == QLatin1String("changed"));
        if (outcome.stored)
            QCOMPARE(test::storedRow(key, *outcome.stored), storedAfterTheirs.first());
        QVERIFY(!me.dm->IBDatabase1->Connected());
    }

    // The ways forward after a crossing: the form's article stored over theirs (theirs kept in
    // the history), or as a new article.
    void theWaysForwardAfterACrossing() {
        const test::TempDatabase db;
        Desk other(db.path());
        Desk me(db.path());
        const qint32 key = other.registerTitle(QStringLiteral("元の記事1"));
        const ArticleTexts loaded = me.load(key);
        other.run(
            [&](ArticleStore& s) { s.replace(key, test::articleFor(QStringLiteral("他の版3")), loaded); });
        const ArticleTexts mine = test::articleFor(QStringLiteral("私の版5"));
        QCOMPARE(outcomeOf([&] { me.run([&](ArticleStore& s) { s.replace(key, mine, loaded); }); }).what,
                 QStringLiteral("changed"));

        me.run([&](ArticleStore& s) { s.replaceOverTheirs(key, mine); });
        QCOMPARE(test::storedRows(db.path()), QStringList{test::storedRow(key, mine)});
        const QList<ArticleVersion> versions = me.run([&](ArticleStore& s) { return s.history(key); });
        QCOMPARE(versions.size(), 2);
        QCOMPARE(test::rowText(versions.at(0).texts),
                 test::rowText(test::articleFor(QStringLiteral("他の版3"))));
        QCOMPARE(test::rowText(versions.at(1).texts),
                 test::rowText(test::articleFor(QStringLiteral("元の記事1"))));
        QVERIFY(versions.at(0).action == HistoryAction::Replace &&
                versions.at(1).action == HistoryAction::Replace);
        QVERIFY(versions.at(0).historyId > versions.at(1).historyId);

        me.run([&](ArticleStore& s) { s.registerNew(mine); });
        QCOMPARE(test::storedRows(db.path()).size(), 2);
    }

    // Exactly one history row for each replace or delete, whoever writes it and however: the
    // program (on its own key trigger and on another program's), or raw SQL as isql runs it.
    void oneHistoryRowPerChange_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("changedBy");
        QTest::newRow("the program's replace") << "replace"
                                               << "REPLACE" << desktopUser();
        QTest::newRow("the program's replace on another program's key trigger") << "replace, other trigger"
                                                                                << "REPLACE" << desktopUser();
        QTest::newRow("the program's delete") << "delete"
                                              << "DELETE" << desktopUser();
        QTest::newRow("an UPDATE in isql") << "UPDATE"
                                           << "REPLACE"
                                           << "SYSDBA";
        QTest::newRow("a DELETE in isql") << "DELETE"
                                          << "DELETE"
                                          << "SYSDBA";
        QTest::newRow("a replace in isql, as the program makes it") << "keep-key replace"
                                                                    << "REPLACE"
                                                                    << "SYSDBA";
    }
    void oneHistoryRowPerChange() {
        QFETCH(QString, how);
        QFETCH(QString, action);
        QFETCH(QString, changedBy);
        const test::TempDatabase db;
        if (how.endsWith(QLatin1String("other trigger")))
            test::useAnotherProgramsKeyTrigger(db.path());
        Desk desk(db.path());
        desk.registerTitle(QStringLiteral("前の記事1"));
        const qint32 key = desk.registerTitle(QStringLiteral("元の記事1"));
        const ArticleTexts before = desk.load(key);
        const ArticleTexts after = test::articleFor(QStringLiteral("新しい版2"));
        test::SideConnection isql(db.path(), {QStringLiteral("read_committed"), QStringLiteral("wait")});
        if (how.startsWith(QLatin1String("replace")))
            desk.run([&](ArticleStore& s) { s.replace(key, after, before); });
        else if (how == QLatin1String("delete"))
            desk.run([&](ArticleStore& s) { s.remove(key, before); });
        else if (how == QLatin1String("UPDATE"))
            isql.run(QStringLiteral("UPDATE LIST_TOROKU SET TAITORU = 'isql', MEMO = 'x' WHERE KEY1 = %1")
                         .arg(key));
        else if (how == QLatin1String("DELETE"))
            isql.run(QStringLiteral("DELETE FROM LIST_TOROKU WHERE KEY1 = %1").arg(key));
        else {
            isql.query.SQL.Clear();
            isql.query.SQL.Add(QStringLiteral(
                "SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'CASEFOLIO_KEEP_KEY', '1') FROM RDB$DATABASE"));
            isql.query.Open();
            isql.query.Close();
            isql.run(QStringLiteral("DELETE FROM LIST_TOROKU WHERE KEY1 = %1").arg(key));
            isql.run(insertUnderKey(key, after));
        }
        isql.database.setConnected(false);

        const QList<ArticleVersion> versions = desk.run([&](ArticleStore& s) { return s.history(key); });
        QCOMPARE(versions.size(), 1);
        QCOMPARE(test::rowText(versions.first().texts), test::rowText(before));
        QCOMPARE(versions.first().texts.KEY1, QString::number(key));
        QCOMPARE(versions.first().changedBy, changedBy);
        QCOMPARE(test::historyRows(db.path()), QStringList{action + QLatin1Char(' ') + QString::number(key) +
                                                           QStringLiteral(" 元の記事1")});
        // The other article's history is untouched.
        QVERIFY(desk.run([&](ArticleStore& s) { return s.history(key - 1); }).isEmpty());
        QCOMPARE(test::keyTriggerInactive(db.path()), QStringLiteral("0"));
    }

    // A deleted article is listed and comes back under its old key, once; when its key is taken
    // meanwhile, it comes back as a new article. Either way the history says so.
    void aDeletedArticleComesBack_data() {
        QTest::addColumn<bool>("keyTaken");
        QTest::addColumn<bool>("otherTrigger");
        QTest::newRow("under its old key") << false << false;
        QTest::newRow("as a new article, its key taken") << true << false;
        QTest::newRow("under its old key, another program's key trigger") << false << true;
        QTest::newRow("as a new article, another program's key trigger") << true << true;
    }
    void aDeletedArticleComesBack() {
        QFETCH(bool, keyTaken);
        QFETCH(bool, otherTrigger);
        const test::TempDatabase db;
        if (otherTrigger)
            test::useAnotherProgramsKeyTrigger(db.path());
        Desk desk(db.path());
        const qint32 key = desk.registerTitle(QStringLiteral("消える記事1"));
        desk.registerTitle(QStringLiteral("残る記事2"));
        const ArticleTexts deleted = desk.load(key);
        desk.run([&](ArticleStore& s) { s.remove(key, deleted); });
        const QList<ArticleVersion> listed = desk.run([&](ArticleStore& s) { return s.deletedArticles(); });
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().texts.KEY1, QString::number(key));
        QCOMPARE(test::rowText(listed.first().texts), test::rowText(deleted));
        QVERIFY(listed.first().action == HistoryAction::Delete);

        if (keyTaken) {
            // Another program stores an article under the free key, its trigger switched off.
            test::execute(db.path(), QStringLiteral("ALTER TRIGGER TRG_REPORT INACTIVE"));
            data::ArticleTexts other = test::articleFor(QStringLiteral("別の記事3"));
            other.KEY1 = QString::number(key);
            test::writeArticle(db.path(), other);
            test::execute(db.path(), QStringLiteral("ALTER TRIGGER TRG_REPORT ACTIVE"));
            QVERIFY(desk.run([&](ArticleStore& s) { return s.deletedArticles(); }).isEmpty());
        }
        const data::RestoredArticle restored =
            desk.run([&](ArticleStore& s) { return s.restoreDeleted(key); });
        QCOMPARE(restored.underOldKey, !keyTaken);
        if (keyTaken)
            QCOMPARE(restored.key, 3);
        else
            QCOMPARE(restored.key, key);
        QCOMPARE(test::rowText(desk.load(restored.key)), test::rowText(deleted));
        QVERIFY(desk.run([&](ArticleStore& s) { return s.deletedArticles(); }).isEmpty());
        const QList<ArticleVersion> versions = desk.run([&](ArticleStore& s) { return s.history(key); });
        QCOMPARE(versions.size(), 2);
        QVERIFY(versions.first().action == HistoryAction::Restore);
        QCOMPARE(versions.first().restoredAs, restored.key);
        QCOMPARE(versions.first().changedBy, desktopUser());
        QCOMPARE(test::keyTriggerInactive(db.path()), QStringLiteral("0"));

        // Once back, it is not brought back again.
        const Outcome again = outcomeOf([&] { desk.run([&](ArticleStore& s) { s.restoreDeleted(key); }); });
        QCOMPARE(again.what, QStringLiteral("changed"));
        QVERIFY(again.change.has_value() && again.change->action == HistoryAction::Restore);
        QCOMPARE(test::storedRows(db.path()).size(), keyTaken ? 3 : 2);
    }

    // The administrator's prune deletes the rows older than the days given, and nothing else;
    // without it the history keeps everything.
    void thePruneDeletesOlderRows() {
        const test::TempDatabase db;
        Desk desk(db.path());
        const qint32 key = desk.registerTitle(QStringLiteral("記事1"));
        for (int i = 2; i <= 4; ++i) {
            const ArticleTexts loaded = desk.load(key);
            desk.run([&](ArticleStore& s) {
                s.replace(key, test::articleFor(QStringLiteral("版%1").arg(i)), loaded);
            });
        }
        test::execute(db.path(),
                      QStringLiteral("UPDATE LIST_TOROKU_HISTORY SET CHANGED_AT = "
                                     "DATEADD(-40 DAY TO CURRENT_TIMESTAMP) WHERE HISTORY_ID = 1"));
        test::execute(db.path(),
                      QStringLiteral("UPDATE LIST_TOROKU_HISTORY SET CHANGED_AT = "
                                     "DATEADD(-20 DAY TO CURRENT_TIMESTAMP) WHERE HISTORY_ID = 2"));
        const test::Finished pruned =
            test::runProgram(QStringLiteral(INITDB_TOOL),
                             {QStringLiteral("--prune-history"), QStringLiteral("30"), db.path()});
        QVERIFY2(pruned.succeeded(), pruned.err.constData());
        QVERIFY2(pruned.out.contains("deleted 1 history row kept more than 30 days ago"),
                 pruned.out.constData());
        QCOMPARE(test::historyRows(db.path()),
                 (QStringList{QStringLiteral("REPLACE 1 版2"), QStringLiteral("REPLACE 1 版3")}));
        QCOMPARE(data::pruneHistory(test::connectionTo(db.path()), 10), 1);
        QCOMPARE(test::historyRows(db.path()), QStringList{QStringLiteral("REPLACE 1 版3")});
        const test::Finished wrong =
            test::runProgram(QStringLiteral(INITDB_TOOL), {QStringLiteral("--prune-history"), db.path()});
        QCOMPARE(wrong.exitCode, 2);
    }

    // On the server the role reads the history and adds to it (a restore), and may neither
    // change nor delete it, nor prune it; the history names the member who changed an article.
    void membersCannotRewriteTheHistory() {
        const QString database = test::newServerDatabase(QStringLiteral("history"));
        if (database.isEmpty())
            QSKIP("no Firebird server on loopback (scripts/test.sh starts one)");
        const test::ServerUser member(database, QStringLiteral("historian"), true);
        Desk desk(database, member.connection());
        desk.run([&](ArticleStore& s) { s.registerNew(test::articleFor(QStringLiteral("記事1"))); });
        const ArticleTexts loaded = desk.load(1);
        desk.run([&](ArticleStore& s) { s.replace(1, test::articleFor(QStringLiteral("版2")), loaded); });
        const ArticleTexts second = desk.load(1);
        desk.run([&](ArticleStore& s) { s.remove(1, second); });
        QCOMPARE(desk.run([&](ArticleStore& s) { return s.restoreDeleted(1); }).underOldKey, true);
        const QList<ArticleVersion> versions = desk.run([&](ArticleStore& s) { return s.history(1); });
        QCOMPARE(versions.size(), 3);
        for (const ArticleVersion& v : versions)
            QCOMPARE(v.changedBy, member.name);

        const QStringList before = test::historyRows(database);
        for (const char* sql :
             {"UPDATE LIST_TOROKU_HISTORY SET TAITORU = 'forged'", "DELETE FROM LIST_TOROKU_HISTORY",
              "UPDATE LIST_TOROKU_HISTORY SET CHANGED_BY = 'SOMEONE'"}) {
            const QString error =
                test::errorOf([&] { test::executeAs(member.connection(), QLatin1String(sql)); });
            QVERIFY2(error.contains(QStringLiteral("no permission")), qPrintable(error));
        }
        QVERIFY(test::errorOf([&] { data::pruneHistory(member.connection(), 0); }) !=
                QStringLiteral("<no error>"));
        QCOMPARE(test::historyRows(database), before);
        // A row a member adds is stamped by the engine: its own name, whatever it claims.
        test::executeAs(
            member.connection(),
            QStringLiteral("INSERT INTO LIST_TOROKU_HISTORY (HISTORY_ID, KEY1, CHANGED_BY, CHANGED_AT, "
                           "ACTION) VALUES (999, 1, 'SOMEONE', DATE '2000-01-01', 'RESTORE')"));
        QCOMPARE(test::queryColumn(database,
                                   QStringLiteral("SELECT TRIM(CHANGED_BY) || ' ' || "
                                                  "EXTRACT(YEAR FROM CHANGED_AT) FROM LIST_TOROKU_HISTORY "
                                                  "WHERE HISTORY_ID = 4")),
                 QStringList{member.name + QLatin1Char(' ') + QString::number(QDate::currentDate().year())});
    }

    // Every older database, the program's own of each version and those other programs made
    // (any key source, dialect 1, texts without a character set, the memo a BLOB), comes up to
    // the history by the upgrade, and keeps every replace and delete there, byte for byte, also
    // another program's; a deleted article comes back.
    void everyOlderDatabaseKeepsTheHistory_data() {
        QTest::addColumn<QString>("name");
        for (const QString& name : test::databaseFixtureNames(data::currentSchemaVersion() - 1))
            QTest::newRow(qPrintable(name)) << name;
    }
    void everyOlderDatabaseKeepsTheHistory() {
        QFETCH(QString, name);
        const test::DatabaseFixture made = test::databaseFixture(name);
        QTemporaryDir folder;
        const QString database = folder.filePath(QStringLiteral("data/DATA.FDB"));
        data::createDatabase(database, QStringLiteral("SYSDBA"), QString(), made.script, made.format);
        for (const QString& title :
             {QStringLiteral("一つ目1"), QStringLiteral("二つ目2"), QStringLiteral("三つ目3")})
            test::writeArticle(database, test::articleFor(title));
        const QStringList keys =
            test::queryColumn(database, QStringLiteral("SELECT KEY1 FROM LIST_TOROKU ORDER BY KEY1"));
        QCOMPARE(keys.size(), 3);
        const data::SchemaUpgrade upgrade = data::upgradeSchema(test::connectionTo(database));
        QCOMPARE(upgrade.to, data::currentSchemaVersion());
        QVERIFY(upgrade.to >= data::kHistoryVersion);

        // The program replaces the first and deletes the second; another program updates the
        // third with bytes that may be no UTF-8.
        Desk desk(database);
        const qint32 first = keys.at(0).toInt();
        const qint32 second = keys.at(1).toInt();
        const qint32 third = keys.at(2).toInt();
        const ArticleTexts firstLoaded = desk.load(first);
        desk.run([&](ArticleStore& s) {
            s.replace(first, test::articleFor(QStringLiteral("書き直し4")), firstLoaded);
        });
        const ArticleTexts secondLoaded = desk.load(second);
        desk.run([&](ArticleStore& s) { s.remove(second, secondLoaded); });
        const bool bytes =
            made.format.characterSet == QLatin1String("NONE") && name == QLatin1String("columns-none");
        test::execute(database,
                      QStringLiteral("UPDATE LIST_TOROKU SET TAITORU = %1 WHERE KEY1 = %2")
                          .arg(bytes ? QStringLiteral("x'83418349'") : QStringLiteral("'他のプログラム'"))
                          .arg(third));
        const QStringList afterUpdate = test::queryColumn(
            database,
            QStringLiteral("SELECT CAST(TAITORU AS VARCHAR(160) CHARACTER SET OCTETS) FROM LIST_TOROKU "
                           "WHERE KEY1 = %1")
                .arg(third));
        test::execute(database,
                      QStringLiteral("UPDATE LIST_TOROKU SET MEMO = 'again' WHERE KEY1 = %1").arg(third));

        const QStringList history = test::historyRows(database);
        QCOMPARE(history.size(), 4);
        QCOMPARE(history.mid(0, 3), (QStringList{QStringLiteral("REPLACE %1 一つ目1").arg(first),
                                                 QStringLiteral("DELETE %1 二つ目2").arg(second),
                                                 QStringLiteral("REPLACE %1 三つ目3").arg(third)}));
        // The bytes another program stored are kept as they were.
        QCOMPARE(test::queryColumn(database,
                                   QStringLiteral("SELECT CAST(TAITORU AS VARCHAR(160) CHARACTER SET "
                                                  "OCTETS) FROM LIST_TOROKU_HISTORY WHERE HISTORY_ID = 4")),
                 afterUpdate);
        // A time whose text runs longest (two-digit day and hour) is read whole, in each dialect.
        test::execute(database, QStringLiteral("UPDATE LIST_TOROKU_HISTORY SET CHANGED_AT = "
                                               "'2026-12-18 23:05:09.1234' WHERE HISTORY_ID = 1"));
        const QList<ArticleVersion> versions = desk.run([&](ArticleStore& s) { return s.history(first); });
        QCOMPARE(versions.size(), 1);
        QCOMPARE(unpadded(versions.first().texts),
                 test::rowText(test::articleFor(QStringLiteral("一つ目1"))));
        QCOMPARE(versions.first().changedAt, QDateTime(QDate(2026, 12, 18), QTime(23, 5, 9, 123)));

        // The deleted one comes back under its key, as it was stored.
        QCOMPARE(desk.run([&](ArticleStore& s) { return s.deletedArticles(); }).size(), 1);
        const data::RestoredArticle restored =
            desk.run([&](ArticleStore& s) { return s.restoreDeleted(second); });
        QVERIFY(restored.underOldKey);
        QCOMPARE(unpadded(desk.load(second)), test::rowText(test::articleFor(QStringLiteral("二つ目2"))));
        QCOMPARE(test::keyTriggerInactive(database), QStringLiteral("0"));
        // A new article still gets a key of its own.
        desk.run([&](ArticleStore& s) { s.registerNew(test::articleFor(QStringLiteral("新しい5"))); });
        QCOMPARE(test::queryColumn(database, QStringLiteral("SELECT COUNT(DISTINCT KEY1) FROM LIST_TOROKU")),
                 QStringList{QStringLiteral("4")});
    }
};

QTEST_GUILESS_MAIN(TestArticleHistory)
#include "test_article_history.moc"
