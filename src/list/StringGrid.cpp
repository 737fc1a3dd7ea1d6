/*
 * Stores a grid's texts, sizes and current cell and publishes them to a QTableView through a table
 * model. A setter marks its change as text or shape, and a zero-delay timer calls flush, which for
 * a shape change resets the model with the new counts and reapplies sizes and current cell.
 * Lookups of where cells lie flush first, since the view lags behind the storage until then. Rows
 * are reference-counted arrays, copied before a write while a reader still holds them. A live
 * Filling holds back the timer's flush and the freeing of old rows.
 */
#include "StringGrid.h"

#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

namespace casefolio::list {

// ---------------------------------------------------------------------------------------------
// StringGridModel

StringGridModel::StringGridModel(TStringGrid* grid) : QAbstractTableModel(grid), m_grid(grid) {}

// Counts from the model's own published copies, not from the grid's current ones: 5 rows with 1
// fixed give 4. A valid parent has no children, as a table is flat.
int StringGridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(0, m_rows - m_fixedRows);
}

int StringGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(0, m_cols - m_fixedCols);
}

QVariant StringGridModel::data(const QModelIndex& index, int role) const {
    // Model rows start after the fixed rows, while rowStruckOut takes grid rows, so the offset is
    // added before asking.
    if (role == Qt::FontRole && index.isValid() && m_grid->rowStruckOut &&
        m_grid->rowStruckOut(index.row() + m_fixedRows)) {
        QFont font = m_grid->font();
        font.setStrikeOut(true);
        return font;
    }
    if ((role != Qt::DisplayRole && role != Qt::AccessibleTextRole) || !index.isValid())
        return {};
    // The storage may already be ahead of what the view was told; Cells bounds-checks.
    const QString text = m_grid->Cells(index.column() + m_fixedCols, index.row() + m_fixedRows);
    if (role == Qt::DisplayRole)
        return text;
    // What a screen reader says for the cell: its column's header first, as a sighted person
    // reads the column from its top.
    const QString header = m_fixedRows > 0 ? m_grid->Cells(index.column() + m_fixedCols, 0) : QString();
    // An empty cell is spoken as a placeholder, so under the header "タイトル" it reads "タイトル：（空欄）"
    // rather than the header alone.
    const QString said = text.isEmpty() ? QStringLiteral("（空欄）") : text;
    return header.isEmpty() ? said : header + QStringLiteral("：") + said;
}

QVariant StringGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return m_fixedRows > 0 ? m_grid->Cells(section + m_fixedCols, 0) : QString();
    return m_fixedCols > 0 ? m_grid->Cells(0, section + m_fixedRows) : QString();
}

Qt::ItemFlags StringGridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---------------------------------------------------------------------------------------------
// TStringGrid

TStringGrid::TStringGrid(QWidget* parent) : QTableView(parent), m_model(new StringGridModel(this)) {
    // The storage must match the default counts before the flush at the end, which reads widths
    // and cells through them.
    m_rows.resize(static_cast<size_t>(m_rowCount));
    m_colWidths.assign(static_cast<size_t>(m_colCount), m_defaultColWidth);
    setModel(m_model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setCornerButtonEnabled(false);
    setAutoScroll(false);
    // Tab moves on to the next control instead of through thousands of cells.
    setTabKeyNavigation(false);

    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->setSectionResizeMode(QHeaderView::Fixed);
        header->setSectionsClickable(false);
        header->setSectionsMovable(false);
        header->setHighlightSections(false);
        // Heights and widths down to 0 are legal here (see setRowHeights and setColWidths), so the
        // headers get no larger minimum.
        header->setMinimumSectionSize(0);
        // A double click on a fixed cell goes to the header's viewport and not to
        // mouseDoubleClickEvent; eventFilter picks it up there.
        header->viewport()->installEventFilter(this);
        // Fixed cells: button face with the same 1-pixel lines as the other cells.
        header->setStyleSheet(QStringLiteral(
            "QHeaderView::section { background-color: palette(button); color: palette(button-text);"
            " border: 0px; border-right: 1px solid palette(mid); border-bottom: 1px solid palette(mid);"
            " padding-left: 2px; }"));
    }
    // applyGeometry sets only the rows whose height differs, so the header's default must equal
    // the grid's.
    verticalHeader()->setDefaultSectionSize(m_defaultRowHeight);
    horizontalHeader()->setDefaultSectionSize(m_defaultColWidth);
    verticalHeader()->setSectionsClickable(false);
    changed(true);
    flush();
}

