#pragma once

// The list's export: a snapshot of the article grid written as a spreadsheet workbook, which is
// then handed to the desktop's spreadsheet program. Nothing here looks at a window.

#include "ListColumns.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace casefolio::list {

// One article row of the grid: its row number and the texts of its exported columns
// (ListColumns.h: done mark, date, title, summary, URL, counterparty, memo).
struct ExportRow {
    int gridRow = 0;
    std::array<QString, kExportColumns> texts;
};

// What the export takes from the grid, taken in one go before anything is written: the
// article rows' texts as they are at that moment. Rows are shared with the grid where it can
// give them unchanging (no text is copied), so a snapshot can be written on another thread.
class SheetSnapshot {
  public:
    // Reads rows 2 to rowCount - 1 through cell(col, row). A row counts as an article when its
    // date cell (kArticleMarkColumn) is not empty; the key column is not read.
    static SheetSnapshot fromGrid(int rowCount, int colCount, const std::function<QString(int, int)>& cell);
    // The same from the grid's own rows, each all colCount texts of a row that nobody changes
    // any more (null for an empty row).
    static SheetSnapshot fromGridRows(int rowCount, int colCount,
                                      const std::function<std::shared_ptr<const QString[]>(int)>& row);
    // Article rows given directly (tests, the benchmark); rows must rise.
    static SheetSnapshot fromRows(std::vector<ExportRow> rows);

    size_t size() const { return m_rows.size(); }
    int gridRow(size_t i) const { return m_rows[i].gridRow; }
    // Exported text c (0: the done mark, kExportColumns - 1: the memo) of article row i.
    const QString& text(size_t i, int c) const { return m_rows[i].cells[m_rows[i].first + c]; }
    // Every article row with its texts (a copy).
    std::vector<ExportRow> rows() const;

  private:
    struct Row {
        int gridRow;
        int first; // where text 0 stands in cells
        std::shared_ptr<const QString[]> cells;
    };
    std::vector<Row> m_rows;
};

// What a running write reports and listens to; shared between the writing thread and whoever
// watches it.
struct WriteProgress {
    std::atomic<size_t> rowsWritten{0};
    std::atomic<bool> finishing{false}; // every row is in; the file is being put together
    std::atomic<bool> cancelled{false};
};

// Thrown by a write that was cancelled through its WriteProgress; no file is left behind.
class WriteCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "cancelled"; }
};

// Width of a text in half-width character cells: East Asian wide and full-width characters
// count two, others one; of several lines the longest counts.
int textWidthUnits(const QString& text);

// The column width (in the sheet's character units) that fits texts of the given width at the
// sheet's 8-point font.
double columnWidthFor(int widthUnits);

// Writes the workbook to path in one pass: A1 the title, B2:H2 the headers, each article on
// sheet row gridRow + 2, every cell in 8-point type and every column fitted. Every text is
// written as a text. tempFolder takes the writer's working files. Throws casefolio::Error, or
// WriteCancelled when progress says so; on failure path may hold a partial file, which the
// caller removes.
void writeSheetWorkbook(const QString& path, const SheetSnapshot& snapshot, const QString& tempFolder,
                        WriteProgress* progress = nullptr);

// The per-user folder that receives the workbooks: "casefolio" in the desktop's documents
// folder (~/Documents/casefolio, or as the user's XDG folders say); throws casefolio::Error
// when there is none.
QString exportFolder();

// Writes a new workbook into folder under a name of its own ("記事一覧_" and the time, with a
// counter when that name is taken) and returns its path. It is written under a temporary name
// in the same folder and renamed only when complete; on failure nothing is left behind and
// casefolio::Error is thrown.
QString writeNewWorkbook(const QString& folder, const SheetSnapshot& snapshot, const QDateTime& now,
                         WriteProgress* progress = nullptr);

// Hands a workbook to the desktop's default program for spreadsheets; false when there is none
// or it could not be started.
bool openWorkbook(const QString& path);

// For tests: replaces the desktop opener; it gets each workbook path that would be opened and
// says whether opening worked. An empty function restores the desktop opener.
void setWorkbookOpenerForTests(std::function<bool(const QString&)> opener);

// The whole export: writes a new workbook into exportFolder() and opens it. When it cannot be
// opened, the complete workbook is kept and the error names its path.
QString exportAndOpen(const SheetSnapshot& snapshot);

// Opens a written workbook; when that fails, throws the error that names where it was kept.
void openWrittenWorkbook(const QString& path);

// One export's writing on a thread of its own: a new workbook in folder (created when
// missing), written from the snapshot. The owner polls rowsWritten and finished, and reads the
// outcome once finished. Destroying a running one cancels it and waits for its thread.
class WorkbookWriteJob {
  public:
    // whenDone runs on the writing thread once the outcome is set.
    WorkbookWriteJob(SheetSnapshot snapshot, QString folder, QDateTime now, std::function<void()> whenDone);
    ~WorkbookWriteJob();
    WorkbookWriteJob(const WorkbookWriteJob&) = delete;
    WorkbookWriteJob& operator=(const WorkbookWriteJob&) = delete;

    size_t rowCount() const { return m_rowCount; }
    size_t rowsWritten() const { return m_progress.rowsWritten.load(std::memory_order_relaxed); }
    // Asks the write to stop; a cancelled write leaves no workbook.
    void cancel() { m_progress.cancelled.store(true); }
    bool cancelled() const { return m_progress.cancelled.load(); }
    bool finishing() const { return m_progress.finishing.load(); }
    bool finished() const { return m_finished.load(); }
    // Waits for the thread; then the outcome: the new workbook's path, or the failure (a
    // WriteCancelled after cancel).
    void wait();
    QString path() const { return m_path; }
    std::exception_ptr error() const { return m_error; }

  private:
    size_t m_rowCount;
    WriteProgress m_progress;
    std::atomic<bool> m_finished{false};
    QString m_path;
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace casefolio::list
