// The articles' history as windows, on real database files: an article's versions beside the
// stored article with the differing fields marked, a version brought back (once in the history,
// and nothing written over another user's change), the deleted articles brought back under their
// old key or as new ones, the database without a history, and the list's menu and keys that open
// the windows.

#include "data/articles/ArticleStore.h"
#include "data/articles/Schema.h"
#include "data/program/DM1.h"
#include "entry/toroku_kiji1.h"
#include "history/DeletedArticlesWindow.h"
#include "history/HistoryWindow.h"
#include "list/kiji_ichiran1.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/ConnectedStore.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <pwd.h>
#include <unistd.h>

using namespace casefolio;
using data::ArticleStore;
using data::ArticleTexts;
using history::DeletedArticlesWindow;
using history::HistoryWindow;

namespace {

QString desktopUser() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

// The article's three versions: the first, then the title and memo changed, then the URL, the
// day and the done flag.
const ArticleTexts kFirst = test::articleOf({QStringLiteral("見積書の再提出"), QStringLiteral("価格改定"),
                                             QStringLiteral("https://a.example"), QStringLiteral("山田商事"),
                                             QStringLiteral("来週まで"), QStringLiteral("2026"),
                                             QStringLiteral("12"), QStringLiteral("1"), QStringLiteral("2")});
ArticleTexts second() {
    ArticleTexts a = kFirst;
    a.TAITORU = QStringLiteral("見積書の再提出（改）");
    a.MEMO = QStringLiteral("来週水曜まで\n10% 値上げ");
    return a;
}
ArticleTexts third() {
    ArticleTexts a = second();
    a.TAIOUSAKI = QStringLiteral("https://b.example");
    a.LDAY = QStringLiteral("8");
    a.KANRYO = QStringLiteral("1");
    return a;
}

// Runs one operation on the program's data module, connected, as a window's handler does.
template <typename F> auto onStore(F operation) {
    return data::DM->run(data::OperationKind::Write, [operation](ArticleStore& store) {
        return test::onConnectedStore(store, operation);
    });
}

// The program's components on one fresh database: data module, entry form and list window.
struct Fixture {
    test::TempDatabase db;
    std::unique_ptr<data::TDM> dm;
    std::unique_ptr<entry::Ttoroku_kiji> entryForm;
    std::unique_ptr<list::Tkiji_ichiran> list;

    explicit Fixture(const QString& database = QString()) {
        dm = test::makeDataModule(database.isEmpty() ? db.path() : database);
        if (!database.isEmpty())
            dm->IBDatabase1->Connection = test::connectionTo(database);
        entryForm = std::make_unique<entry::Ttoroku_kiji>();
        entryForm->FormCreate();
        list = std::make_unique<list::Tkiji_ichiran>();
        list->FormCreate();
        list->showEntryForm = [] { QFAIL("no entry form is opened here"); };
    }
    QString path() const { return dm->IBDatabase1->Connection.DatabaseName; }

    qint32 registerArticle(const ArticleTexts& article) {
        onStore([article](ArticleStore& s) { s.registerNew(article); });
        return test::queryColumn(path(), QStringLiteral("SELECT MAX(KEY1) FROM LIST_TOROKU"))
            .value(0)
            .toInt();
    }
    void replace(qint32 key, const ArticleTexts& article) {
        const ArticleTexts loaded = onStore([key](ArticleStore& s) { return s.load(key); });
        onStore([key, article, loaded](ArticleStore& s) { s.replace(key, article, loaded); });
    }
    void remove(qint32 key) {
        const ArticleTexts loaded = onStore([key](ArticleStore& s) { return s.load(key); });
        onStore([key, loaded](ArticleStore& s) { s.remove(key, loaded); });
    }
    // The article of the three versions, replaced twice, deleted and brought back: its history
    // newest first is the restore, the delete, the second version and the first.
    qint32 articleWithHistory() {
        const qint32 key = registerArticle(kFirst);
        replace(key, second());
        replace(key, third());
        remove(key);
        onStore([key](ArticleStore& s) { s.restoreDeleted(key); });
        return key;
    }
};

// The history's rows as "ACTION KEY1 row text", oldest first, read apart from the program.
QStringList historyRows(const QString& database) {
    const auto column = [&](const QString& expression) {
        return test::queryColumn(
            database,
            QStringLiteral("SELECT %1 FROM LIST_TOROKU_HISTORY ORDER BY HISTORY_ID").arg(expression));
    };
    const QStringList actions = column(QStringLiteral("TRIM(ACTION)"));
    QStringList texts;
    for (const data::ArticleColumn& c : data::kArticleColumns)
        texts.append(QLatin1String(c.name));
    const QStringList rows = column(texts.join(QStringLiteral(" || '|' || ")));
    QStringList out;
    for (qsizetype i = 0; i < actions.size(); ++i)
        out.append(actions.at(i) + QLatin1Char(' ') + rows.at(i));
    return out;
}
QString historyRow(const QString& action, qint32 key, const ArticleTexts& a) {
    return action + QLatin1Char(' ') + QString::number(key) + QLatin1Char('|') + test::rowText(a);
}

QStringList tableRow(const QTableWidget& table, int row) {
    QStringList texts;
    for (int c = 0; c < table.columnCount(); ++c)
        texts.append(table.item(row, c) ? table.item(row, c)->text() : QString());
    return texts;
}

} // namespace

