/*
 * Exports article grids to workbooks and checks what reaches the disk, the opener and the message
 * box. A Grid holds the texts in memory; snapshot() hands them to the exporter, and accessor()
 * gives the same texts to verifyWorkbook, which reads the written file back and compares. Before
 * each test, init() empties the home folder, points the environment at it and installs an opener
 * that records paths instead of starting a program. The failure tests export through runHandler
 * and then collect the error box with takeShown().
 */
#include "list/SheetExport.h"
#include "platform/core/Error.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "test_export_support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace casefolio;
using list::ExportRow;
using list::SheetSnapshot;

namespace {

using Articles = QList<QStringList>; // grid columns 1 to 7 of each article row

const QStringList kSheetHeaders = {QStringLiteral("対応"),     QStringLiteral("日付"),
                                   QStringLiteral("タイトル"), QStringLiteral("概要、シナリオ"),
                                   QStringLiteral("URL"),      QStringLiteral("相手先"),
                                   QStringLiteral("メモ")};

// A grid as the list window leaves it: header row 0, empty spacer row 1, the articles from
// row 2 with their keys in column 0, then empty rows up to rowCount.
struct Grid {
    int rowCount = 0;
    QList<QStringList> cells; // by row, eight texts each

    // rows counts the header and the spacer too, so it must be at least the number of articles
    // plus 2. A smaller value does not shorten cells, but readers that stop at rowCount would miss
    // the last articles.
    Grid(int rows, const Articles& articles) : rowCount(rows) {
        cells.append({QStringLiteral("KEY"), QStringLiteral("対応"), QStringLiteral("日付"),
                      QStringLiteral("タイトル"), QStringLiteral("概要"), QStringLiteral("URL"),
                      QStringLiteral("相手先"), QStringLiteral("メモ")});
        cells.append(QStringList(8));
        int key = 1001;
        // The key goes in front of the seven texts of an article, which gives the eight columns
        // cell() relies on.
        for (const QStringList& article : articles)
            cells.append(QStringList{QString::number(key++)} + article);
        while (cells.size() < rowCount)
            cells.append(QStringList(8));
    }
    QString cell(int col, int row) const { return cells.at(row).at(col); }
    // The function keeps a pointer to this Grid, so the Grid must outlive it. Arguments are column
    // first, then row, while cells is indexed by row first.
    std::function<QString(int, int)> accessor() const {
        return [this](int c, int r) { return cell(c, r); };
    }
    SheetSnapshot snapshot() const {
        return SheetSnapshot::fromGrid(rowCount, 8, [this](int c, int r) { return cell(c, r); });
    }
};

// The order is that of grid columns 1 to 7, so an index into the result is one less than the grid
// column: the title is index 2 here and column 3 in the grid.
QStringList article(const QString& done, const QString& date, const QString& title,
                    const QString& summary = {}, const QString& url = {}, const QString& counterparty = {},
                    const QString& memo = {}) {
    return {done, date, title, summary, url, counterparty, memo};
}

// Makes articles with distinct texts, so that a swapped row or column shows up; the first and
// every third after it are done. The date is plain text: numbered(800) ends with 2015/4/800, which
// is no calendar day.
Articles numbered(int count) {
    Articles articles;
    for (int i = 0; i < count; ++i)
        articles.append(article(i % 3 == 0 ? QStringLiteral("完了") : QString(),
                                QStringLiteral("2015/4/%1").arg(i + 1), QStringLiteral("記事%1").arg(i),
                                QStringLiteral("概要%1").arg(i),
                                QStringLiteral("https://example.com/%1").arg(i),
                                QStringLiteral("相手%1").arg(i), QStringLiteral("memo %1").arg(i)));
    return articles;
}

// Hidden and system files are included so that a leftover temporary file also counts when a test
// compares the folder's contents.
QStringList filesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

} // namespace