// Gives a row's cells for writing and makes sure that nobody else sees the write: a missing row is
// allocated, one that is also held elsewhere is replaced by a copy. The row must be valid, and the
// caller reports the change through changed(). The pointer is for immediate use, since a later
// write may replace the array.
QString* TStringGrid::rowCells(int row) {
    RowCells& cells = m_rows[static_cast<size_t>(row)];
    if (!cells && static_cast<size_t>(row) < m_emptied.size())
        m_emptied[static_cast<size_t>(row)].reset(); // the row's old texts go as its new ones come
    if (!cells) {
        cells = std::make_shared<QString[]>(static_cast<size_t>(m_colCount));
    } else if (cells.use_count() > 1) {
        // Someone reads this row as it was (an export): the grid writes to a copy of its own.
        auto own = std::make_shared<QString[]>(static_cast<size_t>(m_colCount));
        std::copy(cells.get(), cells.get() + m_colCount, own.get());
        cells = std::move(own);
    } else {
        // The last other reader is gone. Whatever it read must happen before this write: a
        // reference taken and dropped again is an acquiring count on the same counter its own
        // drop released (a fence after use_count() would order as much, but ThreadSanitizer
        // sees no fences and would report the reader's last read against this write).
        const std::shared_ptr<QString[]> acquired = cells;
    }
    return cells.get();
}

// The returned pointer raises the row's use count, and that count is what makes rowCells copy the
// row before the next write to it.
std::shared_ptr<const QString[]> TStringGrid::sharedRow(int row) const {
    if (row < 0 || row >= m_rowCount)
        return {};
    return m_rows[static_cast<size_t>(row)];
}

QString TStringGrid::Cells(int col, int row) const {
    if (!validCell(col, row))
        return {};
    const QString* cells = m_rows[static_cast<size_t>(row)].get();
    return cells ? cells[col] : QString();
}

void TStringGrid::setCells(int col, int row, const QString& text) {
    if (!validCell(col, row))
        return;
    // Writing an empty text to a row without cells would allocate ColCount strings for nothing, so
    // such a row stays null.
    if (text.isEmpty() && !m_rows[static_cast<size_t>(row)])
        return; // already empty
    rowCells(row)[col] = text;
    changed(false);
}

QStringList TStringGrid::Rows(int row) const {
    QStringList texts;
    if (row < 0 || row >= m_rowCount)
        return texts;
    texts.reserve(m_colCount);
    const QString* cells = m_rows[static_cast<size_t>(row)].get();
    for (int c = 0; c < m_colCount; ++c)
        texts.append(cells ? cells[c] : QString());
    return texts;
}

void TStringGrid::setCells(int col, int row, QString&& text) {
    if (!validCell(col, row))
        return;
    if (text.isEmpty() && !m_rows[static_cast<size_t>(row)])
        return; // already empty
    rowCells(row)[col] = std::move(text);
    changed(false);
}

void TStringGrid::setRows(int row, const QStringList& texts) {
    if (row < 0 || row >= m_rowCount)
        return;
    // With 5 columns, a list of 7 texts writes the first 5, and a list of 3 leaves columns 3 and 4
    // as they were.
    const int n = std::min(m_colCount, static_cast<int>(texts.size()));
    for (int c = 0; c < n; ++c)
        setCells(c, row, texts.at(c));
}

void TStringGrid::clearRow(int row) {
    if (row < 0 || row >= m_rowCount || !m_rows[static_cast<size_t>(row)])
        return;
    letGo(row, std::move(m_rows[static_cast<size_t>(row)]));
    changed(false);
}

void TStringGrid::clearRows() {
    // The swap needs an empty m_emptied, or it would bring older texts back into m_rows. A second
    // clearing within the same filling therefore takes the other branch, where letGo replaces the
    // kept rows one by one.
    if (m_filling > 0 && m_emptied.empty()) {
        // A list read over a million rows starts drawing at once: the old rows are kept as a
        // whole, each let go as its row is written again, instead of one move at a time first.
        const size_t rows = m_rows.size();
        m_emptied.swap(m_rows);
        m_rows.resize(rows);
    } else {
        for (int r = 0; r < m_rowCount; ++r)
            if (m_rows[static_cast<size_t>(r)])
                letGo(r, std::move(m_rows[static_cast<size_t>(r)]));
    }
    changed(false);
}

