// The list window's "エクセルで表示" on a real database: what the grid shows, after opening, a
// search or a sort, goes into a new workbook, read back apart from the writer.

#include "data/program/DM1.h"
#include "list/ExportCleanup.h"
#include "list/SheetExport.h"
#include "list/kiji_ichiran1.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/TestSupport.h"
#include "test_export_support.h"

#include <QDir>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace casefolio;
using list::Tkiji_ichiran;

namespace {

// Articles written apart from the program, keys 1, 2, ... in this order.
void insertArticles(const QString& db) {
    const QList<QStringList> articles = {
        // title, summary, URL, counterparty, memo, year, month, day, done
        {QStringLiteral("りんご"), QStringLiteral("果物"), QStringLiteral("https://a.example"),
         QStringLiteral("青森"), QStringLiteral("一行目\n二行目"), QStringLiteral("2015"),
         QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("1")},
        {QStringLiteral("Banana"), QString(), QString(), QString(), QString(), QStringLiteral("2016"),
         QStringLiteral("12"), QStringLiteral("31"), QStringLiteral("2")},
        {QStringLiteral("apple"), QStringLiteral("TRUE"), QString(), QString(), QString(),
         QStringLiteral("2017"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("1")},
        {QStringLiteral("0012"), QStringLiteral("=1+1"), QStringLiteral("1e5"), QString(), QString(),
         QStringLiteral("2018"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("2")},
        {QStringLiteral("りんごジュース"), QString(), QString(), QString(), QStringLiteral("メモ"),
         QStringLiteral("2019"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("x")},
    };
    for (const QStringList& a : articles)
        test::writeArticle(db, test::articleOf(a));
}

QList<QStringList> gridContent(const list::TStringGrid& grid) {
    QList<QStringList> rows;
    for (int r = 0; r < grid.RowCount(); ++r)
        rows.append(grid.Rows(r));
    return rows;
}

// The titles column D holds below the header row, in sheet order.
QStringList sheetTitles(const QString& path) {
    const QJsonObject cells = test::readWorkbook(path).value(QStringLiteral("cells")).toObject();
    QMap<int, QString> byRow;
    for (auto it = cells.begin(); it != cells.end(); ++it)
        if (it.key().startsWith(QLatin1Char('D')) && it.key() != QStringLiteral("D2"))
            byRow.insert(it.key().mid(1).toInt(),
                         it.value().toObject().value(QStringLiteral("value")).toString());
    return byRow.values();
}

// Waits until the window has dealt with its export's outcome (the workbook opened, an error
// shown or a cancel done).
bool waitForExport(const Tkiji_ichiran& window) {
    return QTest::qWaitFor([&window] { return !window.exportRunning(); }, 300000);
}

// A grid of n articles written straight into the window's grid, each with a memo of some length.
void fillGrid(list::TStringGrid& grid, int n) {
    grid.setRowCount(3);
    for (int i = 0; i < n; ++i) {
        const int r = i + 2;
        const QString key = QString::number(i + 1);
        const QStringList cells = {
            key,
            i % 3 ? QString() : QStringLiteral("完了"),
            QStringLiteral("2015/%1/%2").arg(i % 12 + 1).arg(i % 28 + 1),
            QStringLiteral("東京　打ち合わせの件 %1").arg(i),
            QStringLiteral("概要 %1").arg(i),
            QStringLiteral("https://example.jp/case/%1").arg(i),
            QStringLiteral("株式会社山田商事"),
            QStringLiteral("先方の担当者と電話で打ち合わせを行い、次回の日程を調整した。")
                .repeated(1 + i % 4)};
        grid.setRows(r, cells);
        grid.setRowCount(grid.RowCount() + 1);
    }
}

// Every file in the folder, hidden ones included.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

struct Fixture {
    test::TempDatabase db;
    std::unique_ptr<data::TDM> dm;
    std::unique_ptr<Tkiji_ichiran> window;
    Fixture() {
        insertArticles(db.path());
        dm = test::makeDataModule(db.path());
        window = std::make_unique<Tkiji_ichiran>();
        window->FormCreate();
        window->OpenWithAllArticles();
    }
};

} // namespace

class TestExportList : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    QStringList m_opened;
    bool m_openerWorks = true;

  private slots:
    void initTestCase() {
        platform::MessageBox::setTestMode(true);
        QVERIFY(m_home.isValid());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
        // Exports go to the documents folder: that of a home of this test's own.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/.config")));
    }
    void init() {
        QDir(list::exportFolder()).removeRecursively();
        m_opened.clear();
        m_openerWorks = true;
        list::setWorkbookOpenerForTests([this](const QString& path) {
            m_opened.append(path);
            return m_openerWorks;
        });
        platform::MessageBox::takeShown();
    }
    void cleanup() { list::setWorkbookOpenerForTests({}); }

    void exportsTheListAsShown_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("all articles")
            << "all"
            << QStringList{QStringLiteral("りんご"), QStringLiteral("Banana"), QStringLiteral("apple"),
                           QStringLiteral("0012"), QStringLiteral("りんごジュース")};
        QTest::newRow("after a title search")
            << "search" << QStringList{QStringLiteral("りんご"), QStringLiteral("りんごジュース")};
        QTest::newRow("after the sort by title")
            << "sort"
            << QStringList{QStringLiteral("0012"), QStringLiteral("apple"), QStringLiteral("Banana"),
                           QStringLiteral("りんご"), QStringLiteral("りんごジュース")};
    }
    void exportsTheListAsShown() {
        QFETCH(QString, view);
        QFETCH(QStringList, titles);
        Fixture f;
        if (view == QStringLiteral("search")) {
            f.window->RadioButton1->setChecked(true);
            f.window->Edit1->setText(QStringLiteral("りんご"));
            f.window->Button1Click();
        } else if (view == QStringLiteral("sort")) {
            f.window->Button4Click();
        }
        const auto& grid = *f.window->SGrid1;
        const QList<QStringList> gridBefore = gridContent(grid);
        const QStringList tableBefore = test::storedRows(f.db.path());

        f.window->Button3->click();
        QVERIFY(waitForExport(*f.window));

        QVERIFY(platform::MessageBox::takeShown().isEmpty());
        QCOMPARE(m_opened.size(), 1);
        const QString path = m_opened.first();
        test::verifyWorkbook(path, grid.RowCount(), [&grid](int c, int r) { return grid.Cells(c, r); });
        QCOMPARE(sheetTitles(path), titles);
        QCOMPARE(gridContent(grid), gridBefore);
        QVERIFY(!f.dm->IBDatabase1->Connected());
        QCOMPARE(test::storedRows(f.db.path()), tableBefore);
    }

    void twoPressesGiveTwoCompleteWorkbooks() {
        Fixture f;
        const auto& grid = *f.window->SGrid1;
        f.window->Button3->click();
        QVERIFY(waitForExport(*f.window));
        f.window->Button3->click();
        QVERIFY(waitForExport(*f.window));
        QCOMPARE(m_opened.size(), 2);
        QVERIFY(m_opened.at(0) != m_opened.at(1));
        for (const QString& path : m_opened)
            test::verifyWorkbook(path, grid.RowCount(), [&grid](int c, int r) { return grid.Cells(c, r); });
        QCOMPARE(QDir(list::exportFolder()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        // Both are noted as the program's own: once old enough they are offered for removal.
        QStringList written = m_opened;
        written.sort();
        QCOMPARE(list::oldExports(list::exportFolder(), 1, QDateTime::currentDateTime().addDays(2)), written);
    }

    void aFailedExportShowsOneErrorAndTheWindowGoesOn() {
        Fixture f;
        // Where the exports folder belongs there is a file.
        const QString folder = list::exportFolder();
        QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.window->Button3->click();
        QVERIFY(waitForExport(*f.window));
        const auto shown = platform::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, platform::MessageBox::Shown::Kind::Error);
        QVERIFY(m_opened.isEmpty());
        QVERIFY(QFileInfo(folder).isFile());

        // The window still works: a search, then an export once the folder can be made.
        QVERIFY(blocker.remove());
        f.window->Edit1->setText(QStringLiteral("apple"));
        f.window->Button1Click();
        f.window->Button3->click();
        QVERIFY(waitForExport(*f.window));
        QVERIFY(platform::MessageBox::takeShown().isEmpty());
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(sheetTitles(m_opened.first()), QStringList{QStringLiteral("apple")});
    }

    // The workbook holds the texts as they were at the press, whatever the window does to the
    // grid while it is written: a sort, a changed cell, a new display.
    void writesTheGridAsItWasAtThePress() {
        Fixture f;
        auto& grid = *f.window->SGrid1;
        const int rowCount = grid.RowCount();
        const QList<QStringList> atPress = gridContent(grid);
        f.window->Button3->click();
        grid.setCells(3, 2, QStringLiteral("変えた題名"));
        f.window->Button4Click();
        f.window->Edit1->setText(QStringLiteral("apple"));
        f.window->Button1Click();
        QVERIFY(waitForExport(*f.window));
        QVERIFY(platform::MessageBox::takeShown().isEmpty());
        QCOMPARE(m_opened.size(), 1);
        test::verifyWorkbook(m_opened.first(), rowCount,
                             [&atPress](int c, int r) { return atPress.at(r).at(c); });
        QCOMPARE(grid.Cells(3, 2), QStringLiteral("apple"));
    }

    // While 100,000 articles are written the window answers: timers fire, and a second press
    // is refused with a short message instead of starting another export.
    void theWindowAnswersWhileALargeExportRuns() {
        Fixture f;
        Tkiji_ichiran& window = *f.window;
        fillGrid(*window.SGrid1, 100000);
        window.show();
        int ticksWhileRunning = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ticksWhileRunning += window.exportRunning() ? 1 : 0; });
        ticker.start(5);

        window.Button3->click();
        QVERIFY(window.exportRunning());
        window.Button3->click();
        const QStringList refused = platform::MessageBox::takeShownTexts();
        QCOMPARE(refused, QStringList{QStringLiteral("書き出し中です。終わるまでお待ちください。")});
        QCOMPARE(window.cursor().shape(), Qt::BusyCursor);
        QVERIFY(waitForExport(window));
        ticker.stop();

        QVERIFY2(ticksWhileRunning >= 3, qPrintable(QString::number(ticksWhileRunning)));
        QVERIFY(platform::MessageBox::takeShown().isEmpty());
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(filesIn(list::exportFolder()).size(), 1);
        QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
        QFile workbook(m_opened.first());
        QVERIFY(workbook.open(QIODevice::ReadOnly));
        QCOMPARE(workbook.read(2), QByteArray("PK")); // a complete archive, renamed into place
    }

    // The progress dialog's cancel stops the export: no workbook, no half-written file, nothing
    // opened, no message; the next press exports as usual.
    void cancelLeavesNoFile() {
        Fixture f;
        Tkiji_ichiran& window = *f.window;
        fillGrid(*window.SGrid1, 100000);
        window.show();
        window.Button3->click();
        auto* progress = window.findChild<QProgressDialog*>(QStringLiteral("ExportProgress"));
        QVERIFY(progress);
        auto* cancelButton = progress->findChild<QPushButton*>();
        QVERIFY(cancelButton);
        QCOMPARE(cancelButton->text(), QStringLiteral("キャンセル"));
        cancelButton->click();
        QVERIFY(waitForExport(window));
        QVERIFY(platform::MessageBox::takeShown().isEmpty());
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(filesIn(list::exportFolder()), QStringList());
        QVERIFY(progress->isHidden());

        fillGrid(*window.SGrid1, 3);
        window.Button3->click();
        QVERIFY(waitForExport(window));
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(filesIn(list::exportFolder()).size(), 1);
    }
};

QTEST_MAIN(TestExportList)
#include "test_export_list.moc"
