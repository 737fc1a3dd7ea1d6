#pragma once

// Reading articles from a file an office kept them in: a workbook (.xlsx) or comma or tab
// separated text (.csv, .txt) in UTF-8, UTF-16 or Shift_JIS. No database and no window here:
// a window shows a Preview, lets the person change the SourceSettings and the ColumnMapping,
// lists the rows an ArticleReader finds faulty, and then streams its rows into the store.
//
//   ImportFile file(path);                        // throws casefolio::Error for a bad file
//   Preview preview = readPreview(file, {}, 20);  // encoding, separator, sheet and header found
//   ... the person changes preview.settings or preview.mapping: readPreview again ...
//   ArticleReader reader(file, preview.settings, preview.mapping, LengthPolicy::Cut);
//   ImportedRow row;
//   while (reader.next(row))                      // one row at a time; cancel between rows
//       row.storable() ? store(row.article) : list(row.row, row.problems);
//
// Every call may throw casefolio::Error with a Japanese message; nothing is read on another
// thread, and one file's objects are used from one thread at a time.

#include "ImportTypes.h"
#include "RowSource.h"
#include "TextDecoding.h"
#include "WorkbookReader.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace casefolio::import {

enum class FileKind { Workbook, DelimitedText };

// How to read the file; an unset value is taken as found in the file.
struct SourceSettings {
    std::optional<TextEncoding> encoding; // delimited text
    std::optional<char16_t> separator;    // delimited text: u',' or u'\t' (or u';')
    std::optional<int> sheet;             // workbook: index into ImportFile::sheets()
    bool operator==(const SourceSettings&) const = default;
};

class ImportFile {
  public:
    // Opens the file and looks at its start: a workbook by its content (a zip archive), any
    // other file as delimited text. Throws casefolio::Error when it is empty, unreadable, an old
    // .xls or a password-protected workbook, a damaged or foreign zip, or no text.
    explicit ImportFile(const QString& path);
    // The same for bytes in memory; name stands for the file's name (its ending counts as a
    // path's would).
    static ImportFile fromBytes(QByteArray bytes, const QString& name);

    FileKind kind() const;
    QString fileName() const;
    // Delimited text: the encoding and separator found in the file.
    TextEncoding detectedEncoding() const;
    char16_t detectedSeparator() const;
    // Workbook: its sheets (empty for delimited text).
    const std::vector<SheetInfo>& sheets() const;
    // settings with every unset value as found: for delimited text the encoding, then the
    // separator as found in text of that encoding; for a workbook the first sheet with cells.
    SourceSettings resolve(const SourceSettings& settings) const;
    // The file's rows from its first, read with settings (resolved first).
    std::unique_ptr<RowSource> openRows(const SourceSettings& settings, const Poll& poll = {}) const;
    // Workbook: its dates count from 1904 (an old Mac workbook); dates in it are read so.
    bool date1904() const;

  private:
    struct Impl;
    explicit ImportFile(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> m_impl;
};

// The field a header text names ("タイトル", "件名" -> Title), if any. Spaces, letter case and
// full-width forms do not count.
std::optional<Field> fieldOfHeader(const QString& text);

// The first of the rows (looking at the first 20 that are not empty) that names at least the
// title's column, and the mapping its texts give; none when no row does.
std::optional<ColumnMapping> findHeader(const std::vector<SourceRow>& rows);

// Makes data rows into articles under a mapping, checking each against what the database
// keeps. A window may use it to show the preview's rows again under a changed mapping.
class RowConverter {
  public:
    RowConverter(ColumnMapping mapping, LengthPolicy policy, bool date1904 = false,
                 std::optional<TextEncoding> encoding = std::nullopt);
    // Delimited text: the number of fields every row should have, as the row numbered row (the
    // header row) has them. Unset, the first row converted sets it.
    void setExpectedFieldCount(int count, int row) {
        m_expectedFields = count;
        m_expectedFrom = row;
    }
    ImportedRow convert(const SourceRow& row);

  private:
    QString cellText(const SourceCell* cell, Field field, ImportedRow& out) const;
    ColumnMapping m_mapping;
    LengthPolicy m_policy;
    bool m_date1904;
    std::optional<TextEncoding> m_encoding;
    int m_expectedFields = 0;
    int m_expectedFrom = 0;
};

struct Preview {
    SourceSettings settings; // as read: every value set
    ColumnMapping mapping;   // as given, or as the header row found gives it
    bool headerFound = false;
    // The file's first rows that are not empty, as read (the header and the rows above it
    // included): what a window shows as the file's table.
    std::vector<SourceRow> rows;
    // The article rows among them (after the header row), made and checked under mapping.
    std::vector<ImportedRow> articles;
    bool moreRows = false; // the file goes on after these rows

    // The columns' names for choosing them: the letters, with the header row's text when there
    // is one ("C タイトル"); as many as the widest row shown.
    QStringList columnNames() const;
};

// Reads the file's first rowLimit rows that are not empty (at least 20, to find the header
// row). With no mapping given, the header row is looked for among them (findHeader). Throws
// casefolio::Error when the file or sheet has no row with anything in it.
Preview readPreview(const ImportFile& file, const SourceSettings& settings, int rowLimit,
                    const std::optional<ColumnMapping>& mapping = std::nullopt,
                    LengthPolicy policy = LengthPolicy::Refuse, const Poll& poll = {});

// Every article row of the file, one at a time: the pass a window lists faulty rows with, and
// the pass that stores. Rows up to the header row, and rows that are entirely empty (every cell
// empty or white space), are passed over without a word: an empty row is no article and no
// fault (counts().emptyRows counts them).
class ArticleReader {
  public:
    struct Counts {
        int articles = 0; // article rows given out
        int storable = 0; // of them, storable (with LengthPolicy::Cut, the cut ones included)
        int listed = 0;   // of them, not storable
        int cut = 0;      // storable after texts were cut
        int emptyRows = 0;
    };

    // Throws casefolio::Error when the mapping reads no title column.
    ArticleReader(const ImportFile& file, const SourceSettings& settings, const ColumnMapping& mapping,
                  LengthPolicy policy, const Poll& poll = {});
    // The next article row into row; false after the last. Throws casefolio::Error when the
    // file cannot be read on (a damaged workbook may say so only at its end), and when the
    // file or sheet turns out to have no row with anything in it.
    bool next(ImportedRow& row);
    const Counts& counts() const { return m_counts; }
    // For a progress bar (see RowSource).
    qint64 bytesRead() const { return m_source->bytesRead(); }
    qint64 bytesTotal() const { return m_source->bytesTotal(); }

  private:
    std::unique_ptr<RowSource> m_source;
    ColumnMapping m_mapping;
    RowConverter m_converter;
    SourceRow m_row;
    Counts m_counts;
    bool m_delimited;
    bool m_anyRow = false;
    bool m_expectedKnown = false;
};

} // namespace casefolio::import