// Either way the caller's entry in m_rows ends up null, because cells refers to that entry itself.
// Dropping it releases just the grid's share: a reader that got the row from sharedRow keeps its
// texts.
void TStringGrid::letGo(int row, RowCells&& cells) {
    if (m_filling == 0) {
        cells.reset();
        return;
    }
    // m_emptied grows on demand, so letting go of row 9 first makes it 10 entries long; rowCells
    // checks its size for that reason.
    if (m_emptied.size() <= static_cast<size_t>(row))
        m_emptied.resize(static_cast<size_t>(row) + 1);
    m_emptied[static_cast<size_t>(row)] = std::move(cells);
}

QStringList TStringGrid::Cols(int col) const {
    QStringList texts;
    if (col < 0 || col >= m_colCount)
        return texts;
    texts.reserve(m_rowCount);
    for (int r = 0; r < m_rowCount; ++r) {
        const QString* cells = m_rows[static_cast<size_t>(r)].get();
        texts.append(cells ? cells[col] : QString());
    }
    return texts;
}

void TStringGrid::clearCol(int col) {
    if (col < 0 || col >= m_colCount)
        return;
    // Rows without cells are skipped, as they already read as empty. The others go through
    // rowCells, so a row still held by a reader is copied and the reader's texts stay.
    for (int r = 0; r < m_rowCount; ++r)
        if (m_rows[static_cast<size_t>(r)])
            rowCells(r)[col] = QString();
    changed(false);
}

TStringGrid::RowCells TStringGrid::takeRow(int row) {
    if (row < 0 || row >= m_rowCount)
        return {};
    changed(false);
    // Moving from the entry leaves it null, so the row reads as empty until putRow fills it.
    return std::move(m_rows[static_cast<size_t>(row)]);
}

void TStringGrid::putRow(int row, RowCells cells) {
    if (row < 0 || row >= m_rowCount)
        return;
    // The array is taken as it is, with no check of its length. Cells indexes it up to ColCount -
    // 1, so the column count must not change between takeRow and putRow.
    m_rows[static_cast<size_t>(row)] = std::move(cells);
    changed(false);
}

void TStringGrid::setRowCount(int count) {
    // At least one row that is not fixed remains: with 1 fixed row, a count of 0 becomes 2. This
    // keeps m_row able to point at a data row.
    count = std::max(count, m_fixedRows + 1);
    if (count == m_rowCount)
        return;
    for (int r = count; r < m_rowCount; ++r)
        if (m_rows[static_cast<size_t>(r)])
            letGo(r, std::move(m_rows[static_cast<size_t>(r)]));
    m_rows.resize(static_cast<size_t>(count));
    if (count < m_rowCount) {
        // Rows that go take their heights with them; rows added later get the default.
        m_rowHeights.erase(m_rowHeights.lower_bound(count), m_rowHeights.end());
        // Memory is given back only after a large cut, so that small changes of the count don't
        // reallocate: with 1000 rows left, the capacity must exceed 3024.
        if (m_rows.capacity() > 2 * m_rows.size() + 1024)
            m_rows.shrink_to_fit();
    }
    m_rowCount = count;
    // The minimum above guarantees that the last row is a data row, so m_row stays at or beyond
    // m_fixedRows.
    if (m_row >= m_rowCount)
        m_row = m_rowCount - 1;
    changed(true);
}

void TStringGrid::setColCount(int count) {
    count = std::max(count, m_fixedCols + 1);
    if (count == m_colCount)
        return;
    const int keep = std::min(count, m_colCount);
    // Each row is one array of exactly ColCount texts, so every allocated row has to be rebuilt at
    // the new length before m_colCount changes. New columns start empty and cut ones are lost.
    for (RowCells& cells : m_rows) {
        if (!cells)
            continue;
        auto resized = std::make_shared<QString[]>(static_cast<size_t>(count));
        // A row that a reader holds is copied, since moving its strings out would empty them under
        // the reader.
        const bool shared = cells.use_count() > 1;
        for (int c = 0; c < keep; ++c)
            resized[static_cast<size_t>(c)] =
                shared ? cells[static_cast<size_t>(c)] : std::move(cells[static_cast<size_t>(c)]);
        cells = std::move(resized);
    }
    m_colCount = count;
    m_colWidths.resize(static_cast<size_t>(count), m_defaultColWidth);
    if (m_col >= m_colCount)
        m_col = m_colCount - 1;
    changed(true);
}

