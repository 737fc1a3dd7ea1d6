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

// Characters as the database counts them in a text column: a character outside the BMP (an
// emoji, 𠮷), which takes two UTF-16 units, is one.
qsizetype characterCount(const QString& text);

// The position count characters before pos (never splitting a surrogate pair; 0 at the most).
qsizetype charactersBefore(const QString& text, qsizetype pos, qsizetype count);

} // namespace casefolio
