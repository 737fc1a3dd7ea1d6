#pragma once

#include <QDate>
#include <QString>

namespace casefolio {

// Decimal text to a 32-bit signed integer, as the run-time library's StrToInt: an optional
// sign, decimal digits (or "$"/"0x" hexadecimal), surrounding blanks allowed. Anything else,
// including the empty text and values outside 32 bits, throws ConvertError
// "'<text>' is not a valid integer value".
qint32 StrToInt(const QString& text);

// Today's (or the given day's) date in the Japanese short date format: four-digit year,
// two-digit month and day, separated by "/" (2015/03/07).
QString DateToStr(const QDate& date);

// Characters [from, from + count) counted from 1, as the run-time library's Copy: a start
// beyond the end gives the empty text, a count running past the end gives what exists.
QString Copy(const QString& text, qsizetype from, qsizetype count);

} // namespace casefolio
