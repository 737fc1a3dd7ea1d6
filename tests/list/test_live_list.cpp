// An open list hears of other users' changes: another connection replaces, deletes and inserts
// articles on a fresh database file and on the loopback server, and the list on screen shows
// each in place (the selection kept), marks deleted rows and counts new articles until 表示.
// A burst of changes is read a few times, not once per change; a database without the change
// trigger works as before; an entry form open on a changed article says so; closing the list
// ends its listening connection.

#include "data/articles/Schema.h"
#include "data/program/ArticleChangeListener.h"
#include "data/program/DM1.h"
#include "entry/toroku_kiji1.h"
#include "list/kiji_ichiran1.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/DatabaseFixtures.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace casefolio;
using list::Tkiji_ichiran;
using platform::MessageBox;

namespace {

// Generous: the list hears within moments; a busy machine may take longer.
constexpr int kHeardWithinMs = 10000;

QString newArticlesText(int count) {
    return QStringLiteral("新しい記事が %1 件あります。表示で読み込みます").arg(count);
}

// A fresh database: a local file of the current schema, or one on the loopback server of the
// script's (empty when there is none).
struct Database {
    std::unique_ptr<test::TempDatabase> local;
    QString name;

    explicit Database(bool onServer, const QString& script = data::schemaScript()) {
        if (!onServer) {
            local = std::make_unique<test::TempDatabase>();
            name = local->path();
            return;
        }
        if (test::serverPassword().isEmpty())
            return;
        static int made = 0;
        name = QStringLiteral("127.0.0.1:%1/live-list-%2-%3.fdb")
                   .arg(test::serverDatabaseFolder())
                   .arg(QCoreApplication::applicationPid())
                   .arg(++made);
        data::createDatabase(name, QStringLiteral("SYSDBA"), test::serverPassword(), script);
    }
};

// The program's data module, entry form and list window on the database, the list read and on
// screen.
struct Program {
    std::unique_ptr<data::TDM> dm;
    std::unique_ptr<entry::Ttoroku_kiji> form;
    std::unique_ptr<Tkiji_ichiran> list;

    explicit Program(const QString& database) {
        dm = test::makeDataModule(database);
        dm->IBDatabase1->Connection = test::connectionTo(database);
        form = std::make_unique<entry::Ttoroku_kiji>();
        form->FormCreate();
        list = std::make_unique<Tkiji_ichiran>();
        list->FormCreate();
        list->showEntryForm = [] {};
    }
    void open() {
        list->OpenWithAllArticles();
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        QVERIFY(list->hearsChanges());
    }
    int rowOf(int key) const {
        for (int r = list->SGrid1->FixedRows(); r < list->SGrid1->RowCount(); ++r)
            if (list->SGrid1->Cells(0, r) == QString::number(key))
                return r;
        return -1;
    }
    QString title(int key) const {
        const int row = rowOf(key);
        return row < 0 ? QStringLiteral("<not listed>") : list->SGrid1->Cells(3, row);
    }
    bool struckOut(int key) const {
        const int row = rowOf(key);
        if (row < 0)
            return false;
        list->SGrid1->flush();
        const QModelIndex cell = list->SGrid1->model()->index(row - list->SGrid1->FixedRows(), 2);
        return list->SGrid1->model()->data(cell, Qt::FontRole).value<QFont>().strikeOut();
    }
    QStringList keys() const {
        QStringList listed;
        for (int r = list->SGrid1->FixedRows(); r < list->SGrid1->RowCount(); ++r)
            if (!list->SGrid1->Cells(0, r).isEmpty())
                listed.append(list->SGrid1->Cells(0, r));
        return listed;
    }
    data::ArticleChangeListener* listener() const { return list->findChild<data::ArticleChangeListener*>(); }
};

QList<data::ArticleTexts> numbered(int from, int count) {
    QList<data::ArticleTexts> articles;
    for (int i = from; i < from + count; ++i)
        articles.append(test::articleFor(QStringLiteral("記事%1").arg(i)));
    return articles;
}

QStringList keysOf(std::initializer_list<int> keys) {
    QStringList texts;
    for (const int key : keys)
        texts.append(QString::number(key));
    return texts;
}

int attachmentsTo(const QString& database) {
    // The users' connections to the database (not the server's own), this reading's among them.
    return test::queryColumn(database,
                             QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0"))
        .value(0)
        .toInt();
}

void addPlaces() {
    QTest::addColumn<bool>("onServer");
    QTest::newRow("local file") << false;
    QTest::newRow("server") << true;
}

} // namespace

class TestLiveList : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { MessageBox::setTestMode(true); }
    void init() { MessageBox::takeShown(); }