class TestHistoryWindows : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { platform::MessageBox::setTestMode(true); }
    void cleanup() { platform::MessageBox::takeShown(); }

    // The versions newest first, each with its time, its user and what ended it; the selected
    // version beside the stored article, the fields that differ marked in words and listed.
    void theVersionsAndTheirDifferences_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("differing");
        QTest::newRow("the restore: the stored article itself")
            << 0 << QStringLiteral("復元") << QStringList{};
        QTest::newRow("the deleted version") << 1 << QStringLiteral("削除") << QStringList{};
        QTest::newRow("the second version")
            << 2 << QStringLiteral("書き換え")
            << QStringList{QStringLiteral("URL"), QStringLiteral("日付"), QStringLiteral("完了")};
        QTest::newRow("the first version")
            << 3 << QStringLiteral("書き換え")
            << QStringList{QStringLiteral("タイトル"), QStringLiteral("URL"), QStringLiteral("メモ"),
                           QStringLiteral("日付"), QStringLiteral("完了")};
    }
    void theVersionsAndTheirDifferences() {
        QFETCH(int, version);
        QFETCH(QString, change);
        QFETCH(QStringList, differing);
        Fixture f;
        const qint32 key = f.articleWithHistory();
        HistoryWindow window(key);
        QVERIFY(window.reload());
        QCOMPARE(window.versions().size(), 4);
        QCOMPARE(window.selectedVersion(), 0); // the newest
        QCOMPARE(window.ArticleLabel->text(),
                 QStringLiteral("記事番号 %1　%2").arg(key).arg(third().TAITORU));

        window.selectVersion(version);
        const QStringList listed = tableRow(*window.VersionTable, version);
        QCOMPARE(listed.at(0),
                 window.versions().at(version).changedAt.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
        QVERIFY(!listed.at(0).isEmpty());
        QCOMPARE(listed.at(1), desktopUser());
        QCOMPARE(listed.at(2), change);

        QCOMPARE(window.markedFields(), differing);
        // The marks are words beside each field; the label lists them.
        for (int r = 0; r < window.CompareTable->rowCount(); ++r) {
            const QStringList line = tableRow(*window.CompareTable, r);
            QCOMPARE(line.at(1).isEmpty(), !differing.contains(line.at(0)));
            QCOMPARE(line.at(2) != line.at(3), differing.contains(line.at(0)));
        }
        QCOMPARE(window.DifferenceLabel->text(), differing.isEmpty()
                                                     ? QStringLiteral("この版は現在の記事と同じです。")
                                                     : QStringLiteral("違う項目（%1）：%2")
                                                           .arg(differing.size())
                                                           .arg(differing.join(QStringLiteral("、"))));
        QCOMPARE(window.BringBackButton->isEnabled(), !differing.isEmpty());
        QVERIFY(platform::MessageBox::takeShown().isEmpty());
    }

    // この版に戻す stores the selected version over the article; the history then holds the
    // version it replaced, once; the window and the list's row show the article as stored.
    void aVersionComesBackOnce() {
        Fixture f;
        const qint32 key = f.articleWithHistory();
        f.list->OpenWithAllArticles();
        const QStringList historyBefore = historyRows(f.path());
        int shown = 0;
        f.list->showHistoryWindow = [&](HistoryWindow& window) {
            ++shown;
            window.selectVersion(3); // the first version
            window.BringBackButton->click();
        };
        f.list->SGrid1->setRow(2);
        f.list->HistoryItemClick();
        QCOMPARE(shown, 1);
        QCOMPARE(platform::MessageBox::takeShownTexts(),
                 QStringList{
                     QStringLiteral("記事番号 %1 を選んだ版に戻しました。戻す前の内容は履歴に残っています。")
                         .arg(key)});
        QCOMPARE(test::storedRows(f.path()), QStringList{test::storedRow(key, kFirst)});
        QCOMPARE(historyRows(f.path()),
                 historyBefore + QStringList{historyRow(QStringLiteral("REPLACE"), key, third())});
        // The list's row shows the article as stored.
        QCOMPARE(f.list->SGrid1->Cells(0, 2), QString::number(key));
        QCOMPARE(f.list->SGrid1->Cells(3, 2), kFirst.TAITORU);

        // The window read both again, the version it brought back still selected.
        HistoryWindow window(key);
        QVERIFY(window.reload());
        QCOMPARE(window.versions().size(), 5);
        QCOMPARE(window.versions().first().action, data::HistoryAction::Replace);
        QCOMPARE(test::rowText(window.versions().first().texts), test::rowText(third()));
        window.selectVersion(4);
        QCOMPARE(window.markedFields(), QStringList{});
        QVERIFY(!window.BringBackButton->isEnabled());
    }

    // Another user changes the article while the window is open: この版に戻す writes nothing, says
    // who changed it, and the window shows their version.
    void aCrossingWritesNothing() {
        Fixture f;
        const qint32 key = f.articleWithHistory();
        HistoryWindow window(key);
        QVERIFY(window.reload());
        window.selectVersion(3);
        const qint64 selectedId = window.versions().at(3).historyId;

        test::execute(
            f.path(),
            QStringLiteral("UPDATE LIST_TOROKU SET TAITORU = '他の人の版' WHERE KEY1 = %1").arg(key));
        const QStringList storedBefore = test::storedRows(f.path());
        const QStringList historyBefore = historyRows(f.path());
        window.BringBackButton->click();

        const QStringList said = platform::MessageBox::takeShownTexts();
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().startsWith(QStringLiteral("記事 %1 は、読み込んだ後でSYSDBA さん").arg(key)),
                 qPrintable(said.first()));
        QVERIFY2(said.first().contains(QStringLiteral("何も書き込んでいません。")), qPrintable(said.first()));
        QCOMPARE(test::storedRows(f.path()), storedBefore);
        QCOMPARE(historyRows(f.path()), historyBefore);

        QCOMPARE(window.storedArticle().TAITORU, QStringLiteral("他の人の版"));
        QCOMPARE(window.versions().size(), 5);
        QCOMPARE(window.versions().at(window.selectedVersion()).historyId, selectedId);
        QVERIFY(window.markedFields().contains(QStringLiteral("タイトル")));
    }

    // 元に戻す brings the deleted article back under its old key; when another program stored an
    // article under that key after the window listed it, as a new article. Either way it says
    // which, and the window lists what is still deleted.
    void aDeletedArticleComesBack_data() {
        QTest::addColumn<bool>("keyTaken");
        QTest::newRow("under its old key") << false;
        QTest::newRow("as a new article, its key taken meanwhile") << true;
    }
    void aDeletedArticleComesBack() {
        QFETCH(bool, keyTaken);
        Fixture f;
        const qint32 key = f.registerArticle(kFirst);
        const qint32 kept = f.registerArticle(second());
        f.remove(key);
        const ArticleTexts gone = kFirst;

        DeletedArticlesWindow window;
        QVERIFY(window.reload());
        QCOMPARE(window.deleted().size(), 1);
        const QStringList listed = tableRow(*window.DeletedTable, 0);
        QCOMPARE(listed.mid(0, 2), (QStringList{QString::number(key), gone.TAITORU}));
        QVERIFY(!listed.at(2).isEmpty());
        QCOMPARE(listed.at(3), desktopUser());
        QCOMPARE(window.CountLabel->text(), QStringLiteral("1 件"));
        QVERIFY(window.RestoreButton->isEnabled());

        ArticleTexts other = test::articleFor(QStringLiteral("別の記事3"));
        if (keyTaken) {
            test::execute(f.path(), QStringLiteral("ALTER TRIGGER TRG_REPORT INACTIVE"));
            other.KEY1 = QString::number(key);
            test::writeArticle(f.path(), other);
            test::execute(f.path(), QStringLiteral("ALTER TRIGGER TRG_REPORT ACTIVE"));
        }
        window.RestoreButton->click();
        const qint32 newKey = kept + 1;
        QCOMPARE(platform::MessageBox::takeShownTexts(),
                 QStringList{keyTaken
                                 ? QStringLiteral("記事番号 %1 は別の記事が使っているため、新しい記事番号 %2 "
                                                  "として戻しました。")
                                       .arg(key)
                                       .arg(newKey)
                                 : QStringLiteral("記事番号 %1 に戻しました。").arg(key)});
        const QStringList stored = test::storedRows(f.path());
        if (keyTaken)
            QCOMPARE(stored, (QStringList{test::storedRow(key, other), test::storedRow(kept, second()),
                                          test::storedRow(newKey, gone)}));
        else
            QCOMPARE(stored, (QStringList{test::storedRow(key, gone), test::storedRow(kept, second())}));
        QCOMPARE(window.restoredKeys(), QList<qint32>{keyTaken ? newKey : key});
        QVERIFY(window.deleted().isEmpty());
        QCOMPARE(window.CountLabel->text(), QStringLiteral("削除した記事はありません。"));
        QVERIFY(!window.RestoreButton->isEnabled());
    }

    // A server's database of the version before the history: neither window opens, and the
    // message names the administrator's upgrade of that database.
    void withoutHistoryTheAdministratorIsNamed() {
        if (test::serverPassword().isEmpty())
            QSKIP("no test server (scripts/test-server.sh)");
        const QString database =
            QStringLiteral("127.0.0.1:") + test::serverDatabaseFolder() +
            QStringLiteral("/history-windows-%1.fdb").arg(QCoreApplication::applicationPid());
        data::createDatabase(database, QStringLiteral("SYSDBA"), test::serverPassword(),
                             data::schemaScriptUpTo(data::kHistoryVersion - 1));
        test::writeArticle(database, kFirst);
        Fixture f(database);
        f.list->OpenWithAllArticles();
        int windows = 0;
        f.list->showHistoryWindow = [&](HistoryWindow&) { ++windows; };
        f.list->showDeletedWindow = [&](DeletedArticlesWindow&) { ++windows; };
        const QStringList before = test::storedRows(database);
        f.list->SGrid1->setRow(2);
        f.list->HistoryItemClick();
        f.list->DeletedItemClick();
        QCOMPARE(windows, 0);
        const QStringList said = platform::MessageBox::takeShownTexts();
        QCOMPARE(said.size(), 2);
        for (const QString& text : said) {
            QVERIFY2(text.startsWith(QStringLiteral("このデータベースには、まだ記事の履歴がありません")),
                     qPrintable(text));
            QVERIFY2(text.endsWith(QStringLiteral("casefolio-initdb --upgrade ") + database),
                     qPrintable(text));
        }
        QCOMPARE(test::storedRows(database), before);
        QCOMPARE(test::queryColumn(database, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE "
                                                            "RDB$RELATION_NAME = 'LIST_TOROKU_HISTORY'")),
                 QStringList{QStringLiteral("0")});
    }

    // The grid's menu by the Menu key or Shift+F10 on the current row, or a right click on a row;
    // 履歴… only on a row with an article; Ctrl+H and Ctrl+Shift+H from the grid and from the
    // search text.
    void theListOpensTheWindowsByMenuAndKeys() {
        Fixture f;
        const qint32 key = f.articleWithHistory();
        f.list->OpenWithAllArticles();
        QList<bool> menus; // whether 履歴… was on
        f.list->showGridMenu = [&](QMenu& menu, QPoint) {
            QCOMPARE(menu.actions(), (QList<QAction*>{f.list->HistoryItem, f.list->DeletedItem}));
            menus.append(f.list->HistoryItem->isEnabled());
        };
        QList<qint32> histories;
        int deletedWindows = 0;
        f.list->showHistoryWindow = [&](HistoryWindow& window) {
            histories.append(window.storedArticle().KEY1.toInt());
        };
        f.list->showDeletedWindow = [&](DeletedArticlesWindow&) { ++deletedWindows; };
        f.list->show();
        QVERIFY(QTest::qWaitForWindowActive(f.list.get()));
        TStringGridKeys(f, key, menus, histories, deletedWindows);
        f.list->hide();
    }

    // Every control of both windows is named and reached by Tab in reading order; Escape and
    // Ctrl+W close them.
    void theWindowsByKeyboard_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        for (const char* window : {"history", "deleted"}) {
            QTest::addRow("%s, Escape", window) << window << int(Qt::Key_Escape) << 0;
            QTest::addRow("%s, Ctrl+W", window) << window << int(Qt::Key_W) << int(Qt::ControlModifier);
        }
    }
    void theWindowsByKeyboard() {
        QFETCH(QString, window);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Fixture f;
        const qint32 article = f.articleWithHistory();
        f.remove(f.registerArticle(second()));
        std::unique_ptr<platform::Form> form;
        QList<QWidget*> order;
        if (window == QLatin1String("history")) {
            auto w = std::make_unique<HistoryWindow>(article);
            QVERIFY(w->reload());
            w->selectVersion(3);
            order = {w->VersionTable, w->CompareTable, w->BringBackButton, w->CloseButton};
            form = std::move(w);
        } else {
            auto w = std::make_unique<DeletedArticlesWindow>();
            QVERIFY(w->reload());
            order = {w->DeletedTable, w->RestoreButton, w->CloseButton};
            form = std::move(w);
        }
        bool closed = false;
        connect(form.get(), &QDialog::finished, this, [&] { closed = true; });
        form->open();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        QTRY_COMPARE(QApplication::focusWidget(), order.first());
        for (QWidget* control : form->findChildren<QWidget*>())
            if (control->focusPolicy() & Qt::TabFocus && control->isVisible())
                QVERIFY2(!QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name).isEmpty(),
                         qPrintable(control->objectName()));
        for (QWidget* control : order) {
            QCOMPARE(QApplication::focusWidget(), control);
            QTest::keyClick(control, Qt::Key_Tab);
        }
        QCOMPARE(QApplication::focusWidget(), order.first());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(closed);
        QVERIFY(!form->isVisible());
    }

  private:
    void TStringGridKeys(Fixture& f, qint32 key, QList<bool>& menus, QList<qint32>& histories,
                         int& deletedWindows) {
        list::TStringGrid* grid = f.list->SGrid1;
        grid->setFocus();
        grid->setRow(2);
        QTest::keyClick(grid, Qt::Key_Menu);
        QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier);
        // A right click on the empty row below the article: that row becomes the current one.
        grid->setRow(2);
        f.list->SGrid1ContextMenu(grid->viewport()->mapFrom(grid, grid->CellRect(3, 3).center()));
        QCOMPARE(grid->Row(), 3);
        QCOMPARE(menus, (QList<bool>{true, true, false}));
        // The menu's keys are the grid's: in the search text they open nothing of the list's.
        f.list->Edit1->setFocus();
        QTest::keyClick(f.list->Edit1, Qt::Key_Menu);
        QCOMPARE(menus.size(), 3);

        // Ctrl+H on a row without an article says what is missing.
        QTest::keyClick(grid, Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(platform::MessageBox::takeShownTexts(),
                 QStringList{QStringLiteral("履歴を見る記事の行を選んでください。")});
        // Chosen in the menu, as the menu runs its items.
        grid->setFocus();
        grid->setRow(2);
        f.list->showGridMenu = [&](QMenu&, QPoint) { f.list->HistoryItem->trigger(); };
        QTest::keyClick(grid, Qt::Key_Menu);
        QTest::keyClick(grid, Qt::Key_H, Qt::ControlModifier);
        QTest::keyClick(f.list->Edit1, Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(histories, (QList<qint32>{key, key, key}));
        f.list->showGridMenu = [&](QMenu&, QPoint) { f.list->DeletedItem->trigger(); };
        QTest::keyClick(grid, Qt::Key_Menu);
        QTest::keyClick(grid, Qt::Key_H, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(deletedWindows, 2);
        QVERIFY(platform::MessageBox::takeShown().isEmpty());
    }
};

QTEST_MAIN(TestHistoryWindows)
#include "test_history_windows.moc"
