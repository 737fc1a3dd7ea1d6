// The article list window on a real database: grid layout and refills, the search with its
// filters, the sort by title and opening an article by double-click.

#include "data/articles/ArticleStore.h"
#include "data/program/DM1.h"
#include "entry/MemoEdit.h"
#include "entry/toroku_kiji1.h"
#include "list/kiji_ichiran1.h"
#include "platform/core/Error.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/LongOperation.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/EntryFormFill.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <memory>
#include <numeric>
#include <optional>

using namespace casefolio;
using list::Tkiji_ichiran;
using list::TStringGrid;

namespace {

// Writes one article apart from the program (test::kNull for NULL); the trigger gives keys 1,
// 2, 3, ... in order.
void insert(const QString& db, const QStringList& texts) {
    test::writeArticle(db, test::articleOf(texts));
}

void insertNumbered(const QString& db, int count) {
    test::writeArticles(test::connectionTo(db), count, [](qsizetype i) {
        return test::articleOf({QStringLiteral("記事%1").arg(i), QStringLiteral("概要"),
                                QStringLiteral("https://x"), QStringLiteral("相手"), QStringLiteral("メモ"),
                                QStringLiteral("2015"), QStringLiteral("3"), QStringLiteral("7"),
                                QStringLiteral("2")});
    });
}

const QStringList Headers = {QStringLiteral("KEY"),      QStringLiteral("対応"), QStringLiteral("日付"),
                             QStringLiteral("タイトル"), QStringLiteral("概要"), QStringLiteral("URL"),
                             QStringLiteral("相手先"),   QStringLiteral("メモ")};

// Header, spacer, data rows holding a key and a date, then only empty rows: what every refill
// must leave.
void verifyGridShape(const TStringGrid& g, int dataRows) {
    QCOMPARE(g.ColCount(), 8);
    QCOMPARE(g.FixedRows(), 1);
    QCOMPARE(g.FixedCols(), 1);
    QCOMPARE(g.Rows(0), Headers);
    QCOMPARE(g.Rows(1), QStringList(8));
    QCOMPARE(g.RowHeights(1), 1);
    for (int r = 2; r < dataRows + 2; ++r) {
        QVERIFY2(!g.Cells(0, r).isEmpty(), qPrintable(QStringLiteral("row %1 has no key").arg(r)));
        QCOMPARE(g.Cells(2, r).count(QLatin1Char('/')), 2);
    }
    for (int r = dataRows + 2; r < g.RowCount(); ++r)
        QVERIFY2(g.Rows(r) == QStringList(8), qPrintable(QStringLiteral("row %1 is not empty").arg(r)));
}

QStringList keyColumn(const TStringGrid& g) {
    QStringList keys;
    for (int r = 2; r < g.RowCount() && !g.Cells(0, r).isEmpty(); ++r)
        keys.append(g.Cells(0, r));
    return keys;
}

// The program's components on one fresh database: data module, entry form and list window.
struct Fixture {
    test::TempDatabase db;
    std::unique_ptr<data::TDM> dm = test::makeDataModule(db.path());
    std::unique_ptr<entry::Ttoroku_kiji> entryForm;
    std::unique_ptr<Tkiji_ichiran> window;
    int entryShown = 0;

    Fixture() {
        entryForm = std::make_unique<entry::Ttoroku_kiji>();
        entryForm->FormCreate();
        window = std::make_unique<Tkiji_ichiran>();
        window->FormCreate();
        window->showEntryForm = [this] { ++entryShown; };
    }
    TStringGrid& grid() const { return *window->SGrid1; }
};

} // namespace