    // Another user's replace, delete and two new articles: the replaced row shows the stored
    // texts in its place, the deleted one stays marked and struck through, the new ones are
    // counted; the selection stays where it was. 表示 then reads the list as it is.
    void othersChangesShowInPlace_data() { addPlaces(); }
    void othersChangesShowInPlace() {
        QFETCH(bool, onServer);
        const Database db(onServer);
        if (db.name.isEmpty())
            QSKIP("no Firebird server on loopback (scripts/test.sh starts one)");
        test::writeArticles(db.name, numbered(1, 5)); // keys 1 to 5
        Program p(db.name);
        p.open();
        p.list->SGrid1->setRow(p.rowOf(4));
        const int selected = p.list->SGrid1->Row();
        const int rows = p.list->SGrid1->RowCount();

        test::execute(db.name,
                      QStringLiteral("UPDATE LIST_TOROKU SET TAITORU = '他の人の題名' WHERE KEY1 = 2"));
        test::execute(db.name, QStringLiteral("DELETE FROM LIST_TOROKU WHERE KEY1 = 3"));
        test::writeArticles(db.name, numbered(6, 2)); // keys 6 and 7

        QTRY_COMPARE_WITH_TIMEOUT(p.title(2), QStringLiteral("他の人の題名"), kHeardWithinMs);
        QTRY_COMPARE_WITH_TIMEOUT(p.title(3), Tkiji_ichiran::deletedMark() + QStringLiteral("記事3"),
                                  kHeardWithinMs);
        QVERIFY(p.struckOut(3));
        QVERIFY(!p.struckOut(2));
        QTRY_VERIFY_WITH_TIMEOUT(p.list->NewArticlesLabel->isVisible(), kHeardWithinMs);
        QTRY_COMPARE_WITH_TIMEOUT(p.list->NewArticlesLabel->text(), newArticlesText(2), kHeardWithinMs);
        QCOMPARE(p.keys(), (keysOf({1, 2, 3, 4, 5})));
        QCOMPARE(p.list->SGrid1->Row(), selected);
        QCOMPARE(p.list->SGrid1->RowCount(), rows);
        QCOMPARE(MessageBox::takeShown().size(), 0);

        p.list->Button1->click();
        QCOMPARE(MessageBox::takeShown().size(), 0);
        QCOMPARE(p.keys(), keysOf({1, 2, 4, 5, 6, 7}));
        QVERIFY(!p.list->NewArticlesLabel->isVisible());
        QCOMPARE(p.title(2), QStringLiteral("他の人の題名"));
        QVERIFY(!p.struckOut(2));

        // Heard from the new reading on: a further delete, and no new article counted twice.
        test::execute(db.name, QStringLiteral("DELETE FROM LIST_TOROKU WHERE KEY1 = 6"));
        QTRY_VERIFY_WITH_TIMEOUT(p.struckOut(6), kHeardWithinMs);
        QVERIFY(!p.list->NewArticlesLabel->isVisible());
    }

