#pragma once

// The values an import passes around: the file's rows as read (SourceRow), which column holds
// which field of an article (ColumnMapping), and a row made into an article with what is wrong
// with it (ImportedRow). Plain values: a window may copy, show and change them.

#include "data/articles/Article.h"

#include <QList>
#include <QString>
#include <array>
#include <optional>
#include <vector>

namespace casefolio::import {

// The article fields an import fills, in the order a window lists them.
enum class Field { Title, Summary, Url, Counterparty, Memo, Date, Done };
inline constexpr int kFieldCount = 7;
inline constexpr std::array<Field, kFieldCount> kFields = {
    Field::Title, Field::Summary, Field::Url, Field::Counterparty, Field::Memo, Field::Date, Field::Done};

// The field's name as the windows and messages call it.
QString fieldName(Field field);

// Longest text the database keeps in the field, in characters (code points: an emoji or 𠮷 is
// one); 0 for the date and done fields, which are made of parts.
int fieldLimit(Field field);

// The file's columns as a spreadsheet names them: 0 "A", 25 "Z", 26 "AA".
QString columnLetters(int column);

// The most columns a row has (a spreadsheet's XFD); cells further right are not read.
inline constexpr int kMaxColumns = 16384;

// One cell as read. For a workbook the cell's value as the spreadsheet shows it in its general
// form; for delimited text always Text (or Empty).
struct SourceCell {
    enum class Kind {
        Empty,
        Text,
        Number,   // text: the number in its shortest form ("12", "1.5")
        Boolean,  // text: "TRUE" or "FALSE"
        Date,     // a date-formatted number or a date cell; text "2026/12/17", date parts set
        Error,    // an error value; text "#REF!" etc.
        NoResult, // a formula whose result the file does not hold
    };
    int column = 0; // counted from 0
    Kind kind = Kind::Empty;
    QString text;
    double number = 0;                // Number: the value; Date: the serial (0 for a date cell)
    int year = 0, month = 0, day = 0; // Date
    // Set when the text was longer than a reader keeps (kKeptCellUnits UTF-16 units): the whole
    // text's length in characters; text then holds its beginning only.
    qsizetype fullLength = -1;
    // Delimited text: part of the cell's bytes were no characters in the file's encoding (each
    // read as U+FFFD).
    bool undecodable = false;
};

// A reader keeps at most this many UTF-16 units of a cell (enough for the memo's 2,500
// characters even when all are outside the basic plane); the rest is only counted.
inline constexpr qsizetype kKeptCellUnits = 8192;

// The most UTF-16 units a row keeps in all its cells together; a larger row is listed as too
// large (its cells' texts are then not complete).
inline constexpr qsizetype kMaxRowUnits = qsizetype{1} << 20;

// A row-level fault found while reading: the row's cells cannot be trusted as they stand.
struct SourceFault {
    enum class Kind { Quoting, ColumnCount, TooManyColumns, RowTooLarge };
    Kind kind;
    QString message;
};

// One row of the file.
struct SourceRow {
    // The row's number as the person sees it: the sheet's row number; for delimited text the
    // record's number, counted from 1 (the row a spreadsheet program shows it in).
    int row = 0;
    // Delimited text: the line the record starts on (a quoted line break makes a record span
    // lines); for a workbook the same as row.
    int line = 0;
    // Delimited text: the number of fields; -1 for a workbook.
    int fieldCount = -1;
    std::vector<SourceCell> cells; // by rising column; absent cells are empty
    QList<SourceFault> faults;

    // The cell in the column, or null when it is empty or absent.
    const SourceCell* cell(int column) const;
    // True when every cell is empty or only white space.
    bool isEmpty() const;
};

// Which column holds which field: a plain value a window may show and change.
struct ColumnMapping {
    // The header row's number (as SourceRow::row); rows up to it are not articles. 0: the file
    // has no header row and articles start at its first row.
    int headerRow = 0;
    // The column (counted from 0) of each field in kFields order; -1: the field is not read
    // (left empty; the done flag then "2", open).
    std::array<int, kFieldCount> columns{-1, -1, -1, -1, -1, -1, -1};
    // A bare number in the date column (a text "46373" or a number cell without a date format)
    // is a spreadsheet date serial. Off by default: a number is no date unless the person says
    // so, since it could as well be a year or a mistake. Date-formatted cells are dates anyway.
    bool numbersAreDateSerials = false;

    int column(Field field) const { return columns[static_cast<size_t>(field)]; }
    void setColumn(Field field, int column) { columns[static_cast<size_t>(field)] = column; }
    bool operator==(const ColumnMapping&) const = default;
};

// What is wrong with a row for storing it as it is, with the Japanese text a window lists.
struct RowProblem {
    enum class Kind {
        TitleEmpty,
        TooLong, // field's text over its limit
        NotADate,
        NotADoneMark,
        CellError,    // an error value or a formula without a result in a read column
        Undecodable,  // bytes that are no characters in the chosen encoding
        NulCharacter, // a text holds the character U+0000, which the database does not keep
        Quoting,      // row-level faults of the file (SourceFault)
        ColumnCount,
        TooManyColumns,
        RowTooLarge,
    };
    Kind kind;
    std::optional<Field> field; // the field it concerns, when one
    QString message;
};

// What to do with texts longer than their fields take.
enum class LengthPolicy {
    Refuse, // such rows are listed and not stored
    Cut,    // texts are cut to their limits and the row is stored; ImportedRow::cuts says which
};

// A data row made into an article.
struct ImportedRow {
    int row = 0;                // as SourceRow::row
    int line = 0;               // as SourceRow::line
    data::ArticleTexts article; // KEY1 empty
    // Everything that stops the row from being stored; empty: it can be stored.
    QList<RowProblem> problems;
    // With LengthPolicy::Cut: the texts that were cut to their limits (kind TooLong, message
    // saying so). The row is stored with the cut texts.
    QList<RowProblem> cuts;

    bool storable() const { return problems.isEmpty(); }
};

} // namespace casefolio::import