void TStringGrid::setFixedRows(int count) {
    // Leaves at least one data row: with 5 rows, a count of 9 becomes 4. A current row that turned
    // into a fixed one moves to the first data row.
    count = std::clamp(count, 0, m_rowCount - 1);
    if (count == m_fixedRows)
        return;
    m_fixedRows = count;
    if (m_row < m_fixedRows)
        m_row = m_fixedRows;
    changed(true);
}

void TStringGrid::setFixedCols(int count) {
    count = std::clamp(count, 0, m_colCount - 1);
    if (count == m_fixedCols)
        return;
    m_fixedCols = count;
    if (m_col < m_fixedCols)
        m_col = m_fixedCols;
    changed(true);
}

int TStringGrid::RowHeights(int row) const {
    const auto it = m_rowHeights.find(row);
    return it == m_rowHeights.end() ? m_defaultRowHeight : it->second;
}

void TStringGrid::setRowHeights(int row, int height) {
    if (row < 0 || row >= m_rowCount)
        return;
    height = std::max(height, 0);
    // The map holds just the exceptions. Setting a row back to the default removes its entry,
    // which keeps the walk in applyGeometry short.
    if (height == m_defaultRowHeight)
        m_rowHeights.erase(row);
    else
        m_rowHeights[row] = height;
    // A height counts as a shape change because applyGeometry runs only on that path of flush.
    changed(true);
}

int TStringGrid::ColWidths(int col) const {
    if (col < 0 || col >= m_colCount)
        return m_defaultColWidth;
    return m_colWidths[static_cast<size_t>(col)];
}

void TStringGrid::setColWidths(int col, int width) {
    if (col < 0 || col >= m_colCount)
        return;
    m_colWidths[static_cast<size_t>(col)] = std::max(width, 0);
    changed(true);
}

void TStringGrid::setScrollBars(TScrollStyle style) {
    m_scrollBars = style;
    const bool horizontal = style == ssHorizontal || style == ssBoth;
    const bool vertical = style == ssVertical || style == ssBoth;
    setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void TStringGrid::setRow(int row) {
    if (row < m_fixedRows || row >= m_rowCount)
        return;
    m_row = row;
    // applyCurrent checks against the counts last published, so a row added a moment ago could not
    // be selected without this flush.
    flush();
    applyCurrent();
}

QRect TStringGrid::CellRect(int col, int row) const {
    flush();
    if (col < 0 || row < 0 || col >= ColCount() || row >= RowCount())
        return {};
    const QHeaderView* top = horizontalHeader();
    const QHeaderView* left = verticalHeader();
    // Fixed columns are drawn in the row header and fixed rows in the column header, one
    // after the other; the others in the viewport, where the headers' sections say.
    int x = 0;
    if (col < m_fixedCols) {
        x = left->x();
        for (int i = 0; i < col; ++i)
            x += ColWidths(i);
    } else {
        // Section positions are relative to the viewport, so its own offset in the grid is added.
        // With default widths, 1 fixed column and no scrolling, column 2 is section 1 and starts
        // 64 pixels into the viewport. A section scrolled off to the left gives a negative
        // position.
        x = viewport()->x() + top->sectionViewportPosition(col - m_fixedCols);
    }
    int y = 0;
    if (row < m_fixedRows) {
        y = top->y();
        for (int i = 0; i < row; ++i)
            y += RowHeights(i);
    } else {
        y = viewport()->y() + left->sectionViewportPosition(row - m_fixedRows);
    }
    return {x, y, ColWidths(col), RowHeights(row)};
}

void TStringGrid::MouseToCell(int x, int y, int& col, int& row) const {
    flush();
    col = -1;
    row = -1;
    const QHeaderView* top = horizontalHeader();
    const QHeaderView* left = verticalHeader();
    const QWidget* area = viewport();

    // Column and row are found separately, each first in the fixed band and then in the viewport.
    // Points on a scroll bar or past the last section match neither and leave -1.
    int c = -1;
    if (m_fixedCols > 0 && !left->isHidden() && x >= left->x() && x < left->x() + left->width()) {
        int edge = left->x();
        for (int i = 0; i < m_fixedCols; ++i) {
            edge += ColWidths(i);
            // A cell's right edge belongs to the next one: with a width of 64, offset 63 is still
            // column 0 and offset 64 is not.
            if (x < edge) {
                c = i;
                break;
            }
        }
    } else if (x >= area->x() && x < area->x() + area->width()) {
        const int section = top->logicalIndexAt(x - area->x());
        if (section >= 0)
            c = section + m_fixedCols;
    }

    int r = -1;
    if (m_fixedRows > 0 && !top->isHidden() && y >= top->y() && y < top->y() + top->height()) {
        int edge = top->y();
        for (int i = 0; i < m_fixedRows; ++i) {
            edge += RowHeights(i);
            if (y < edge) {
                r = i;
                break;
            }
        }
    } else if (y >= area->y() && y < area->y() + area->height()) {
        const int section = left->logicalIndexAt(y - area->y());
        if (section >= 0)
            r = section + m_fixedRows;
    }

    // Both must be found; a point beside the last column but level with a row still gives -1/-1.
    if (c >= 0 && r >= 0) {
        col = c;
        row = r;
    }
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    emit DblClick();
}

void TStringGrid::keyPressEvent(QKeyEvent* event) {
    // The Enter key of the number pad arrives with KeypadModifier set, so that modifier is
    // ignored. Shift+Enter and the like go on to QTableView.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const int key = event->key();
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        event->accept();
        emit OpenKeyPressed();
        return;
    }
    QTableView::keyPressEvent(event);
}

