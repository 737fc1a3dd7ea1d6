#pragma once

// The list's export: a snapshot of the article grid written as a spreadsheet workbook, which is
// then handed to the desktop's spreadsheet program. Nothing here looks at a window.

#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <vector>

namespace casefolio::list {

// Texts of the exported columns: done mark, date, title, summary, URL, counterparty, memo.
inline constexpr int kExportColumns = 7;

// One article row of the grid: its row number and the texts of grid columns 1 to 7.
struct ExportRow {
    int gridRow = 0;
    std::array<QString, kExportColumns> texts;
};

// What the export takes from the grid, read in one go before anything is written.
class SheetSnapshot {
  public:
    // Reads rows 2 to rowCount - 1 through cell(col, row). A row counts as an article when its
    // date cell (column 2) is not empty; the key column 0 is not read.
    static SheetSnapshot fromGrid(int rowCount, int colCount, const std::function<QString(int, int)>& cell);
    // Article rows given directly (tests, the benchmark); rows must rise.
    static SheetSnapshot fromRows(std::vector<ExportRow> rows);

    const std::vector<ExportRow>& rows() const { return m_rows; }

  private:
    std::vector<ExportRow> m_rows;
};

// Width of a text in half-width character cells: East Asian wide and full-width characters
// count two, others one; of several lines the longest counts.
int textWidthUnits(const QString& text);

// The column width (in the sheet's character units) that fits texts of the given width at the
// sheet's 8-point font.
double columnWidthFor(int widthUnits);

// Writes the workbook to path in one pass: A1 the title, B2:H2 the headers, each article on
// sheet row gridRow + 2, every cell in 8-point type and every column fitted. Every text is
// written as a text. tempFolder takes the writer's working files. Throws casefolio::Error; on
// failure path may hold a partial file, which the caller removes.
void writeSheetWorkbook(const QString& path, const SheetSnapshot& snapshot, const QString& tempFolder);

// The per-user folder that receives the workbooks; throws casefolio::Error when there is none.
QString exportFolder();

// Writes a new workbook into folder under a name of its own ("記事一覧_" and the time, with a
// counter when that name is taken) and returns its path. It is written under a temporary name
// in the same folder and renamed only when complete; on failure nothing is left behind and
// casefolio::Error is thrown.
QString writeNewWorkbook(const QString& folder, const SheetSnapshot& snapshot, const QDateTime& now);

// Hands a workbook to the desktop's default program for spreadsheets; false when there is none
// or it could not be started.
bool openWorkbook(const QString& path);

// For tests: replaces the desktop opener; it gets each workbook path that would be opened and
// says whether opening worked. An empty function restores the desktop opener.
void setWorkbookOpenerForTests(std::function<bool(const QString&)> opener);

// The whole export: writes a new workbook into exportFolder() and opens it. When it cannot be
// opened, the complete workbook is kept and the error names its path.
QString exportAndOpen(const SheetSnapshot& snapshot);

} // namespace casefolio::list
