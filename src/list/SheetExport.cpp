#include "SheetExport.h"

#include "platform/Error.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <utility>
#include <xlsxwriter.h>

namespace casefolio::list {

namespace {

const char* const kHeaders[kExportColumns] = {"対応", "日付",   "タイトル", "概要、シナリオ",
                                              "URL",  "相手先", "メモ"};
const char* const kTitle = "記事一覧";
const char* const kSpreadsheetType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// The widest a column may be made.
constexpr double kMaxColumnWidth = 255.0;
// The sheet holds this many rows; the last article row must fit.
constexpr int kSheetRows = LXW_ROW_MAX;

std::function<bool(const QString&)> g_openerForTests;

bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

QString writerMessage(const QString& path, lxw_error error) {
    return QStringLiteral("ワークブック %1 を書き出せませんでした（%2）")
        .arg(QDir::toNativeSeparators(path), QString::fromUtf8(lxw_strerror(error)));
}

// The writer's workbook, closed (and so written and freed) exactly once.
class Workbook {
  public:
    Workbook(const QString& path, const QString& tempFolder)
        : m_path(path), m_tempFolder(QFile::encodeName(tempFolder)) {
        lxw_workbook_options options{};
        // Rows go out in order, so only the current row needs to be held in memory.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = m_tempFolder.isEmpty() ? nullptr : m_tempFolder.data();
        options.use_zip64 = LXW_TRUE;
        m_workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
        if (!m_workbook)
            throw Error(writerMessage(path, LXW_ERROR_MEMORY_MALLOC_FAILED));
    }
    ~Workbook() {
        if (m_workbook)
            workbook_close(m_workbook);
    }
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    lxw_workbook* get() const { return m_workbook; }

    void close() {
        const lxw_error error = workbook_close(std::exchange(m_workbook, nullptr));
        if (error != LXW_NO_ERROR)
            throw Error(writerMessage(m_path, error));
    }

  private:
    QString m_path;
    QByteArray m_tempFolder;
    lxw_workbook* m_workbook = nullptr;
};

// The sheet's XML reads "_xHHHH_" as the character HHHH; a text that holds such a sequence
// itself keeps it by escaping its underscore.
QByteArray cellText(const QString& text) {
    if (!text.contains(QLatin1Char('_')))
        return text.toUtf8();
    static const QRegularExpression escapeLike(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"),
                                               QRegularExpression::CaseInsensitiveOption);
    return QString(text).replace(escapeLike, QStringLiteral("_x005F_\\1")).toUtf8();
}

void check(lxw_error error, const QString& path) {
    if (error != LXW_NO_ERROR)
        throw Error(writerMessage(path, error));
}

} // namespace

SheetSnapshot SheetSnapshot::fromGrid(int rowCount, int colCount,
                                      const std::function<QString(int, int)>& cell) {
    SheetSnapshot snapshot;
    const int lastCol = std::min(colCount - 1, kExportColumns);
    for (int r = 2; r < rowCount; ++r) {
        if (colCount <= 2 || cell(2, r).isEmpty())
            continue;
        ExportRow row;
        row.gridRow = r;
        for (int c = 1; c <= lastCol; ++c)
            row.texts[static_cast<size_t>(c - 1)] = cell(c, r);
        snapshot.m_rows.push_back(std::move(row));
    }
    return snapshot;
}

SheetSnapshot SheetSnapshot::fromRows(std::vector<ExportRow> rows) {
    SheetSnapshot snapshot;
    snapshot.m_rows = std::move(rows);
    return snapshot;
}

int textWidthUnits(const QString& text) {
    int widest = 0;
    int current = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        if (c == U'\n' || c == U'\r') {
            current = 0;
            continue;
        }
        current += isWide(c) ? 2 : 1;
        widest = std::max(widest, current);
    }
    return widest;
}

double columnWidthFor(int widthUnits) {
    // A half-width character at 8 points takes about 0.8 of the sheet's width unit (set by the
    // workbook's 11-point standard font); one unit more leaves the cell's margins free.
    return std::min(kMaxColumnWidth, std::ceil(widthUnits * 0.8) + 1.0);
}

