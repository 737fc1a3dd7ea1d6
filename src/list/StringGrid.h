#pragma once

#include <QAbstractTableModel>
#include <QRect>
#include <QStringList>
#include <QTableView>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace casefolio::list {

class TStringGrid;

// The grid's cells as the view sees them: the non-fixed cells are the model's items, the fixed
// row 0 is the horizontal header and the fixed column 0 the vertical header, so that neither
// scrolls. Row and column counts are published to the view in one step (see TStringGrid::flush),
// never one row at a time.
class StringGridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit StringGridModel(TStringGrid* grid);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    friend class TStringGrid;
    TStringGrid* m_grid;
    // What the view was last told.
    int m_rows = 0;
    int m_cols = 0;
    int m_fixedRows = 0;
    int m_fixedCols = 0;
};

// A grid of texts: RowCount x ColCount cells, each row one contiguous array of ColCount texts
// (a row never written takes no more than a null pointer; a row that someone else still reads,
// see sharedRow, is copied before it is written), with leading fixed rows and columns
// drawn as headers in the button-face colour. Cells are not editable in place;
// a click selects one cell, whose row is Row. Tab leaves the grid (the arrow keys move among the
// cells); a screen reader hears each cell with its column's header, "タイトル：…".
class TStringGrid : public QTableView {
    Q_OBJECT
  public:
    enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

    explicit TStringGrid(QWidget* parent = nullptr);

    QString Cells(int col, int row) const;
    void setCells(int col, int row, const QString& text);
    void setCells(int col, int row, QString&& text);
    // Row and column as lists; assigning a list writes as many cells as both have.
    QStringList Rows(int row) const;
    void setRows(int row, const QStringList& texts);
    void clearRow(int row);
    // Empties every cell, the fixed ones too: as clearRow on each row, in one step.
    void clearRows();
    QStringList Cols(int col) const;
    void clearCol(int col);

    int RowCount() const { return m_rowCount; }
    void setRowCount(int count);
    int ColCount() const { return m_colCount; }
    void setColCount(int count);
    int FixedRows() const { return m_fixedRows; }
    void setFixedRows(int count);
    int FixedCols() const { return m_fixedCols; }
    void setFixedCols(int count);

    int RowHeights(int row) const;
    void setRowHeights(int row, int height);
    int ColWidths(int col) const;
    void setColWidths(int col, int width);

    TScrollStyle ScrollBars() const { return m_scrollBars; }
    void setScrollBars(TScrollStyle style);

    // The current row: the row of the selected cell.
    int Row() const { return m_row; }
    void setRow(int row);

    // Whole rows moved out and back in without copying their texts (the sort's row moves). A
    // row taken out reads as empty; a row put back must hold ColCount cells (or be null).
    using RowCells = std::shared_ptr<QString[]>;
    RowCells takeRow(int row);
    void putRow(int row, RowCells cells);
    // The row's cells as they are now, ColCount texts (null for an empty row). They stay as
    // they are whatever the grid does afterwards, and may be read on another thread.
    std::shared_ptr<const QString[]> sharedRow(int row) const;

    // Whether a data row's texts are drawn struck through (an article deleted meanwhile);
    // asked as the row is drawn, so that the mark moves with whatever decides it (its key).
    std::function<bool(int row)> rowStruckOut;

    // The cell under a point in the grid's client coordinates (this widget's own), -1/-1 where
    // the point lies on no cell.
    void MouseToCell(int x, int y, int& col, int& row) const;
    // The cell's rectangle in the same coordinates, where it is drawn now (a scrolled-away
    // cell lies outside the view); empty for a column or row the grid does not have.
    QRect CellRect(int col, int row) const;

    // Tells the view about every change made since the last call; runs by itself once control
    // returns to the event loop, and before anything that asks the view where cells are.
    void flush() const;

    // While one lives, rows stream into the grid unseen: the view is told nothing and the grid
    // is not repainted, even when a progress dialog lets the event loop run (telling the view
    // resets it and repaints the visible cells, whose long memos take milliseconds each to lay
    // out). When the last one ends, the view is brought up to date in one step. Rows emptied
    // meanwhile read as empty at once; their texts are freed as the rows fill again.
    class Filling {
      public:
        explicit Filling(TStringGrid& grid);
        ~Filling();
        Filling(const Filling&) = delete;
        Filling& operator=(const Filling&) = delete;
        // Draws what the grid holds now, at once (the first screen of a list still being read);
        // changes after it wait for the filling's end, or the next call, as before.
        void showSoFar();

      private:
        TStringGrid& m_grid;
    };

  signals:
    // A double click anywhere on the grid, fixed cells included.
    void DblClick();
    // Enter or Space (with no modifier but the keypad's) on the grid: the current row is to be
    // opened, as a double-click on it would.
    void OpenKeyPressed();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // The keys move the current cell past a row too low to be seen (the list's one-pixel
    // spacer), so that the current cell, and with it the focus, stays visible.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  private:
    friend class StringGridModel;
    bool validCell(int col, int row) const {
        return col >= 0 && row >= 0 && col < m_colCount && row < m_rowCount;
    }
    // The row's cells, allocated (all empty) on first use.
    QString* rowCells(int row);
    // Frees a row's cells, or keeps them in m_emptied while a Filling lives.
    void letGo(int row, RowCells&& cells);
    void changed(bool shape);
    void queueFlush();
    void applyCurrent() const;
    void applyGeometry() const;

    std::vector<RowCells> m_rows; // RowCount entries; null: every cell empty
    int m_rowCount = 5;
    int m_colCount = 5;
    int m_fixedRows = 1;
    int m_fixedCols = 1;
    int m_row = 1;
    int m_col = 1;
    int m_defaultRowHeight = 24;
    int m_defaultColWidth = 64;
    std::map<int, int> m_rowHeights; // rows whose height is not the default
    std::vector<int> m_colWidths;
    TScrollStyle m_scrollBars = ssBoth;

    StringGridModel* m_model;
    mutable bool m_shapeDirty = false;
    mutable bool m_textDirty = false;
    mutable bool m_flushQueued = false;
    mutable bool m_applyingCurrent = false;
    int m_filling = 0; // Filling objects alive
    // Rows emptied or cut off while a Filling lives, by their row: each is let go when its row
    // is written again, the rest when the filling ends. A list read over the one before thus
    // frees the old texts a row at a time, where the allocator hands their memory straight to
    // the new ones, instead of all at once before the first row.
    std::vector<RowCells> m_emptied;
};

} // namespace casefolio::list
