#include "SheetExport.h"

#include "platform/core/Error.h"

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
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <utility>
#include <xlsxwriter.h>

namespace casefolio::list {

namespace {

// The export's header of exported column c.
const char* exportHeader(int c) {
    return kListColumns[static_cast<size_t>(kFirstExportedColumn + c)].exportHeader;
}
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
    // A workbook not closed is dropped unwritten: its file is removed by the caller anyway.
    ~Workbook() {
        if (m_workbook)
            lxw_workbook_free(m_workbook);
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

// One bit for each character of the basic plane: set where the character takes two cells.
class WideTable {
  public:
    WideTable() {
        for (char32_t c = 0; c < 0x10000; ++c)
            if (isWide(c))
                m_bits[c >> 6] |= uint64_t{1} << (c & 63);
    }
    bool wide(char16_t c) const { return (m_bits[c >> 6] >> (c & 63)) & 1; }

  private:
    uint64_t m_bits[0x10000 / 64] = {};
};

// Puts text into out as UTF-8 (replacing what out held) and returns its width as
// textWidthUnits counts it, in the same pass; underscore tells whether the text holds a "_".
int encodeMeasuring(const QString& text, std::string& out, bool& underscore) {
    static const WideTable table;
    const auto* p = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    out.resize(static_cast<size_t>(n) * 3);
    char* o = out.data();
    int widest = 0;
    int current = 0;
    underscore = false;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
            if (c == u'\n' || c == u'\r') {
                current = 0;
                continue;
            }
            underscore |= c == u'_';
            ++current;
        } else if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
            ++current;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            const char32_t u = QChar::surrogateToUcs4(c, p[++i]);
            *o++ = static_cast<char>(0xF0 | (u >> 18));
            *o++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (u & 0x3F));
            current += isWide(u) ? 2 : 1;
        } else {
            // A lone surrogate goes out as the replacement character, as toUtf8 does.
            const char16_t v = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c;
            *o++ = static_cast<char>(0xE0 | (v >> 12));
            *o++ = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (v & 0x3F));
            current += table.wide(v) ? 2 : 1;
        }
        widest = std::max(widest, current);
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return widest;
}

// Article rows as the sheet takes them: every text in UTF-8, ending in a NUL.
struct EncodedRows {
    static constexpr size_t kNoText = std::numeric_limits<size_t>::max();
    size_t first = 0; // the snapshot's index of the first row
    size_t count = 0;
    std::string bytes;
    std::vector<size_t> starts; // count * kExportColumns: where each text starts, or kNoText

    const char* text(size_t row, int column) const {
        const size_t start = starts[row * kExportColumns + static_cast<size_t>(column)];
        return start == kNoText ? nullptr : bytes.data() + start;
    }
};

// Encodes the snapshot's rows a batch at a time on a thread of its own, a few batches ahead of
// the writer, and measures the columns' widths as it goes: the writer's thread then only writes
// (the encoding took a twentieth of its time).
class RowEncoder {
  public:
    explicit RowEncoder(const SheetSnapshot& snapshot) : m_snapshot(snapshot) {
        for (size_t i = 0; i < kBatchesInFlight; ++i)
            m_free.push_back(std::make_unique<EncodedRows>());
        m_thread = std::thread([this] { run(); });
    }
    ~RowEncoder() {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    RowEncoder(const RowEncoder&) = delete;
    RowEncoder& operator=(const RowEncoder&) = delete;

    // The next batch in order; null after the last. Rethrows what stopped the encoding.
    std::unique_ptr<EncodedRows> next() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_done; });
        if (m_ready.empty()) {
            if (m_error)
                std::rethrow_exception(m_error);
            return nullptr;
        }
        std::unique_ptr<EncodedRows> rows = std::move(m_ready.front());
        m_ready.pop_front();
        return rows;
    }
    // A written batch's buffers, for a later batch.
    void recycle(std::unique_ptr<EncodedRows> rows) {
        {
            const std::lock_guard lock(m_mutex);
            m_free.push_back(std::move(rows));
        }
        m_changed.notify_all();
    }
    // Each column's widest text; complete once next() has returned null.
    const std::array<int, kExportColumns>& widest() const { return m_widest; }

  private:
    static constexpr size_t kRowsPerBatch = 256;
    static constexpr size_t kBatchesInFlight = 3;

    void run() {
        try {
            std::string utf8;
            bool underscore = false;
            for (size_t first = 0; first < m_snapshot.size(); first += kRowsPerBatch) {
                std::unique_ptr<EncodedRows> rows;
                {
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [this] { return !m_free.empty() || m_stop; });
                    if (m_stop)
                        return;
                    rows = std::move(m_free.front());
                    m_free.pop_front();
                }
                rows->first = first;
                rows->count = std::min(kRowsPerBatch, m_snapshot.size() - first);
                rows->bytes.clear();
                rows->starts.clear();
                for (size_t i = first; i < first + rows->count; ++i) {
                    for (int c = 0; c < kExportColumns; ++c) {
                        const QString& text = m_snapshot.text(i, c);
                        if (text.isEmpty()) {
                            rows->starts.push_back(EncodedRows::kNoText);
                            continue;
                        }
                        const size_t column = static_cast<size_t>(c);
                        m_widest[column] =
                            std::max(m_widest[column], encodeMeasuring(text, utf8, underscore));
                        if (underscore) // rare: the slower escaping path
                            utf8 = cellText(text).toStdString();
                        rows->starts.push_back(rows->bytes.size());
                        rows->bytes.append(utf8.data(), utf8.size() + 1); // with its NUL
                    }
                }
                {
                    const std::lock_guard lock(m_mutex);
                    m_ready.push_back(std::move(rows));
                }
                m_changed.notify_all();
            }
        } catch (...) {
            const std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
        }
        {
            const std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
    }

    const SheetSnapshot& m_snapshot;
    std::array<int, kExportColumns> m_widest{};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::unique_ptr<EncodedRows>> m_free;
    std::deque<std::unique_ptr<EncodedRows>> m_ready;
    bool m_stop = false;
    bool m_done = false;
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace

SheetSnapshot SheetSnapshot::fromGrid(int rowCount, int colCount,
                                      const std::function<QString(int, int)>& cell) {
    SheetSnapshot snapshot;
    const int lastCol = std::min(colCount - 1, kFirstExportedColumn + kExportColumns - 1);
    for (int r = 2; r < rowCount; ++r) {
        if (colCount <= kArticleMarkColumn || cell(kArticleMarkColumn, r).isEmpty())
            continue;
        auto texts = std::make_shared<QString[]>(kExportColumns);
        for (int c = kFirstExportedColumn; c <= lastCol; ++c)
            texts[static_cast<size_t>(c - kFirstExportedColumn)] = cell(c, r);
        snapshot.m_rows.push_back({r, 0, std::move(texts)});
    }
    return snapshot;
}

SheetSnapshot SheetSnapshot::fromGridRows(int rowCount, int colCount,
                                          const std::function<std::shared_ptr<const QString[]>(int)>& row) {
    if (colCount < kListColumnCount) // too few columns to share a row as it is
        return fromGrid(rowCount, colCount, [&row](int c, int r) {
            const std::shared_ptr<const QString[]> cells = row(r);
            return cells ? cells[static_cast<size_t>(c)] : QString();
        });
    SheetSnapshot snapshot;
    for (int r = 2; r < rowCount; ++r) {
        std::shared_ptr<const QString[]> cells = row(r);
        if (cells && !cells[kArticleMarkColumn].isEmpty())
            snapshot.m_rows.push_back({r, kFirstExportedColumn, std::move(cells)});
    }
    return snapshot;
}

SheetSnapshot SheetSnapshot::fromRows(std::vector<ExportRow> rows) {
    SheetSnapshot snapshot;
    snapshot.m_rows.reserve(rows.size());
    for (ExportRow& row : rows) {
        auto texts = std::make_shared<QString[]>(kExportColumns);
        std::move(row.texts.begin(), row.texts.end(), texts.get());
        snapshot.m_rows.push_back({row.gridRow, 0, std::move(texts)});
    }
    return snapshot;
}