    // An import of 10,000 articles in one transaction is one event and a few readings; 300
    // commits one after another are read far fewer times than they were made.
    void aBurstIsReadAFewTimes_data() { addPlaces(); }
    void aBurstIsReadAFewTimes() {
        QFETCH(bool, onServer);
        const Database db(onServer);
        if (db.name.isEmpty())
            QSKIP("no Firebird server on loopback (scripts/test.sh starts one)");
        test::writeArticles(db.name, numbered(1, 3));
        Program p(db.name);
        p.open();
        QVERIFY(p.listener());
        QSignalSpy readings(p.listener(), &data::ArticleChangeListener::changesFound);
        QTRY_VERIFY_WITH_TIMEOUT(readings.count() >= 1, kHeardWithinMs); // the first, at once

        test::writeArticles(test::connectionTo(db.name), 10000, [](qsizetype i) {
            return test::articleFor(QStringLiteral("取り込み%1").arg(i));
        });
        QTRY_COMPARE_WITH_TIMEOUT(p.list->NewArticlesLabel->text(), newArticlesText(10000), kHeardWithinMs);
        QVERIFY2(readings.count() <= 3, qPrintable(QString::number(readings.count())));

        constexpr int kCommits = 300;
        {
            test::SideConnection other(db.name, {QStringLiteral("read_committed"),
                                                 QStringLiteral("rec_version"), QStringLiteral("nowait")});
            for (int i = 1; i <= kCommits; ++i) {
                other.run(QStringLiteral("UPDATE LIST_TOROKU SET GAIYOU = '変更%1' WHERE KEY1 = 1").arg(i));
                other.transaction.Commit();
            }
            other.database.setConnected(false);
        }
        const int before = static_cast<int>(readings.count());
        QTRY_COMPARE_WITH_TIMEOUT(p.list->SGrid1->Cells(4, p.rowOf(1)),
                                  QStringLiteral("変更%1").arg(kCommits), kHeardWithinMs);
        const int burst = static_cast<int>(readings.count()) - before;
        QVERIFY2(burst >= 1 && burst <= kCommits / 5, qPrintable(QString::number(burst)));
        QCOMPARE(MessageBox::takeShown().size(), 0);
    }

    // A database another program made, without the change trigger, on the server (whose schema
    // the program never changes): the list reads, listens and hears nothing, and 表示 reads
    // what was stored meanwhile, without a message.
    void aDatabaseWithoutTheTriggerWorksAsBefore() {
        const Database db(true, test::databaseFixture(QStringLiteral("other-generator")).script);
        if (db.name.isEmpty())
            QSKIP("no Firebird server on loopback (scripts/test.sh starts one)");
        QCOMPARE(data::databaseSchemaVersion(test::connectionTo(db.name)), 1);
        test::writeArticles(db.name, numbered(1, 3));
        Program p(db.name);
        p.open();
        test::writeArticles(db.name, numbered(4, 1));
        test::execute(db.name, QStringLiteral("DELETE FROM LIST_TOROKU WHERE KEY1 = 1"));
        QVERIFY(p.listener());
        QSignalSpy readings(p.listener(), &data::ArticleChangeListener::changesFound);
        // Its one reading at the start; then nothing comes.
        p.list->Button1->click();
        QCOMPARE(MessageBox::takeShown().size(), 0);
        QCOMPARE(p.keys(), keysOf({2, 3, 4}));
        QVERIFY(!p.list->NewArticlesLabel->isVisible());
        QVERIFY(p.list->hearsChanges());
        QCOMPARE(data::databaseSchemaVersion(test::connectionTo(db.name)), 1);
    }

    // A local file of the version before the change trigger is brought up to date when the list
    // opens it, and the list then hears.
    void aLocalFileOfTheVersionBeforeIsUpgradedAndHeard() {
        test::TempDatabase db(data::kChangeEventVersion - 1);
        test::writeArticles(db.path(), numbered(1, 3));
        Program p(db.path());
        p.open();
        QCOMPARE(data::databaseSchemaVersion(test::connectionTo(db.path())), data::currentSchemaVersion());
        test::execute(db.path(),
                      QStringLiteral("UPDATE LIST_TOROKU SET TAITORU = '直した題名' WHERE KEY1 = 3"));
        QTRY_COMPARE_WITH_TIMEOUT(p.title(3), QStringLiteral("直した題名"), kHeardWithinMs);
    }