class TestListWindow : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { platform::MessageBox::setTestMode(true); }

    void windowAndGridAsCreated() {
        Fixture f;
        Tkiji_ichiran& w = *f.window;
        QCOMPARE(w.windowTitle(), QStringLiteral("記事、案件一覧"));
        QCOMPARE(w.size(), QSize(884, 462));
        const TStringGrid& g = f.grid();
        QCOMPARE(g.RowCount(), 20);
        QCOMPARE(g.FixedRows(), 2);
        QCOMPARE(g.FixedCols(), 1);
        QCOMPARE(g.ColCount(), 8);
        QCOMPARE(g.Rows(0), Headers);
        QCOMPARE(g.RowHeights(1), 1);
        QCOMPARE(g.RowHeights(2), 24);
        const QList<int> widths = {1, 40, 80, 210, 136, 100, 80, 315};
        for (int c = 0; c < 8; ++c)
            QCOMPARE(g.ColWidths(c), widths.at(c));
        QCOMPARE(g.geometry(), QRect(8, 104, 868, 313));

        // Captions and places of the controls; the tab chain.
        const struct {
            QWidget* widget;
            QString caption;
            QRect rect;
        } controls[] = {
            {w.RadioButton1, QStringLiteral("タイトル"), {105, 52, 64, 17}},
            {w.RadioButton2, QStringLiteral("概要"), {167, 52, 58, 17}},
            {w.RadioButton3, QStringLiteral("備考、キーワード"), {224, 52, 105, 17}},
            {w.Button1, QStringLiteral("表示"), {598, 50, 68, 21}},
            {w.CheckBox1, QStringLiteral("対応済みを表示"), {8, 81, 130, 17}},
            {w.CheckBox2, QStringLiteral("未対応を表示"), {144, 81, 161, 17}},
            {w.Button3, QStringLiteral("エクセルで表示"), {8, 428, 89, 25}},
            {w.Button4, QStringLiteral("並び替え"), {103, 428, 89, 25}},
            {w.Button5, QStringLiteral("取り込み…"), {198, 428, 89, 25}},
            {w.Button2, QStringLiteral("閉じる"), {801, 428, 75, 25}},
        };
        for (const auto& c : controls) {
            QCOMPARE(c.widget->property("text").toString(), c.caption);
            QCOMPARE(c.widget->geometry(), c.rect);
        }
        QCOMPARE(w.Edit1->geometry(), QRect(352, 50, 240, 21));
        QCOMPARE(w.Label1->text(), QStringLiteral("登録した記事の一覧を表示します。"));
        QCOMPARE(w.Label2->text(), QStringLiteral("絞り込み検索"));
        // Reading order: the search row, the state boxes, the grid, the buttons below it.
        const QList<QWidget*> tabChain = {w.RadioButton1, w.RadioButton2, w.RadioButton3, w.Edit1,
                                          w.Button1,      w.CheckBox1,    w.CheckBox2,    w.SGrid1,
                                          w.Button3,      w.Button4,      w.Button5,      w.Button2};
        // The next control of the window that takes focus by Tab.
        const auto nextByTab = [&w](QWidget* from) {
            QWidget* next = from->nextInFocusChain();
            while (next != from && (next->parentWidget() != &w || !(next->focusPolicy() & Qt::TabFocus)))
                next = next->nextInFocusChain();
            return next;
        };
        for (qsizetype i = 0; i + 1 < tabChain.size(); ++i)
            QCOMPARE(nextByTab(tabChain.at(i)), tabChain.at(i + 1));
        QVERIFY(!w.CheckBox1->isChecked());
        QVERIFY(!w.CheckBox2->isChecked());
    }

    // Row counts after each refill for n articles, and the grid's shape behind them.
    void rowCountsAfterRefill_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("articles");
        QTest::addColumn<int>("rowCount");
        QTest::newRow("open, empty table") << "open" << 0 << 15;
        QTest::newRow("open, 6") << "open" << 6 << 15;
        QTest::newRow("open, 7") << "open" << 7 << 10;
        QTest::newRow("open, 40") << "open" << 40 << 43;
        QTest::newRow("display, empty table") << "display" << 0 << 40;
        QTest::newRow("display, 5") << "display" << 5 << 40;
        QTest::newRow("display, 6") << "display" << 6 << 18;
        QTest::newRow("display, 100") << "display" << 100 << 206;
        QTest::newRow("sort, empty table") << "sort" << 0 << 20;
        QTest::newRow("sort, 12") << "sort" << 12 << 20;
        QTest::newRow("sort, 13") << "sort" << 13 << 16;
    }
    void rowCountsAfterRefill() {
        QFETCH(QString, operation);
        QFETCH(int, articles);
        QFETCH(int, rowCount);
        Fixture f;
        insertNumbered(f.db.path(), articles);
        f.window->OpenWithAllArticles();
        if (operation == QLatin1String("display"))
            f.window->Button1Click();
        else if (operation == QLatin1String("sort"))
            f.window->Button4Click();
        QCOMPARE(f.grid().RowCount(), rowCount);
        verifyGridShape(f.grid(), articles);
        QVERIFY(!f.dm->IBDatabase1->Connected());
        QCOMPARE(f.grid().ScrollBars(), TStringGrid::ssBoth);
    }

    // A shorter list after a longer one keeps nothing of the longer one, also in the cells
    // beyond the new row count once the grid grows again.
    void refillLeavesNothingBehind() {
        Fixture f;
        insertNumbered(f.db.path(), 30);
        f.window->OpenWithAllArticles();
        f.window->Button1Click(); // 66 rows
        QCOMPARE(f.grid().RowCount(), 66);
        f.window->Edit1->setText(QStringLiteral("記事7"));
        f.window->Button1Click(); // 記事7 alone
        QCOMPARE(keyColumn(f.grid()), QStringList{QStringLiteral("8")});
        QCOMPARE(f.grid().RowCount(), 40);
        verifyGridShape(f.grid(), 1);
        f.grid().setRowCount(66);
        verifyGridShape(f.grid(), 1);
    }

    void rowFilling_data() {
        QTest::addColumn<QString>("kanryo");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("date");
        QTest::newRow("done") << "1"
                              << "2015"
                              << "4"
                              << "1"
                              << "完了"
                              << "2015/4/1";
        QTest::newRow("open") << "2"
                              << "2015"
                              << "04"
                              << "01"
                              << ""
                              << "2015/04/01";
        QTest::newRow("NULL flag, NULL date") << "<NULL>"
                                              << "<NULL>"
                                              << "<NULL>"
                                              << "<NULL>"
                                              << ""
                                              << "//";
        QTest::newRow("other flag, empty parts") << "x"
                                                 << ""
                                                 << "12"
                                                 << ""
                                                 << ""
                                                 << "/12/";
        QTest::newRow("flag with blank") << "1 "
                                         << "平成"
                                         << "二"
                                         << "三"
                                         << ""
                                         << "平成/二/三";
    }
    void rowFilling() {
        QFETCH(QString, kanryo);
        QFETCH(QString, year);
        QFETCH(QString, month);
        QFETCH(QString, day);
        QFETCH(QString, mark);
        QFETCH(QString, date);
        Fixture f;
        // KANRYO holds one character; a longer text is stored by widening the column here.
        if (kanryo.size() > 1)
            test::execute(f.db.path(),
                          QStringLiteral("ALTER TABLE LIST_TOROKU ALTER KANRYO TYPE VARCHAR(2)"));
        insert(f.db.path(),
               {QStringLiteral("題"), QStringLiteral("概"), QStringLiteral("https://a.example/"),
                QStringLiteral("相手"), QStringLiteral("メモ\n二行目"), year, month, day, kanryo});
        f.window->OpenWithAllArticles();
        QCOMPARE(f.grid().Rows(2), (QStringList{QStringLiteral("1"), mark, date, QStringLiteral("題"),
                                                QStringLiteral("概"), QStringLiteral("https://a.example/"),
                                                QStringLiteral("相手"), QStringLiteral("メモ\n二行目")}));
    }

    // A result row without a key gives no grid row; the rows around it stay in order.
    void nullKeySkipped() {
        Fixture f;
        const QString db = f.db.path();
        test::execute(db, QStringLiteral("DROP TRIGGER TRG_REPORT"));
        test::execute(db, QStringLiteral("ALTER TABLE LIST_TOROKU DROP CONSTRAINT PK_LIST_TOROKU"));
        test::execute(db, QStringLiteral("ALTER TABLE LIST_TOROKU ALTER KEY1 DROP NOT NULL"));
        const auto keyed = [](const QString& key, const QString& title, const QString& kanryo) {
            data::ArticleTexts a; // the other columns NULL
            a.KEY1 = key;
            a.TAITORU = title;
            a.KANRYO = kanryo;
            return a;
        };
        test::writeArticles(db, {keyed(QStringLiteral("5"), QStringLiteral("あ"), QStringLiteral("1")),
                                 keyed(QStringLiteral("NULL"), QStringLiteral("ぬる"), QStringLiteral("1")),
                                 keyed(QStringLiteral("7"), QStringLiteral("い"), QStringLiteral("2"))});
        f.window->OpenWithAllArticles();
        QCOMPARE(keyColumn(f.grid()), (QStringList{QStringLiteral("5"), QStringLiteral("7")}));
        QCOMPARE(f.grid().Cells(3, 2), QStringLiteral("あ"));
        QCOMPARE(f.grid().Cells(3, 3), QStringLiteral("い"));
        QCOMPARE(f.grid().RowCount(), 15);
        f.window->Button1Click();
        QCOMPARE(keyColumn(f.grid()), (QStringList{QStringLiteral("5"), QStringLiteral("7")}));
        QCOMPARE(f.grid().RowCount(), 40);
    }

    void openingResetsSearchState() {
        Fixture f;
        insertNumbered(f.db.path(), 2);
        f.window->RadioButton3->setChecked(true);
        f.window->Edit1->setText(QStringLiteral("zzz"));
        f.window->CheckBox1->setChecked(true);
        f.window->CheckBox2->setChecked(true);
        f.window->OpenWithAllArticles();
        QVERIFY(f.window->RadioButton1->isChecked());
        QVERIFY(!f.window->RadioButton3->isChecked());
        QVERIFY(f.window->Edit1->text().isEmpty());
        // The grid shows done and open articles alike: the boxes say so too.
        QVERIFY(!f.window->CheckBox1->isChecked());
        QVERIFY(!f.window->CheckBox2->isChecked());
        QCOMPARE(keyColumn(f.grid()).size(), 2);
        QCOMPARE(f.dm->IBQuery1->SQL.lines(),
                 (QStringList{QStringLiteral("Select * FROM LIST_TOROKU"), QStringLiteral("where    "),
                              QStringLiteral(" TAITORU  Like  :TAITORU"), QStringLiteral("ORDER BY KEY1;")}));
    }

    // Every field and filter against one fixture:
    //  1 title "東京の案件 abc", summary "概要あり",  memo "メモ 100% 完了", done
    //  2 title "大阪ABC",        summary NULL,        memo "キーワード abc", open
    //  3 title "名古屋",         summary "",          memo NULL,             "3"
    //  4 title NULL,             summary "概要 ABC",  memo "メモ",           NULL
    //  5 title "",               summary "東京",      memo "a_c",            open
    void search_data() {
        QTest::addColumn<int>("field"); // 1 title, 2 summary, 3 memo
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QStringList>("keys");
        const auto keys = [](std::initializer_list<const char*> k) {
            QStringList l;
            for (const char* s : k)
                l.append(QString::fromLatin1(s));
            return l;
        };
        QTest::newRow("title, empty text: all but NULL")
            << 1 << "" << false << false << keys({"1", "2", "3", "5"});
        QTest::newRow("title, case ignored") << 1 << "abc" << false << false << keys({"1", "2"});
        QTest::newRow("title, Japanese inside") << 1 << "京の案" << false << false << keys({"1"});
        QTest::newRow("title, leading blank counts") << 1 << " abc" << false << false << keys({"1"});
        QTest::newRow("title, nothing found") << 1 << "札幌" << false << false << keys({});
        QTest::newRow("summary, empty text: all but NULL")
            << 2 << "" << false << false << keys({"1", "3", "4", "5"});
        QTest::newRow("summary, case ignored") << 2 << "Abc" << false << false << keys({"4"});
        QTest::newRow("memo, empty text") << 3 << "" << false << false << keys({"1", "2", "4", "5"});
        QTest::newRow("memo, % is a wildcard") << 3 << "0%完" << false << false << keys({"1"});
        QTest::newRow("memo, _ is a wildcard") << 3 << "a_c" << false << false << keys({"2", "5"});
        QTest::newRow("memo, % alone") << 3 << "%" << false << false << keys({"1", "2", "4", "5"});
        QTest::newRow("title, done only") << 1 << "" << true << false << keys({"1"});
        QTest::newRow("title, open only") << 1 << "" << false << true << keys({"2", "5"});
        QTest::newRow("title, both ticked: both") << 1 << "" << true << true << keys({"1", "2", "3", "5"});
        QTest::newRow("summary, done only") << 2 << "概要" << true << false << keys({"1"});
        QTest::newRow("summary, open only") << 2 << "" << false << true << keys({"5"});
        QTest::newRow("memo, both ticked: both") << 3 << "" << true << true << keys({"1", "2", "4", "5"});
        QTest::newRow("memo, done only") << 3 << "メモ" << true << false << keys({"1"});
    }
    void search() {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(bool, done);
        QFETCH(bool, open);
        QFETCH(QStringList, keys);
        Fixture f;
        const QString db = f.db.path();
        const QString n = test::kNull;
        const QString e;
        insert(db, {QStringLiteral("東京の案件 abc"), QStringLiteral("概要あり"), e, e,
                    QStringLiteral("メモ 100% 完了"), QStringLiteral("2015"), QStringLiteral("1"),
                    QStringLiteral("1"), QStringLiteral("1")});
        insert(db, {QStringLiteral("大阪ABC"), n, e, e, QStringLiteral("キーワード abc"), e, e, e,
                    QStringLiteral("2")});
        insert(db, {QStringLiteral("名古屋"), e, e, e, n, e, e, e, QStringLiteral("3")});
        insert(db, {n, QStringLiteral("概要 ABC"), e, e, QStringLiteral("メモ"), e, e, e, n});
        insert(db, {e, QStringLiteral("東京"), e, e, QStringLiteral("a_c"), e, e, e, QStringLiteral("2")});

        f.window->OpenWithAllArticles();
        QRadioButton* radios[] = {f.window->RadioButton1, f.window->RadioButton2, f.window->RadioButton3};
        radios[field - 1]->setChecked(true);
        f.window->Edit1->setText(text);
        f.window->CheckBox1->setChecked(done);
        f.window->CheckBox2->setChecked(open);
        f.window->Button1Click();
        QCOMPARE(keyColumn(f.grid()), keys);
        verifyGridShape(f.grid(), static_cast<int>(keys.size()));
        QVERIFY(!f.dm->IBDatabase1->Connected());

        // The statement, line by line: the store's for the window's controls (the field's
        // condition is the store's choice, by the text: a condition on the column, or the
        // articles found in the search copies), in the list's shape.
        const QString column =
            QStringList{QStringLiteral("TAITORU"), QStringLiteral("GAIYOU"), QStringLiteral("MEMO")}.at(
                field - 1);
        const QStringList expected = data::ArticleStore::searchStatement(
                                         {static_cast<data::SearchField>(field - 1), text, done, open}, true)
                                         .lines;
        QCOMPARE(f.dm->IBQuery1->SQL.lines(), expected);
        QCOMPARE(expected.first(), QStringLiteral("Select * FROM LIST_TOROKU"));
        const bool onCopies = expected.at(1).contains(QStringLiteral("LIST_TOROKU_SEARCH"));
        QCOMPARE(expected.last(),
                 onCopies ? QStringLiteral("ORDER BY FOUND.KEY1;") : QStringLiteral("ORDER BY KEY1;"));
        const QStringList state = {QStringLiteral("where    "), QStringLiteral(" KANRYO  Like  :KANRYO")};
        if (onCopies) {
            QVERIFY(expected.at(1).contains(QStringLiteral(" WHERE ") + column + QStringLiteral(" Like ")));
            QCOMPARE(expected.mid(2, expected.size() - 3), done != open ? state : QStringList());
            return;
        }
        QCOMPARE(expected.at(1), QStringLiteral("where    "));
        QVERIFY(expected.at(2).contains(QStringLiteral(":") + column));
        if (done != open)
            QCOMPARE(expected.mid(3), (QStringList{QStringLiteral(" KANRYO  Like  :KANRYO"),
                                                   QStringLiteral("ORDER BY KEY1;")}));
        else
            QCOMPARE(expected.mid(3), QStringList{QStringLiteral("ORDER BY KEY1;")});
        QCOMPARE(expected.at(2).endsWith(QStringLiteral(" and")), done != open);
    }

    // The progress dialog's cancel during a display or an opening: the handler ends there as a
    // failed one does. The grid keeps the reset and the rows read so far, without spare rows;
    // the connection is closed, nothing is committed, no box is shown; the next display works.
    // Another user's change of row 200, not yet committed, holds the reading there (it waits for
    // the change's commit): the cancel is pressed once the first rows are on screen, and stops
    // the reading in the engine.
    void cancelledReadingLeavesTheGridAsAFailedOne_data() {
        QTest::addColumn<bool>("display");
        QTest::newRow("display") << true;
        QTest::newRow("opening") << false;
    }
    void cancelledReadingLeavesTheGridAsAFailedOne() {
        QFETCH(bool, display);
        Fixture f;
        insertNumbered(f.db.path(), 400);
        auto other = std::make_unique<test::SideConnection>(
            f.db.path(), QStringList{QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                     QStringLiteral("nowait")});
        other->run(QStringLiteral("UPDATE LIST_TOROKU SET TAITORU = TAITORU WHERE KEY1 = 200"));
        f.window->show();
        platform::LongOperation::setTimingForTests(0, 0);
        QElapsedTimer sinceStart;
        sinceStart.start();
        QTimer clicker;
        connect(&clicker, &QTimer::timeout, [&] {
            // Once rows are on screen (or, should they never come, after a generous bound, so that
            // the test fails rather than hangs).
            if (keyColumn(f.grid()).size() < 64 && sinceStart.elapsed() < 60000)
                return;
            for (auto* dialog : QApplication::topLevelWidgets())
                if (dialog->objectName() == QStringLiteral("LongOperationProgress") && dialog->isVisible())
                    dialog->findChild<QPushButton*>()->click();
            for (auto* dialog :
                 f.window->findChildren<QProgressDialog*>(QStringLiteral("LongOperationProgress")))
                if (dialog->isVisible())
                    dialog->findChild<QPushButton*>()->click();
        });
        clicker.start(10);
        platform::MessageBox::takeShown();
        if (display)
            QTest::mouseClick(f.window->Button1, Qt::LeftButton);
        else
            platform::runHandler([&] { f.window->OpenWithAllArticles(); });
        clicker.stop();
        platform::LongOperation::setTimingForTests(-1, -1);
        other.reset(); // its change is committed as it was: the same title

        QCOMPARE(platform::MessageBox::takeShown().size(), 0);
        const int read = static_cast<int>(keyColumn(f.grid()).size());
        QVERIFY2(read >= 64 && read < 200, qPrintable(QString::number(read)));
        QCOMPARE(f.grid().RowCount(), read + 3); // no spare rows
        verifyGridShape(f.grid(), read);
        QVERIFY(!f.dm->IBDatabase1->Connected());
        QVERIFY(!QApplication::overrideCursor());

        QTest::mouseClick(f.window->Button1, Qt::LeftButton);
        QCOMPARE(keyColumn(f.grid()).size(), 400);
        QCOMPARE(platform::MessageBox::takeShown().size(), 0);
    }

    // A failed connection leaves the previous list in the grid and the error in the box.
    void displayWithoutDatabaseKeepsList() {
        Fixture f;
        insertNumbered(f.db.path(), 3);
        f.window->OpenWithAllArticles();
        const QStringList before = f.grid().Cols(3);
        f.dm->IBDatabase1->Connection.DatabaseName = f.db.folder() + QStringLiteral("/missing/DATA.FDB");
        platform::MessageBox::takeShown();
        QTest::mouseClick(f.window->Button1, Qt::LeftButton);
        QCOMPARE(f.grid().Cols(3), before);
        QCOMPARE(platform::MessageBox::takeShown().size(), 1);
    }

    // Titles compare as the sort orders them: case equal, width and kana type not.
    void titleOrder_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("case equal") << "abc"
                                    << "ABC" << 0;
        QTest::newRow("full-width case equal") << "ＡＢＣ"
                                               << "ａｂｃ" << 0;
        QTest::newRow("case ignored in order") << "apple"
                                               << "Banana" << -1;
        QTest::newRow("case ignored in order, reversed") << "Zebra"
                                                         << "apple" << 1;
        QTest::newRow("width differs") << "ａｂｃ"
                                       << "abc" << 1;
        QTest::newRow("half-width kana differs") << "ｱｲｳ"
                                                 << "アイウ" << 1;
        QTest::newRow("hiragana before katakana") << "あい"
                                                  << "アイ" << -1;
        QTest::newRow("kana order over kana type") << "カ"
                                                   << "き" << -1;
        QTest::newRow("voiced after plain") << "はし"
                                            << "ばし" << -1;
        QTest::newRow("kana before kanji") << "かんじ"
                                           << "漢字" << -1;
        QTest::newRow("kanji by reading, not code") << "東京"
                                                    << "日本" << -1; // 東 U+6771 > 日 U+65E5
        QTest::newRow("digits before letters") << "1件"
                                               << "a件" << -1;
    }
    void titleOrder() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        const list::TitleCollator collator;
        QCOMPARE(collator.compare(a, b), sign);
        QCOMPARE(collator.compare(b, a), -sign);
    }

    // The order of many titles, among them long ones that agree far beyond any fixed prefix
    // and ones equal but for letter case, is the stable order of their full collation keys;
    // also when several threads key and sort shares of them.
    void titleOrderOfManyTitles_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("3,000 titles") << 3000;
        QTest::newRow("160,000 titles, in shares") << 160000;
    }
    void titleOrderOfManyTitles() {
        QFETCH(int, count);
        QStringList pieces = {QStringLiteral("東京　新製品発表会の件"),
                              QStringLiteral("東京　新製品発表会について"),
                              QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
                              QStringLiteral("abcdefghijklmnopqrstuvwxyz"),
                              QStringLiteral("ａｂｃ"),
                              QStringLiteral("かき"),
                              QStringLiteral("カキ"),
                              QStringLiteral("ｶｷ"),
                              QStringLiteral("漢字"),
                              QStringLiteral("1"),
                              QStringLiteral("Zeta"),
                              QString()};
        std::vector<QString> titles;
        for (int i = 0; i < count; ++i) {
            QString title = pieces.at((i * 7) % pieces.size());
            if (i % 3 == 0)
                title += QStringLiteral(" ") + QString::number((i * 37) % 101);
            if (i % 5 == 0)
                title = title.toUpper();
            titles.push_back(title);
        }
        const list::TitleCollator collator;
        std::vector<QByteArray> keys;
        for (const QString& title : titles)
            keys.push_back(collator.sortKey(title));
        std::vector<uint32_t> expected(titles.size());
        std::iota(expected.begin(), expected.end(), 0u);
        std::stable_sort(expected.begin(), expected.end(),
                         [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });

        const std::optional<std::vector<uint32_t>> order = list::titleOrder(titles);
        QVERIFY(order.has_value());
        QVERIFY(*order == expected);

        // Told to stop, it gives no order.
        size_t reports = 0;
        QVERIFY(!list::titleOrder(titles, [&reports](size_t) { return ++reports < 1; }).has_value());
        QCOMPARE(reports, size_t{1});
    }

    // A long operation: the busy cursor at once, after half a second a progress dialog that
    // counts, and its cancel button ends the operation with Cancelled; afterwards neither the
    // cursor nor the dialog is left behind.
    void longOperationShowsProgressAndCancels_data() {
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("label");
        QTest::newRow("count known") << 1000 << QStringLiteral("並び替え…（");
        QTest::newRow("count not known") << 0 << QStringLiteral("読み込み…（");
    }
    void longOperationShowsProgressAndCancels() {
        QFETCH(int, total);
        QFETCH(QString, label);
        QWidget parent;
        parent.show();
        QString shownLabel;
        int shownMaximum = -1;
        QTimer clicker;
        connect(&clicker, &QTimer::timeout, [&] {
            auto* dialog = parent.findChild<QProgressDialog*>(QStringLiteral("LongOperationProgress"));
            if (!dialog || !dialog->isVisible() || !shownLabel.isEmpty())
                return;
            shownLabel = dialog->labelText();
            shownMaximum = dialog->maximum();
            dialog->findChild<QPushButton*>()->click();
        });
        clicker.start(1);
        bool cancelled = false;
        QElapsedTimer running;
        running.start();
        try {
            platform::LongOperation operation(&parent, label.section(QStringLiteral("…"), 0, 0),
                                              static_cast<size_t>(total));
            QVERIFY(QApplication::overrideCursor());
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            for (size_t i = 0; running.elapsed() < 120000; ++i)
                operation.step(total ? i % static_cast<size_t>(total) : i);
        } catch (const Cancelled&) {
            cancelled = true;
        }
        QVERIFY(cancelled);
        QVERIFY2(running.elapsed() >= platform::LongOperation::kShowAfterMs, "the dialog came too early");
        QVERIFY2(shownLabel.startsWith(label), qPrintable(shownLabel));
        QCOMPARE(shownMaximum, total);
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(!parent.findChild<QProgressDialog*>());
    }

    // The sort on the grid: ascending titles, rows whole, empty titles gone, the database
    // untouched, and a grid that gets shorter after a doubled display.
    void sortByTitle() {
        Fixture f;
        const QString db = f.db.path();
        const QStringList titles = {
            QStringLiteral("漢字"), QStringLiteral("カキ"),   QStringLiteral("abc"),  QString(),
            QStringLiteral("かき"), QStringLiteral("ａｂｃ"), QStringLiteral("Abd"),  QStringLiteral("あ"),
            QStringLiteral("ABC"),  QStringLiteral("東京"),   QStringLiteral("日本"), QStringLiteral("1"),
            QStringLiteral("ｶｷ"),   QStringLiteral("Zeta")};
        for (qsizetype i = 0; i < titles.size(); ++i)
            insert(db, {titles.at(i), QStringLiteral("概要%1").arg(i), QStringLiteral("u%1").arg(i),
                        QStringLiteral("相手%1").arg(i), QStringLiteral("メモ%1").arg(i),
                        QStringLiteral("2015"), QString::number(i + 1), QStringLiteral("1"),
                        i % 2 ? QStringLiteral("1") : QStringLiteral("2")});
        f.window->OpenWithAllArticles();
        f.window->Button1Click(); // doubled: 2 * 17 = 34 rows
        QCOMPARE(f.grid().RowCount(), 34);
        QHash<QString, QStringList> rowsByKey;
        for (int r = 2; r < 16; ++r)
            rowsByKey.insert(f.grid().Cells(0, r), f.grid().Rows(r));

        f.window->Button4Click();
        const int m = 13; // the empty title is gone
        QCOMPARE(f.grid().RowCount(), m + 3);
        verifyGridShape(f.grid(), m);
        QStringList sorted;
        for (int r = 2; r < m + 2; ++r) {
            QCOMPARE(f.grid().Rows(r), rowsByKey.value(f.grid().Cells(0, r))); // whole rows
            sorted.append(f.grid().Cells(3, r));
        }
        // "abc" and "ABC" compare equal: either order.
        const qsizetype lower = sorted.indexOf(QStringLiteral("abc"));
        const qsizetype upper = sorted.indexOf(QStringLiteral("ABC"));
        QCOMPARE(qAbs(lower - upper), 1);
        sorted[std::min(lower, upper)] = QStringLiteral("abc|ABC");
        sorted.removeAt(std::max(lower, upper));
        QCOMPARE(sorted,
                 (QStringList{QStringLiteral("1"), QStringLiteral("abc|ABC"), QStringLiteral("ａｂｃ"),
                              QStringLiteral("Abd"), QStringLiteral("Zeta"), QStringLiteral("あ"),
                              QStringLiteral("かき"), QStringLiteral("カキ"), QStringLiteral("ｶｷ"),
                              QStringLiteral("漢字"), QStringLiteral("東京"), QStringLiteral("日本")}));
        // Nothing in the database changed; the untitled article shows again at the next display.
        QCOMPARE(test::queryColumn(db, QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU")),
                 QStringList{QStringLiteral("14")});
        // Sorting again keeps the order.
        const QStringList once = f.grid().Cols(0);
        f.window->Button4Click();
        QCOMPARE(f.grid().Cols(0), once);
        f.window->Button1Click();
        QCOMPARE(keyColumn(f.grid()).size(), 14);
    }

    // Double-clicks where nothing may happen, and on every visible column of an article.
    void doubleClick_data() {
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("row");     // the cell under the pointer
        QTest::addColumn<int>("current"); // the row the first click selected
        QTest::addColumn<QString>("key"); // opened, or empty for nothing
        QTest::newRow("header row") << 3 << 0 << 3 << "";
        QTest::newRow("key column") << 0 << 3 << 3 << "";
        QTest::newRow("spacer row") << 3 << 1 << 1 << "";
        QTest::newRow("empty row below") << 4 << 5 << 5 << "";
        QTest::newRow("no cell") << -1 << -1 << 3 << "";
        for (int c = 1; c < 8; ++c)
            QTest::newRow(qPrintable(QStringLiteral("article, column %1").arg(c))) << c << 3 << 3 << "2";
        QTest::newRow("current row decides") << 5 << 2 << 4 << "3";
    }
    void doubleClick() {
        QFETCH(int, col);
        QFETCH(int, row);
        QFETCH(int, current);
        QFETCH(QString, key);
        Fixture f;
        const QString db = f.db.path();
        insert(db, {QStringLiteral("一"), QStringLiteral("概1"), QStringLiteral("u1"), QStringLiteral("相1"),
                    QStringLiteral("m1"), QStringLiteral("2015"), QStringLiteral("1"), QStringLiteral("1"),
                    QStringLiteral("2")});
        insert(db, {QStringLiteral("二"), QStringLiteral("概2"), QStringLiteral("https://b/"),
                    QStringLiteral("相手2"), QStringLiteral("メモ\n2"), QStringLiteral("2016"),
                    QStringLiteral("4"), QStringLiteral("01"), QStringLiteral("1")});
        insert(db, {QStringLiteral("三"), QString(), QString(), QString(), QString(), QStringLiteral("17"),
                    QString(), QString(), QStringLiteral("2")});
        f.window->OpenWithAllArticles();
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        entry::Ttoroku_kiji& e = *f.entryForm;
        e.PrepareNewArticle(QStringLiteral("2020/01/02"));

        f.grid().setRow(current);
        QCOMPARE(f.grid().Row(), current);
        platform::MessageBox::takeShown();
        const QPoint at = col < 0 ? QPoint(-3, -3) : f.grid().CellRect(col, row).center();
        int hitCol = 0;
        int hitRow = 0;
        f.grid().MouseToCell(at.x(), at.y(), hitCol, hitRow);
        QCOMPARE(hitCol, col);
        QCOMPARE(hitRow, row);
        // Where nothing opens, the database is not needed: one that cannot be reached (as a
        // server that is down) costs no time and shows no error box.
        if (key.isEmpty())
            f.dm->IBDatabase1->Connection.DatabaseName = f.db.folder() + QStringLiteral("/gone.fdb");
        platform::runHandler([&] { f.window->SGrid1DblClickAt(at); });
        QVERIFY(platform::MessageBox::takeShown().isEmpty());
        QVERIFY(!f.dm->IBDatabase1->Connected());

        if (key.isEmpty()) {
            QCOMPARE(f.entryShown, 0);
            QCOMPARE(e.Label7->text(), QStringLiteral("---"));
            QVERIFY(!e.Button4->isEnabled());
            return;
        }
        QCOMPARE(f.entryShown, 1);
        QVERIFY(!f.dm->IBDatabase1->Connected());
        QCOMPARE(e.Label7->text(), key);
        if (key == QLatin1String("2")) {
            QCOMPARE(e.Edit1->text(), QStringLiteral("二"));
            QCOMPARE(e.Edit3->text(), QStringLiteral("概2"));
            QCOMPARE(e.Edit2->text(), QStringLiteral("https://b/"));
            QCOMPARE(e.Edit4->text(), QStringLiteral("相手2"));
            QCOMPARE(e.Memo1->toPlainText(), QStringLiteral("メモ\n2"));
            QCOMPARE(e.Edit5->text(), QStringLiteral("2016"));
            QCOMPARE(e.Edit6->text(), QStringLiteral("4"));
            QCOMPARE(e.Edit7->text(), QStringLiteral("01"));
            QVERIFY(e.CheckBox1->isChecked());
        } else {
            QCOMPARE(e.Edit1->text(), QStringLiteral("三"));
            QCOMPARE(e.Edit5->text(), QStringLiteral("17"));
            QVERIFY(!e.CheckBox1->isChecked());
        }
        QVERIFY(e.Button4->isEnabled());
    }

    // The article was deleted after the list was filled: the user is told, and the form is
    // neither opened nor changed (an empty form could never be registered).
    void staleRowIsReportedAndNotOpened() {
        Fixture f;
        insertNumbered(f.db.path(), 2);
        f.window->OpenWithAllArticles();
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        test::execute(f.db.path(), QStringLiteral("DELETE FROM LIST_TOROKU WHERE KEY1 = 2"));
        entry::Ttoroku_kiji& e = *f.entryForm;
        e.PrepareNewArticle(QStringLiteral("2020/01/02"));
        e.Edit1->setText(QStringLiteral("書きかけ"));
        e.CheckBox1->setChecked(true);
        platform::MessageBox::takeShown();
        f.grid().setRow(3);
        f.window->SGrid1DblClickAt(f.grid().CellRect(3, 3).center());
        QCOMPARE(platform::MessageBox::takeShownTexts(),
                 QStringList{QStringLiteral(
                     "この記事は削除されたため、表示できません。一覧を「表示」で更新してください。")});
        QCOMPARE(f.entryShown, 0);
        QVERIFY(!f.dm->IBDatabase1->Connected());
        QCOMPARE(e.Label7->text(), QStringLiteral("---"));
        QCOMPARE(e.Edit1->text(), QStringLiteral("書きかけ"));
        QCOMPARE(e.Edit5->text() + e.Edit6->text() + e.Edit7->text(), QStringLiteral("20200102"));
        QVERIFY(e.CheckBox1->isChecked());
        QVERIFY(!e.Button4->isEnabled());
        // The grid still shows the old row; the article next to it still opens.
        QCOMPARE(f.grid().Cells(0, 3), QStringLiteral("2"));
        f.grid().setRow(2);
        f.window->SGrid1DblClickAt(f.grid().CellRect(3, 2).center());
        QCOMPARE(f.entryShown, 1);
        QCOMPARE(e.Label7->text(), QStringLiteral("1"));
        QVERIFY(platform::MessageBox::takeShown().isEmpty());
    }

    // The entry form opened from the list stored or deleted its article: once the form is
    // closed, the list shows what is stored for that article, in its place in the sorted grid
    // and at the same scroll position. When the form stored nothing, the database is not
    // touched. Another user's change of the article above, meanwhile, shows in its place too
    // once the list hears of it (the database's change event).
    void listShowsWhatTheFormDid_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("replaced") << "replace"
                                  << "changed";
        QTest::newRow("replaced, then a new article") << "replace, new"
                                                      << "changed";
        QTest::newRow("deleted") << "delete"
                                 << "removed";
        QTest::newRow("delete answered No") << "delete, no"
                                            << "as listed";
        QTest::newRow("register with an empty title") << "empty title"
                                                      << "as listed";
        QTest::newRow("closed") << "close"
                                << "as listed";
    }
    void listShowsWhatTheFormDid() {
        QFETCH(QString, action);
        QFETCH(QString, outcome);
        using platform::MessageBox;
        Fixture f;
        const QString db = f.db.path();
        insertNumbered(db, 60); // 記事0 to 記事59, keys 1 to 60
        f.window->OpenWithAllArticles();
        f.window->Button4Click(); // by title: 記事0, 記事1, 記事10, ..., not in key order
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        f.grid().flush();
        QScrollBar* scroll = f.grid().verticalScrollBar();
        scroll->setValue(scroll->maximum());
        const int scrolled = scroll->value();
        QVERIFY(scrolled > 0);
        const int row = 55; // on screen near the end, with data rows below it
        const QPoint at = f.grid().CellRect(3, row).center();
        QVERIFY(f.grid().viewport()->geometry().contains(at));
        const QString key = f.grid().Cells(0, row);
        const QString keyAbove = f.grid().Cells(0, row - 1);
        QVERIFY(key != QString::number(row - 1)); // the sort moved it from its key order
        QList<QStringList> expected;
        for (int r = 0; r < f.grid().RowCount(); ++r)
            expected.append(f.grid().Rows(r));

        entry::Ttoroku_kiji& e = *f.entryForm;
        const data::ArticleTexts changed{key,
                                         QStringLiteral("変更後の題名"),
                                         QStringLiteral("新しい概要"),
                                         QStringLiteral("www.example.jp"),
                                         QStringLiteral("新しい相手"),
                                         QStringLiteral("メモ\n二行目"),
                                         QStringLiteral("2030"),
                                         QStringLiteral("1"),
                                         QStringLiteral("2"),
                                         QStringLiteral("1")};
        MessageBox::takeShown();
        f.window->showEntryForm = [&] {
            QCOMPARE(e.Label7->text(), key);
            test::execute(db, QStringLiteral("UPDATE LIST_TOROKU SET TAITORU = '他で変更' WHERE KEY1 = ") +
                                  keyAbove);
            if (action.startsWith(QLatin1String("replace"))) {
                test::fillEntryForm(e, changed);
                e.Button3->click();
                if (action == QLatin1String("replace, new")) {
                    e.Edit1->setText(QStringLiteral("新しい記事"));
                    e.Button3->click();
                }
            } else if (action.startsWith(QLatin1String("delete"))) {
                MessageBox::setNextAnswer(action == QLatin1String("delete") ? MessageBox::Answer::Yes
                                                                            : MessageBox::Answer::No);
                e.Button4->click();
            } else if (action == QLatin1String("empty title")) {
                e.Edit1->clear();
                e.Button3->click();
            }
            // Nothing stored: closing needs no database.
            if (outcome == QLatin1String("as listed"))
                f.dm->IBDatabase1->Connection.DatabaseName = f.db.folder() + QStringLiteral("/gone.fdb");
            e.Close();
        };
        f.grid().setRow(row);
        platform::runHandler([&] { f.window->SGrid1DblClickAt(at); });
        for (const MessageBox::Shown& shown : MessageBox::takeShown())
            QVERIFY2(shown.kind != MessageBox::Shown::Kind::Error, qPrintable(shown.text));
        QVERIFY(!f.dm->IBDatabase1->Connected());

        if (outcome == QLatin1String("changed")) {
            expected[row] = QStringList{key,
                                        QStringLiteral("完了"),
                                        QStringLiteral("2030/1/2"),
                                        changed.TAITORU,
                                        changed.GAIYOU,
                                        changed.TAIOUSAKI,
                                        changed.AITESAKI,
                                        changed.MEMO};
        } else if (outcome == QLatin1String("removed")) {
            expected.removeAt(row);
            expected.append(QStringList(8));
        }
        expected[row - 1][3] = QStringLiteral("他で変更");
        const auto shownRows = [&] {
            QList<QStringList> rows;
            for (int r = 0; r < f.grid().RowCount(); ++r)
                rows.append(f.grid().Rows(r));
            return rows;
        };
        QTRY_COMPARE_WITH_TIMEOUT(shownRows(), expected, 10000);
        verifyGridShape(f.grid(), outcome == QLatin1String("removed") ? 59 : 60);
        f.grid().flush();
        QCOMPARE(scroll->value(), scrolled);
        // The row where the article was is still the current one.
        QCOMPARE(f.grid().Row(), row);
    }

    // The whole path through real mouse events: the first click selects the row, the double
    // click reads the pointer and opens that row's article, on a sorted grid too.
    void mouseDoubleClickOpensSelectedRow() {
        Fixture f;
        insert(f.db.path(), {QStringLiteral("べ"), {}, {}, {}, {}, {}, {}, {}, QStringLiteral("2")});
        insert(f.db.path(), {QStringLiteral("あ"), {}, {}, {}, {}, {}, {}, {}, QStringLiteral("1")});
        f.window->OpenWithAllArticles();
        f.window->Button4Click(); // あ (key 2) first now
        f.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.window.get()));
        QString openedKey;
        f.window->showEntryForm = [&] { openedKey = f.entryForm->Label7->text(); };
        const QPoint at = f.grid().CellRect(4, 2).center();
        QWidget* area = f.grid().viewport();
        const QPoint inArea = area->mapFrom(&f.grid(), at);
        QCursor::setPos(area->mapToGlobal(inArea));
        QTest::mouseClick(area, Qt::LeftButton, {}, inArea);
        QTest::mouseDClick(area, Qt::LeftButton, {}, inArea);
        QCOMPARE(f.grid().Row(), 2);
        if (QCursor::pos() != area->mapToGlobal(inArea))
            QSKIP("this platform does not move the pointer");
        QCOMPARE(openedKey, QStringLiteral("2"));
    }
};

int main(int argc, char** argv) {
    // The sort's locale: the C locale of the test run falls back to Japanese collation.
    qputenv("LC_ALL", "C");
    qputenv("LANG", "C");
    QApplication app(argc, argv);
    TestListWindow t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_list_window.moc"
