#pragma once

// Dates and done marks as people write them in a spreadsheet, made into the stored parts.

#include <QDate>
#include <QString>
#include <optional>

namespace casefolio::import {

// LYEAR, LMONTH and LDAY as stored.
struct DateParts {
    QString year, month, day;
    bool operator==(const DateParts&) const = default;
};

// The date of a spreadsheet date serial (its integer part: the time of day is dropped): in the
// 1900 system 1 is 1900-01-01 and 61 is 1900-03-01 (60 is the 29 February 1900 that did not
// exist, no date); in the 1904 system 0 is 1904-01-01. None when out of range.
std::optional<QDate> dateFromSerial(double serial, bool date1904);

// The parts of a computed date as the entry form writes today's date: "2026", "01", "05".
DateParts partsOf(const QDate& date);

// Reads a date written as text; empty text is the empty date (all parts empty), and so is
// "//", the list's export of an article without a date. Accepted, with full-width digits and
// an optional time of day or weekday after it:
//   2026/12/17, 2026-12-17, 2026.12.17, 2026年12月17日: the digits are kept as written
//     ("2026/1/5" gives "1" and "5", "2026/01/05" gives "01" and "05"), so that the list's
//     export reads back unchanged;
//   令和8年12月17日, 平成/昭和/大正/明治 and 元年, R8.12.17, H30/1/5: the year is computed, month
//     and day kept as written;
//   a bare number (46373) only when numbersAreSerials: a date serial, written as partsOf does.
// None when the text is no date, or no day of the calendar (2026/2/30).
std::optional<DateParts> parseDateText(const QString& text, bool numbersAreSerials, bool date1904 = false);

// Reads a done mark: 済, 済み, 完了, 対応済, 1, TRUE (any case) give "1"; empty, 未, 未完了,
// 未対応, 2, FALSE give "2"; full-width forms and surrounding spaces count as the plain ones.
// None for anything else.
std::optional<QString> parseDoneMark(const QString& text);

} // namespace casefolio::import