// Lets QTableView choose the target, then looks for the nearest row higher than one pixel in the
// same column, first onward and then back. If no row qualifies, the current cell stays.
QModelIndex TStringGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = currentIndex();
    QModelIndex next = QTableView::moveCursor(action, modifiers);
    const auto seen = [this](const QModelIndex& index) {
        // The index comes from the view, so it is translated with the published fixed-row count.
        return RowHeights(index.row() + m_model->m_fixedRows) > 1;
    };
    if (!next.isValid() || seen(next))
        return next;
    // On in the direction the key moved, or back down when it moved to the top.
    const int step = current.isValid() && next.row() < current.row() ? -1 : 1;
    for (int row = next.row() + step; row >= 0 && row < m_model->rowCount(); row += step) {
        const QModelIndex candidate = m_model->index(row, next.column());
        if (seen(candidate))
            return candidate;
    }
    // Example: Up from model row 1 to a one-pixel row 0 gives step -1. The loop above starts at -1
    // and ends at once; this one starts at 1 and returns the cell the key came from.
    for (int row = next.row() - step; row >= 0 && row < m_model->rowCount(); row -= step) {
        const QModelIndex candidate = m_model->index(row, next.column());
        if (seen(candidate))
            return candidate;
    }
    return current;
}

bool TStringGrid::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick &&
        (watched == horizontalHeader()->viewport() || watched == verticalHeader()->viewport()))
        emit DblClick();
    // The event is passed on after the signal, so the header still handles the click as usual.
    return QTableView::eventFilter(watched, event);
}

void TStringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // Moves made by applyCurrent come from m_row and m_col and need no copying back. An invalid
    // index must not overwrite them either, as flush restores the selection from them after a
    // reset.
    if (m_applyingCurrent || !current.isValid())
        return;
    m_row = current.row() + m_model->m_fixedRows;
    m_col = current.column() + m_model->m_fixedCols;
}

TStringGrid::Filling::Filling(TStringGrid& grid) : m_grid(grid) {
    // Fillings nest by count: the first one turns painting off, and the last one to end turns it
    // on again.
    if (m_grid.m_filling++ == 0)
        m_grid.setUpdatesEnabled(false);
}

TStringGrid::Filling::~Filling() {
    if (--m_grid.m_filling > 0)
        return;
    // Assigning a new vector frees the rows that were never written again, along with the vector's
    // own memory.
    m_grid.m_emptied = std::vector<RowCells>();
    m_grid.setUpdatesEnabled(true);
    // What changed meanwhile reaches the view at the event loop's next turn, as any change does.
    if (m_grid.m_shapeDirty || m_grid.m_textDirty)
        m_grid.queueFlush();
}

void TStringGrid::Filling::showSoFar() {
    if (m_grid.m_filling != 1)
        return; // an outer filling decides
    m_grid.setUpdatesEnabled(true);
    m_grid.flush();
    // repaint draws immediately, whereas update would wait for the event loop, which a running
    // read may not return to soon.
    m_grid.viewport()->repaint();
    m_grid.verticalScrollBar()->repaint();
    m_grid.setUpdatesEnabled(false);
}