void writeSheetWorkbook(const QString& path, const SheetSnapshot& snapshot, const QString& tempFolder) {
    const auto& rows = snapshot.rows();
    // Rows must rise for the row-by-row writer, and the last one must fit on the sheet.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].gridRow < 2 || (i > 0 && rows[i].gridRow <= rows[i - 1].gridRow))
            throw Error(QStringLiteral("書き出す行の順序が正しくありません"));
    }
    if (!rows.empty() && rows.back().gridRow + 2 > kSheetRows)
        throw Error(
            QStringLiteral("記事が多すぎて 1 枚のシートに収まりません（%1 行まで）").arg(kSheetRows - 3));

    // Column widths first: the writer keeps no rows to measure afterwards.
    std::array<int, kExportColumns> units{};
    for (int c = 0; c < kExportColumns; ++c)
        units[static_cast<size_t>(c)] = textWidthUnits(QString::fromUtf8(kHeaders[c]));
    for (const ExportRow& row : rows)
        for (size_t c = 0; c < units.size(); ++c)
            units[c] = std::max(units[c], textWidthUnits(row.texts[c]));

    Workbook workbook(path, tempFolder);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), nullptr);
    if (!sheet)
        throw Error(writerMessage(path, LXW_ERROR_MEMORY_MALLOC_FAILED));
    lxw_format* small = workbook_add_format(workbook.get());
    format_set_font_size(small, 8);

    // Columns A to H in 8-point type, empty cells included, each fitted to its texts. (Columns
    // further right stay unformatted: formatting them would stretch the sheet's used area.)
    check(worksheet_set_column(sheet, 0, 0, columnWidthFor(textWidthUnits(QString::fromUtf8(kTitle))), small),
          path);
    for (lxw_col_t c = 0; c < kExportColumns; ++c)
        check(worksheet_set_column(sheet, c + 1, c + 1, columnWidthFor(units[c]), small), path);

    check(worksheet_write_string(sheet, 0, 0, kTitle, small), path);
    for (lxw_col_t c = 0; c < kExportColumns; ++c)
        check(worksheet_write_string(sheet, 1, c + 1, kHeaders[c], small), path);
    for (const ExportRow& row : rows) {
        // Grid row r goes to sheet row r + 2, counted from 1.
        const auto sheetRow = static_cast<lxw_row_t>(row.gridRow + 1);
        for (lxw_col_t c = 0; c < kExportColumns; ++c) {
            const QString& text = row.texts[c];
            if (text.isEmpty())
                continue;
            // Always a text: "0012", "=1+1" and "TRUE" stay as typed.
            check(worksheet_write_string(sheet, sheetRow, c + 1, cellText(text).constData(), small), path);
        }
    }
    workbook.close();
}

QString exportFolder() {
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Without a home folder there is no per-user place; never fall back to the file system's root.
    if (data.isEmpty())
        throw Error(QStringLiteral("書き出し先のフォルダーが決まりません（ホームフォルダーがありません）"));
    return data + QStringLiteral("/exports");
}

QString writeNewWorkbook(const QString& folder, const SheetSnapshot& snapshot, const QDateTime& now) {
    const QString shownFolder = QDir::toNativeSeparators(folder);
    if (!QDir().mkpath(folder))
        throw Error(QStringLiteral("書き出し先のフォルダー %1 を作れません").arg(shownFolder));

    // The name is reserved by creating the file; the writer then fills it. Hidden, and not
    // ending in .xlsx, until it is complete.
    QTemporaryFile part(folder + QStringLiteral("/.記事一覧_XXXXXX.part"));
    part.setAutoRemove(true);
    if (!part.open())
        throw Error(QStringLiteral("書き出し先のフォルダー %1 に書き込めません（%2）")
                        .arg(shownFolder, part.errorString()));
    part.close();
    const QString partPath = part.fileName();

    writeSheetWorkbook(partPath, snapshot, folder);

    const QString stem =
        folder + QStringLiteral("/記事一覧_") + now.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int counter = 1;; ++counter) {
        const QString candidate =
            counter == 1 ? stem + QStringLiteral(".xlsx") : stem + QStringLiteral("_%1.xlsx").arg(counter);
        if (QFileInfo::exists(candidate))
            continue;
        // Renaming never replaces an existing file: a name taken meanwhile moves on to the next.
        if (part.rename(candidate)) {
            part.setAutoRemove(false);
            return candidate;
        }
        if (!QFileInfo::exists(candidate))
            throw Error(QStringLiteral("ワークブックを %1 として保存できません（%2）")
                            .arg(QDir::toNativeSeparators(candidate), part.errorString()));
    }
}

bool openWorkbook(const QString& path) {
    if (g_openerForTests)
        return g_openerForTests(path);
    // The desktop opener reports success as soon as it has started its helper, even when no
    // program takes this type; ask for the default program first where that can be asked.
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (!xdgMime.isEmpty()) {
        QProcess query;
        query.start(xdgMime, {QStringLiteral("query"), QStringLiteral("default"),
                              QString::fromLatin1(kSpreadsheetType)});
        if (!query.waitForFinished(10000) || query.exitStatus() != QProcess::NormalExit)
            return false;
        if (QString::fromUtf8(query.readAllStandardOutput()).trimmed().isEmpty())
            return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void setWorkbookOpenerForTests(std::function<bool(const QString&)> opener) {
    g_openerForTests = std::move(opener);
}

QString exportAndOpen(const SheetSnapshot& snapshot) {
    const QString path = writeNewWorkbook(exportFolder(), snapshot, QDateTime::currentDateTime());
    if (!openWorkbook(path))
        throw Error(QStringLiteral("表計算ソフトで開けませんでした。ワークブックは %1 に保存してあります")
                        .arg(QDir::toNativeSeparators(path)));
    return path;
}

} // namespace casefolio::list