class TestExportSheet : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // Paths given to the opener since init(), in call order.
    QStringList m_opened;

  private slots:
    void initTestCase() {
        // The program runs with a QCoreApplication alone, where no widget can be created, so boxes
        // have to be recorded and not shown.
        platform::MessageBox::setTestMode(true);
        QCoreApplication::setOrganizationName(QStringLiteral("casefolio"));
        QCoreApplication::setApplicationName(QStringLiteral("casefolio"));
    }
    void init() {
        // A fresh per-user data folder for every test.
        QVERIFY(m_home.isValid());
        // The validity check above must come first: an invalid QTemporaryDir has an empty path,
        // which QDir takes as the current directory, and this line would then delete that. The
        // folder itself goes too, hence the mkpath.
        QDir(m_home.path()).removeRecursively();
        QDir().mkpath(m_home.path());
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path()));
        // Exports go to the documents folder: that of a home of this test's own.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        // On Linux, Qt looks up the documents folder in user-dirs.dirs under this path. With the
        // real setting left in place, exports could land in the user's own documents.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/.config")));
        QVERIFY(list::exportFolder().startsWith(m_home.path()));
        m_opened.clear();
        list::setWorkbookOpenerForTests([this](const QString& path) {
            m_opened.append(path);
            return true;
        });
        // Drops boxes left by an earlier test, so that counts start from zero.
        platform::MessageBox::takeShown();
    }
    void cleanup() { list::setWorkbookOpenerForTests({}); }

    void sheetHoldsTheListAsShown_data() {
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<Articles>("articles");
        QTest::newRow("empty list") << 15 << Articles{};
        QTest::newRow("five articles in forty rows") << 40 << numbered(5);
        QTest::newRow("forty rows filled") << 40 << numbered(37);
        // Each text must come back as the same text, not as a number, boolean or formula. In
        // workbook XML, _x0041_ is an escape for the letter A, so a literal one needs escaping
        // itself; _x12_ lacks the four digits and is no escape. The date "//" is not empty, so its
        // row stays in.
        QTest::newRow("done marks and texts that look like numbers or formulas")
            << 20
            << Articles{article(QStringLiteral("完了"), QStringLiteral("2015/4/1"), QStringLiteral("0012"),
                                QStringLiteral("=1+1"), QStringLiteral("TRUE"), QStringLiteral("1e5"),
                                QStringLiteral("-3")),
                        article(QString(), QStringLiteral("//"), QStringLiteral("@SUM(A1)"),
                                QStringLiteral("_x0041_ _X004a_ _x12_"), QStringLiteral("<b>&amp;</b>"),
                                QStringLiteral(" 2015 "), QStringLiteral("一行目\n二行目\r\n\t三行目")),
                        article(QStringLiteral("完了"), QStringLiteral("2026/12/15"),
                                QStringLiteral("𠮷野家"), QString(), QString(), QString(),
                                QString(2500, QChar(0x3042)))};
        // Rows are encoded a batch at a time beside the writer: every row in its place, and the
        // widest texts (in a late batch) still set their columns' widths.
        Articles many = numbered(800);
        // Index 2 is the title: 60 wide characters make 120 units, against 7 for a title such as
        // 記事700. Article 700 is grid row 702 and sheet row 704.
        many[700][2] = QString(60, QChar(0x8A18));
        many[799][6] = QStringLiteral("最後の_x0041_メモ");
        QTest::newRow("articles across the writer's batches") << 900 << many;
        // The dropped row leaves a gap and the later ones do not move up: the articles are grid
        // rows 2 to 4, so 前 is on sheet row 4, row 5 stays empty and 後 is on row 6.
        QTest::newRow("a row without a date is left out")
            << 10
            << Articles{article(QString(), QStringLiteral("2015/1/1"), QStringLiteral("前")),
                        article(QStringLiteral("完了"), QString(), QStringLiteral("日付なし")),
                        article(QString(), QStringLiteral("2015/1/3"), QStringLiteral("後"))};
    }
    void sheetHoldsTheListAsShown() {
        QFETCH(int, rowCount);
        QFETCH(Articles, articles);
        const Grid grid(rowCount, articles);
        const QString path = list::exportAndOpen(grid.snapshot());
        QCOMPARE(m_opened, QStringList{path});
        QVERIFY(platform::MessageBox::takeShown().isEmpty());
        // A failed check inside verifyWorkbook returns from that function only; the test is marked
        // failed, but the lines after this call still run.
        test::verifyWorkbook(path, grid.rowCount, grid.accessor());
        // The folder was empty at the start, so the workbook must be the only file, with no
        // temporary one beside it.
        QCOMPARE(filesUnder(m_home.path()), QStringList{path});
    }

    void widthCountsWideCharactersTwice_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("units");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("ascii") << QStringLiteral("https://a.b") << 11;
        QTest::newRow("kanji and kana") << QStringLiteral("記事ひらカナ") << 12;
        QTest::newRow("full-width latin") << QStringLiteral("ＡＢ１") << 6;
        QTest::newRow("half-width kana") << QStringLiteral("ｱｲｳ") << 3;
        // The first character is a surrogate pair, two QChars but one wide character: 2 units,
        // plus 1 for the a.
        QTest::newRow("beyond the basic plane") << QStringLiteral("𠮷a") << 3;
        // The lines measure 2, 8 and 3 units; the result is the largest, not the sum of 13.
        QTest::newRow("widest line counts") << QStringLiteral("ab\r\n記事記事\nabc") << 8;
    }
    void widthCountsWideCharactersTwice() {
        QFETCH(QString, text);
        QFETCH(int, units);
        QCOMPARE(list::textWidthUnits(text), units);
    }

    // Two exports in a row can fall within the same second, which is as fine as the time in the
    // file name gets, so the names must differ by more than the time.
    void everyPressMakesItsOwnWorkbook() {
        const Grid first(15, numbered(2));
        const Grid second(15, numbered(3));
        const QString a = list::exportAndOpen(first.snapshot());
        const QString b = list::exportAndOpen(second.snapshot());
        QVERIFY(a != b);
        QCOMPARE(m_opened, (QStringList{a, b}));
        test::verifyWorkbook(a, first.rowCount, first.accessor());
        test::verifyWorkbook(b, second.rowCount, second.accessor());
        QCOMPARE(QFileInfo(a).dir(), QDir(list::exportFolder()));
        QVERIFY(QFileInfo(a).fileName().startsWith(QStringLiteral("記事一覧_")));
        QVERIFY(QFileInfo(b).fileName().endsWith(QStringLiteral(".xlsx")));
    }

    void anExistingNameIsNeverOverwritten() {
        const QString folder = list::exportFolder();
        QVERIFY(QDir().mkpath(folder));
        // A fixed time makes the name predictable: 2 January 2026, 03:04:05 becomes
        // 20260102-030405.
        const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5));
        const QString taken = folder + QStringLiteral("/記事一覧_20260102-030405.xlsx");
        QFile earlier(taken);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier export");
        earlier.close();

        const Grid grid(15, numbered(1));
        const QString second = list::writeNewWorkbook(folder, grid.snapshot(), now);
        // With the same time again, both the earlier file and the _2 workbook are in the way, so
        // the number goes on to _3.
        const QString third = list::writeNewWorkbook(folder, grid.snapshot(), now);
        QCOMPARE(second, folder + QStringLiteral("/記事一覧_20260102-030405_2.xlsx"));
        QCOMPARE(third, folder + QStringLiteral("/記事一覧_20260102-030405_3.xlsx"));
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier export"));
        test::verifyWorkbook(third, grid.rowCount, grid.accessor());
    }

    void failureShowsOneErrorAndLeavesNoFile_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("folder cannot be made") << "folder"
                                               << "フォルダー";
        QTest::newRow("text too long for a cell") << "long"
                                                  << "書き出せませんでした";
        QTest::newRow("more rows than a sheet holds") << "rows"
                                                      << "収まりません";
    }
    void failureShowsOneErrorAndLeavesNoFile() {
        QFETCH(QString, failure);
        QFETCH(QString, messagePart);
        SheetSnapshot snapshot = Grid(15, numbered(3)).snapshot();
        if (failure == QStringLiteral("folder")) {
            // Where the folder belongs there is a file.
            const QString folder = list::exportFolder();
            // Only the parent is made, so that the file below can take the folder's own path and
            // making the folder fails.
            QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else if (failure == QStringLiteral("long")) {
            std::vector<ExportRow> rows(snapshot.rows());
            // Index 6 is the memo. An Excel cell holds at most 32,767 characters, so 40,000 cannot
            // be written.
            rows.back().texts[6] = QString(40000, QLatin1Char('x'));
            snapshot = SheetSnapshot::fromRows(rows);
        } else {
            std::vector<ExportRow> rows(snapshot.rows());
            // A sheet has 1,048,576 rows and grid row r belongs on sheet row r + 2, so this row
            // would need row 1,048,577. One far row is enough to pass the limit without building a
            // million. It has a date, since a row without one would be left out.
            rows.push_back({1048575, {QString(), QStringLiteral("2015/1/1")}});
            snapshot = SheetSnapshot::fromRows(rows);
        }
        // Taken after the set-up, so that the blocking file counts as already there and only what
        // the export leaves behind makes a difference.
        const QStringList before = filesUnder(m_home.path());
        platform::runHandler([&] { list::exportAndOpen(snapshot); });
        const auto shown = platform::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, platform::MessageBox::Shown::Kind::Error);
        QVERIFY2(shown.first().text.contains(messagePart), qPrintable(shown.first().text));
        QCOMPARE(filesUnder(m_home.path()), before);
        QVERIFY(m_opened.isEmpty());
    }

    void withoutAProgramTheWorkbookIsKeptAndNamed() {
        // Replaces the recording opener from init() with one that reports that nothing could open
        // the file.
        list::setWorkbookOpenerForTests([](const QString&) { return false; });
        const Grid grid(15, numbered(4));
        platform::runHandler([&] { list::exportAndOpen(grid.snapshot()); });
        const auto shown = platform::MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().kind, platform::MessageBox::Shown::Kind::Error);
        // The call's result is not kept here, so the workbook is found by searching the home
        // folder.
        const QStringList files = filesUnder(m_home.path());
        QCOMPARE(files.size(), 1);
        // The box must give the full path in the platform's notation, since it is how the user
        // learns where the workbook is.
        QVERIFY2(shown.first().text.contains(QDir::toNativeSeparators(files.first())),
                 qPrintable(shown.first().text));
        test::verifyWorkbook(files.first(), grid.rowCount, grid.accessor());
    }
};

QTEST_GUILESS_MAIN(TestExportSheet)
#include "test_export_sheet.moc"