std::vector<ExportRow> SheetSnapshot::rows() const {
    std::vector<ExportRow> rows(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) {
        rows[i].gridRow = m_rows[i].gridRow;
        for (int c = 0; c < kExportColumns; ++c)
            rows[i].texts[static_cast<size_t>(c)] = text(i, c);
    }
    return rows;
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

void writeSheetWorkbook(const QString& path, const SheetSnapshot& snapshot, const QString& tempFolder,
                        WriteProgress* progress) {
    const size_t count = snapshot.size();
    // Rows must rise for the row-by-row writer, and the last one must fit on the sheet.
    for (size_t i = 0; i < count; ++i) {
        if (snapshot.gridRow(i) < 2 || (i > 0 && snapshot.gridRow(i) <= snapshot.gridRow(i - 1)))
            throw Error(QStringLiteral("書き出す行の順序が正しくありません"));
    }
    if (count > 0 && snapshot.gridRow(count - 1) + 2 > kSheetRows)
        throw Error(
            QStringLiteral("記事が多すぎて 1 枚のシートに収まりません（%1 行まで）").arg(kSheetRows - 3));

    Workbook workbook(path, tempFolder);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), nullptr);
    if (!sheet)
        throw Error(writerMessage(path, LXW_ERROR_MEMORY_MALLOC_FAILED));
    lxw_format* small = workbook_add_format(workbook.get());
    format_set_font_size(small, 8);

    check(worksheet_write_string(sheet, 0, 0, kTitle, small), path);
    std::array<int, kExportColumns> units{};
    for (lxw_col_t c = 0; c < kExportColumns; ++c) {
        check(worksheet_write_string(sheet, 1, c + 1, exportHeader(static_cast<int>(c)), small), path);
        units[c] = textWidthUnits(QString::fromUtf8(exportHeader(static_cast<int>(c))));
    }
    // Each text is measured for its column's width as it is encoded: the writer keeps no rows
    // to measure afterwards.
    {
        RowEncoder encoder(snapshot);
        while (std::unique_ptr<EncodedRows> rows = encoder.next()) {
            for (size_t r = 0; r < rows->count; ++r) {
                const size_t i = rows->first + r;
                if (progress) {
                    if (progress->cancelled.load(std::memory_order_relaxed))
                        throw WriteCancelled();
                    progress->rowsWritten.store(i, std::memory_order_relaxed);
                }
                // Grid row r goes to sheet row r + 2, counted from 1.
                const auto sheetRow = static_cast<lxw_row_t>(snapshot.gridRow(i) + 1);
                for (lxw_col_t c = 0; c < kExportColumns; ++c) {
                    // Always a text: "0012", "=1+1" and "TRUE" stay as typed.
                    if (const char* text = rows->text(r, static_cast<int>(c)))
                        check(worksheet_write_string(sheet, sheetRow, c + 1, text, small), path);
                }
            }
            encoder.recycle(std::move(rows));
        }
        for (size_t c = 0; c < kExportColumns; ++c)
            units[c] = std::max(units[c], encoder.widest()[c]);
    }
    if (progress)
        progress->rowsWritten.store(count, std::memory_order_relaxed);

    // Columns A to H in 8-point type, empty cells included, each fitted to its texts. (Columns
    // further right stay unformatted: formatting them would stretch the sheet's used area.)
    check(worksheet_set_column(sheet, 0, 0, columnWidthFor(textWidthUnits(QString::fromUtf8(kTitle))), small),
          path);
    for (lxw_col_t c = 0; c < kExportColumns; ++c)
        check(worksheet_set_column(sheet, c + 1, c + 1, columnWidthFor(units[c]), small), path);
    if (progress) {
        if (progress->cancelled.load())
            throw WriteCancelled();
        progress->finishing.store(true);
    }
    workbook.close();
}

QString exportFolder() {
    // The desktop's documents folder, where a user looks for files; a folder of the program's
    // own in it.
    const QString home = QDir::homePath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Without a home folder there is no per-user place; never fall back to the file system's root.
    if (documents.isEmpty() || home.isEmpty() || QDir(home).isRoot())
        throw Error(QStringLiteral("書き出し先のフォルダーが決まりません（ホームフォルダーがありません）"));
    return documents + QStringLiteral("/casefolio");
}

QString writeNewWorkbook(const QString& folder, const SheetSnapshot& snapshot, const QDateTime& now,
                         WriteProgress* progress) {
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

    writeSheetWorkbook(partPath, snapshot, folder, progress);
    // A cancel that came while the file was closed still leaves nothing behind.
    if (progress && progress->cancelled.load())
        throw WriteCancelled();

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

void openWrittenWorkbook(const QString& path) {
    if (!openWorkbook(path))
        throw Error(QStringLiteral("表計算ソフトで開けませんでした。ワークブックは %1 に保存してあります")
                        .arg(QDir::toNativeSeparators(path)));
}

QString exportAndOpen(const SheetSnapshot& snapshot) {
    const QString path = writeNewWorkbook(exportFolder(), snapshot, QDateTime::currentDateTime());
    openWrittenWorkbook(path);
    return path;
}

// ---------------------------------------------------------------------------------------------
// WorkbookWriteJob

WorkbookWriteJob::WorkbookWriteJob(SheetSnapshot snapshot, QString folder, QDateTime now,
                                   std::function<void()> whenDone)
    : m_rowCount(snapshot.size()) {
    m_thread = std::thread([this, snapshot = std::move(snapshot), folder = std::move(folder), now,
                            whenDone = std::move(whenDone)]() mutable {
        try {
            m_path = writeNewWorkbook(folder, snapshot, now, &m_progress);
        } catch (...) {
            m_error = std::current_exception();
        }
        // The grid's rows held by the snapshot are let go here, before anyone is told.
        snapshot = SheetSnapshot();
        m_finished.store(true);
        if (whenDone)
            whenDone();
    });
}

WorkbookWriteJob::~WorkbookWriteJob() {
    cancel();
    wait();
}

void WorkbookWriteJob::wait() {
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace casefolio::list