    // The entry form open on an article that another user changes or deletes says so before
    // 登録; another article's change leaves it silent.
    void theEntryFormSaysItsArticleChanged_data() {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("note");
        QTest::newRow("changed") << "UPDATE LIST_TOROKU SET MEMO = 'ほかの人のメモ' WHERE KEY1 = 2"
                                 << "この記事は、開いた後でほかの人が書き換えました。";
        QTest::newRow("deleted") << "DELETE FROM LIST_TOROKU WHERE KEY1 = 2"
                                 << "この記事は、開いた後でほかの人が削除しました。";
        QTest::newRow("another article") << "UPDATE LIST_TOROKU SET MEMO = 'ほかの人のメモ' WHERE KEY1 = 1"
                                         << "";
    }
    void theEntryFormSaysItsArticleChanged() {
        QFETCH(QString, statement);
        QFETCH(QString, note);
        test::TempDatabase db;
        test::writeArticles(db.path(), numbered(1, 2));
        Program p(db.path());
        p.open();
        bool checked = false;
        p.list->showEntryForm = [&] {
            entry::Ttoroku_kiji& e = *p.form;
            e.show();
            QVERIFY(QTest::qWaitForWindowExposed(&e));
            QCOMPARE(e.Label7->text(), QStringLiteral("2"));
            QVERIFY(!e.ChangedNote->isVisible());
            e.Edit1->setText(QStringLiteral("書きかけの題名"));
            test::execute(db.path(), statement);
            if (note.isEmpty()) {
                // Heard by the list, and the form stays silent.
                QTRY_COMPARE_WITH_TIMEOUT(p.list->SGrid1->Cells(7, p.rowOf(1)),
                                          QStringLiteral("ほかの人のメモ"), kHeardWithinMs);
                QVERIFY(!e.ChangedNote->isVisible());
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(e.ChangedNote->isVisible(), kHeardWithinMs);
                QCOMPARE(e.ChangedNote->text(), note);
            }
            QCOMPARE(e.Edit1->text(), QStringLiteral("書きかけの題名")); // what was typed stays
            checked = true;
            e.Close();
        };
        p.list->SGrid1->setRow(p.rowOf(2));
        platform::runHandler([&] { p.list->SGrid1OpenKey(); });
        QVERIFY(checked);
        QCOMPARE(MessageBox::takeShown().size(), 0);

        // The next article opened starts without the note.
        p.list->showEntryForm = [&] { QVERIFY(!p.form->ChangedNote->isVisible()); };
        p.list->SGrid1->setRow(p.rowOf(1));
        platform::runHandler([&] { p.list->SGrid1OpenKey(); });
    }

    // Closing the list ends its listening connection at once; opening it again listens again.
    void closingTheListEndsItsConnection_data() { addPlaces(); }
    void closingTheListEndsItsConnection() {
        QFETCH(bool, onServer);
        const Database db(onServer);
        if (db.name.isEmpty())
            QSKIP("no Firebird server on loopback (scripts/test.sh starts one)");
        test::writeArticles(db.name, numbered(1, 2));
        Program p(db.name);
        QCOMPARE(attachmentsTo(db.name), 1);
        p.open();
        QTRY_COMPARE_WITH_TIMEOUT(attachmentsTo(db.name), 2, kHeardWithinMs);
        p.list->Button2->click(); // 閉じる
        QVERIFY(!p.list->isVisible());
        QVERIFY(!p.list->hearsChanges());
        QCOMPARE(attachmentsTo(db.name), 1);

        p.open();
        test::execute(db.name,
                      QStringLiteral("UPDATE LIST_TOROKU SET TAITORU = 'また開いた' WHERE KEY1 = 1"));
        QTRY_COMPARE_WITH_TIMEOUT(p.title(1), QStringLiteral("また開いた"), kHeardWithinMs);
        p.list.reset();
        QCOMPARE(attachmentsTo(db.name), 1);
    }
};

QTEST_MAIN(TestLiveList)
#include "test_live_list.moc"