void TStringGrid::changed(bool shape) {
    if (shape)
        m_shapeDirty = true;
    else
        m_textDirty = true;
    if (m_filling > 0)
        return; // told when the filling ends
    queueFlush();
}

// Joins many changes into one flush: a thousand setCells calls in a row start a single timer. With
// the grid as its context, the timer does not fire after the grid is destroyed.
void TStringGrid::queueFlush() {
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QTimer::singleShot(0, this, [this] {
        // One queued before a filling began waits for its end, which queues it again.
        m_flushQueued = false;
        if (m_filling == 0)
            flush();
    });
}

// Const because lookups such as CellRect must be able to call it; the dirty marks are mutable for
// this. With nothing marked it tells the view nothing, so extra calls are cheap.
void TStringGrid::flush() const {
    auto* self = const_cast<TStringGrid*>(this);
    StringGridModel* model = m_model;
    if (m_shapeDirty) {
        // Both marks are cleared before the view is told, so a flush reached again from the calls
        // below finds nothing to do. A reset makes the view read every text anew, which covers
        // pending text changes too.
        m_shapeDirty = false;
        m_textDirty = false;
        model->beginResetModel();
        // The published counts may change only between beginResetModel and endResetModel;
        // otherwise the view would work with indexes that no longer fit.
        model->m_rows = m_rowCount;
        model->m_cols = m_colCount;
        model->m_fixedRows = m_fixedRows;
        model->m_fixedCols = m_fixedCols;
        model->endResetModel();
        applyGeometry();
        // The reset dropped the view's current index, so it is set again from m_row and m_col,
        // which were kept.
        applyCurrent();
    } else if (m_textDirty) {
        m_textDirty = false;
        const int rows = model->rowCount();
        const int cols = model->columnCount();
        // Single cells are not tracked, so the whole data area is reported: 5 x 5 cells with 1
        // fixed row and column give (0, 0) to (3, 3). An empty area has no valid corner indexes.
        if (rows > 0 && cols > 0)
            emit model->dataChanged(model->index(0, 0), model->index(rows - 1, cols - 1), {Qt::DisplayRole});
        if (cols > 0)
            emit model->headerDataChanged(Qt::Horizontal, 0, cols - 1);
        self->viewport()->update();
    }
    // A timer may still be pending after a direct call; it then finds no marks, or carries out a
    // later change a little earlier.
    m_flushQueued = false;
}

void TStringGrid::applyGeometry() const {
    QHeaderView* top = horizontalHeader();
    QHeaderView* left = verticalHeader();
    const StringGridModel* model = m_model;

    int headerHeight = 0;
    for (int r = 0; r < model->m_fixedRows; ++r)
        headerHeight += RowHeights(r);
    // The header is as high as all fixed rows together, which is the band that CellRect and
    // MouseToCell divide up again by RowHeights.
    top->setFixedHeight(headerHeight);
    top->setVisible(model->m_fixedRows > 0);

    int headerWidth = 0;
    for (int c = 0; c < model->m_fixedCols; ++c)
        headerWidth += ColWidths(c);
    left->setFixedWidth(headerWidth);
    left->setVisible(model->m_fixedCols > 0);

    for (int c = model->m_fixedCols; c < model->m_cols; ++c)
        top->resizeSection(c - model->m_fixedCols, ColWidths(c));
    // After a reset every row has the default height; only the others need setting.
    for (auto it = m_rowHeights.lower_bound(model->m_fixedRows);
         it != m_rowHeights.end() && it->first < model->m_rows; ++it)
        left->resizeSection(it->first - model->m_fixedRows, it->second);
}

void TStringGrid::applyCurrent() const {
    const StringGridModel* model = m_model;
    const int r = m_row - model->m_fixedRows;
    const int c = m_col - model->m_fixedCols;
    // With no such cell published, nothing is selected, and m_row and m_col are kept for a later
    // flush.
    if (r < 0 || c < 0 || r >= model->rowCount() || c >= model->columnCount())
        return;
    auto* self = const_cast<TStringGrid*>(this);
    // Setting the index calls currentChanged, which this flag stops from writing the position
    // back.
    self->m_applyingCurrent = true;
    self->selectionModel()->setCurrentIndex(m_model->index(r, c), QItemSelectionModel::ClearAndSelect);
    self->m_applyingCurrent = false;
}

} // namespace casefolio::list
