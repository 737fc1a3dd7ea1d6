// The string grid on its own: cell storage, rows and columns as lists, counts, heights and the
// mapping from points to cells.

#include "list/StringGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>

using casefolio::list::TStringGrid;

namespace {
// Counts the paint events of the object it filters.
class PaintCounter : public QObject {
  public:
    explicit PaintCounter(int& paints) : m_paints(paints) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++m_paints;
        return QObject::eventFilter(watched, event);
    }

  private:
    int& m_paints;
};
} // namespace

class TestStringGrid : public QObject {
    Q_OBJECT
  private slots:
    void cellsRowsAndCols() {
        TStringGrid g;
        g.setColCount(4);
        g.setRowCount(6);
        QCOMPARE(g.Cells(2, 3), QString()); // never written
        QCOMPARE(g.Cells(9, 9), QString()); // outside the grid
        g.setCells(2, 3, QStringLiteral("記事"));
        g.setCells(9, 9, QStringLiteral("x")); // ignored
        QCOMPARE(g.Cells(2, 3), QStringLiteral("記事"));
        QCOMPARE(g.Rows(3), (QStringList{{}, {}, QStringLiteral("記事"), {}}));
        QCOMPARE(g.Cols(2), (QStringList{{}, {}, {}, QStringLiteral("記事"), {}, {}}));

        // Assigning a list writes as many cells as both have.
        g.setRows(1, {QStringLiteral("a"), QStringLiteral("b")});
        QCOMPARE(g.Rows(1), (QStringList{QStringLiteral("a"), QStringLiteral("b"), {}, {}}));
        g.setRows(2, {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                      QStringLiteral("5")});
        QCOMPARE(g.Rows(2), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                         QStringLiteral("4")}));
        g.clearCol(1);
        QCOMPARE(g.Cols(1), QStringList(6));
        g.clearRow(2);
        QCOMPARE(g.Rows(2), QStringList(4));
        QCOMPARE(g.Cells(0, 1), QStringLiteral("a"));

        // Fewer columns drop those at the end; more add empty ones.
        g.setColCount(3);
        QCOMPARE(g.Rows(3), (QStringList{{}, {}, QStringLiteral("記事")}));
        g.setColCount(5);
        QCOMPARE(g.Rows(3), (QStringList{{}, {}, QStringLiteral("記事"), {}, {}}));
        // Fewer rows drop those at the end; rows added again are empty.
        g.setRowCount(3);
        g.setRowCount(6);
        QCOMPARE(g.Rows(3), QStringList(5));
        QCOMPARE(g.Cells(0, 1), QStringLiteral("a"));
    }

    void heightsWidthsAndCurrentRow() {
        TStringGrid g;
        g.setRowCount(10);
        g.setRowHeights(1, 1);
        g.setRowHeights(8, 40);
        g.setColWidths(0, 1);
        g.setRowCount(5); // row 8 goes, row 1 stays
        g.setRowCount(10);
        QCOMPARE(g.RowHeights(1), 1);
        QCOMPARE(g.RowHeights(8), 24);
        QCOMPARE(g.ColWidths(0), 1);
        QCOMPARE(g.ColWidths(1), 64);
        g.setRow(7);
        QCOMPARE(g.Row(), 7);
        g.setRowCount(4);
        QCOMPARE(g.Row(), 3);
        g.setRow(0); // a fixed row can't be current
        QCOMPARE(g.Row(), 3);
    }

    // Points in the grid's client area: fixed row and column, data cells, nowhere.
    void mouseToCell_data() {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("row");
        // Column 0 is 1 pixel wide, the header 24 high, row 1 1 pixel high, then 24 each.
        QTest::newRow("header over column 1") << QPoint(1 + 1 + 20, 1 + 10) << 1 << 0;
        QTest::newRow("key column") << QPoint(1, 1 + 24 + 1 + 5) << 0 << 2;
        QTest::newRow("spacer row") << QPoint(1 + 1 + 20, 1 + 24) << 1 << 1;
        QTest::newRow("first data row, column 2") << QPoint(1 + 1 + 40 + 10, 1 + 24 + 1 + 5) << 2 << 2;
        QTest::newRow("third data row") << QPoint(1 + 1 + 5, 1 + 24 + 1 + 48 + 5) << 1 << 4;
        QTest::newRow("below the last row") << QPoint(30, 1 + 24 + 1 + 24 * 4 + 5) << -1 << -1;
        QTest::newRow("outside") << QPoint(-5, 10) << -1 << -1;
    }
    void mouseToCell() {
        QFETCH(QPoint, point);
        QFETCH(int, col);
        QFETCH(int, row);
        TStringGrid g;
        g.resize(600, 300);
        g.setColCount(4);
        g.setRowCount(6);
        g.setFixedRows(1);
        g.setFixedCols(1);
        g.setRowHeights(1, 1);
        g.setColWidths(0, 1);
        g.setColWidths(1, 40);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QCOMPARE(g.viewport()->geometry().topLeft(), QPoint(1 + 1, 1 + 24)); // frame, then headers
        int c = 0;
        int r = 0;
        g.MouseToCell(point.x(), point.y(), c, r);
        QCOMPARE(c, col);
        QCOMPARE(r, row);
    }

    // The keys: the arrows move the current cell (past the one-pixel spacer row, which would
    // hide it), Tab leaves the grid, Enter and Space ask for the current row to be opened.
    void keys() {
        TStringGrid g;
        g.resize(600, 300);
        g.setColCount(4);
        g.setRowCount(6);
        g.setFixedRows(1);
        g.setFixedCols(1);
        g.setRowHeights(1, 1);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        g.setRow(2);
        int opens = 0;
        connect(&g, &TStringGrid::OpenKeyPressed, this, [&opens] { ++opens; });
        QTest::keyClick(&g, Qt::Key_Up);
        QCOMPARE(g.Row(), 2);
        QTest::keyClick(&g, Qt::Key_Down);
        QCOMPARE(g.Row(), 3);
        QTest::keyClick(&g, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(g.Row(), 2);
        QTest::keyClick(&g, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(g.Row(), 5);
        g.setRow(1); // set by the program, not by a key: taken as it is
        QCOMPARE(g.Row(), 1);
        QTest::keyClick(&g, Qt::Key_Down);
        QCOMPARE(g.Row(), 2);
        for (const auto key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
            QTest::keyClick(&g, key);
        QTest::keyClick(&g, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(opens, 4);
        QTest::keyClick(&g, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(opens, 4);
        QVERIFY(!g.tabKeyNavigation());
        QCOMPARE(g.Row(), 2);
    }

    // Every cell's rectangle holds the points that MouseToCell maps to that cell: the fixed key
    // column, the header, the one-pixel spacer row and the data cells.
    void cellRectAgreesWithMouseToCell() {
        TStringGrid g;
        g.resize(600, 300);
        g.setColCount(4);
        g.setRowCount(6);
        g.setFixedRows(2);
        g.setFixedCols(1);
        g.setRowHeights(1, 1);
        g.setColWidths(0, 3);
        g.setColWidths(1, 40);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        for (int col = 0; col < g.ColCount(); ++col) {
            for (int row = 0; row < g.RowCount(); ++row) {
                const QRect rect = g.CellRect(col, row);
                QCOMPARE(rect.size(), QSize(g.ColWidths(col), g.RowHeights(row)));
                for (const QPoint& p : {rect.topLeft(), rect.center(), rect.bottomRight()}) {
                    int c = -1;
                    int r = -1;
                    g.MouseToCell(p.x(), p.y(), c, r);
                    QCOMPARE(QPoint(c, r), QPoint(col, row));
                }
            }
        }
        QVERIFY(g.CellRect(4, 0).isNull());
        QVERIFY(g.CellRect(0, 6).isNull());
        QVERIFY(g.CellRect(-1, 0).isNull());
    }

    // Rows streamed in while a filling lives stay unseen even when the event loop runs (as a
    // progress dialog runs it): the view is not told, not even by a change queued before the
    // filling began, and nothing is repainted. At its end the view gets every row in one step.
    void fillingReachesTheViewAtItsEnd() {
        TStringGrid g;
        g.resize(400, 300);
        g.setColCount(3);
        g.setRowCount(3);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g));
        QCoreApplication::processEvents();
        const QAbstractItemModel& model = *g.model();
        QCOMPARE(model.rowCount(), 2); // below the fixed header row

        int paints = 0;
        PaintCounter counter(paints);
        g.viewport()->installEventFilter(&counter);
        g.setRowCount(4); // told at the event loop's next turn, which comes during the filling
        {
            const TStringGrid::Filling filling(g);
            for (int r = 3; r < 1003; ++r) {
                g.setCells(1, r, QString::number(r));
                g.setRowCount(r + 2);
                if (r % 100 == 0) {
                    g.viewport()->update(); // as a dialog moved over the grid asks
                    QCoreApplication::processEvents();
                }
            }
            QCOMPARE(model.rowCount(), 2);
            QCOMPARE(paints, 0);
        }
        QCoreApplication::processEvents();
        QCOMPARE(model.rowCount(), 1003);
        QCOMPARE(model.data(model.index(1001, 0)), QVariant(QStringLiteral("1002")));
        QTRY_VERIFY(paints > 0);
    }

    // A list read over the one before: rows emptied or cut off while a filling lives read as
    // empty at once, a row written again holds only what was written, and the old texts still
    // read elsewhere (an export's rows) stay as they were.
    void rowsEmptiedWhileFillingReadAsEmpty_data() {
        QTest::addColumn<bool>("allAtOnce");
        QTest::newRow("row by row") << false;
        QTest::newRow("all rows at once") << true;
    }
    void rowsEmptiedWhileFillingReadAsEmpty() {
        QFETCH(bool, allAtOnce);
        TStringGrid g;
        g.setColCount(3);
        g.setRowCount(6);
        for (int r = 0; r < 6; ++r)
            g.setRows(r, {QStringLiteral("a%1").arg(r), QStringLiteral("b%1").arg(r),
                          QStringLiteral("c%1").arg(r)});
        const std::shared_ptr<const QString[]> exported = g.sharedRow(4);
        {
            const TStringGrid::Filling filling(g);
            if (allAtOnce) {
                g.clearRows();
            } else {
                for (int r = 0; r < 6; ++r)
                    g.clearRow(r);
            }
            QCOMPARE(g.Rows(0), (QStringList{QString(), QString(), QString()}));
            QCOMPARE(exported[1], QStringLiteral("b4"));
            g.setRowCount(2);
            QCOMPARE(g.Rows(1), (QStringList{QString(), QString(), QString()}));
            g.setCells(1, 1, QStringLiteral("new"));
            g.setRowCount(6);
            QCOMPARE(g.Rows(1), (QStringList{QString(), QStringLiteral("new"), QString()}));
            QCOMPARE(g.Rows(4), (QStringList{QString(), QString(), QString()}));
            g.setCells(0, 4, QStringLiteral("again"));
            QCOMPARE(g.Rows(4), (QStringList{QStringLiteral("again"), QString(), QString()}));
        }
        QCOMPARE(g.Rows(5), (QStringList{QString(), QString(), QString()}));
        QCOMPARE(exported[1], QStringLiteral("b4"));
    }
};

QTEST_MAIN(TestStringGrid)
#include "test_string_grid.moc"
