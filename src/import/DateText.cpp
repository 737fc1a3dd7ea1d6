/*
 * Reads dates and done marks from cell text by first bringing full-width and compatibility
 * characters to their plain forms, then matching whole patterns or whole words. A date loses its
 * time and weekday, then is tried as a western date, as an era date and, if the caller allows, as
 * a serial number. The first pattern that matches decides: if its day is not on the calendar, the
 * result is none and later patterns are not tried.
 */
#include "DateText.h"

#include <QRegularExpression>
#include <cmath>

namespace casefolio::import {

namespace {

// The largest serial a spreadsheet shows as a date: 9999-12-31.
constexpr double kLastSerial = 2958465;

// An era's name, its one-letter short form and its first day, from which the western year is
// counted.
struct Era {
    const char16_t* name;
    char16_t letter;
    QDate start;
};

const Era* eraOf(QStringView name) {
    static const Era eras[] = {
        {u"令和", u'R', QDate(2019, 5, 1)},   {u"平成", u'H', QDate(1989, 1, 8)},
        {u"昭和", u'S', QDate(1926, 12, 25)}, {u"大正", u'T', QDate(1912, 7, 30)},
        {u"明治", u'M', QDate(1868, 1, 25)},
    };
    // Matches the full name or the letter in either case; the pointer leads into the static table
    // and stays good.
    for (const Era& era : eras)
        if (name == QStringView(era.name) || (name.size() == 1 && name.at(0).toUpper() == QChar(era.letter)))
            return &era;
    return nullptr;
}

// The text without what may follow a date: a time of day, a weekday.
QString dateOnly(QString text) {
    // The time must end the text and follow a space or T, so the digits of the date itself cannot
    // be taken for one.
    static const QRegularExpression time(QStringLiteral(
        "(?:\\s+|T)\\d{1,2}:\\d{2}(?::\\d{2}(?:\\.\\d+)?)?(?:\\s*[AaPp][Mm])?(?:Z|[+-]\\d{2}:?\\d{2})?$"));
    static const QRegularExpression weekday(QStringLiteral("\\s*\\((?:月|火|水|木|金|土|日)(?:曜日?)?\\)"));
    text.remove(time);
    text.remove(weekday);
    return text.trimmed();
}

// QDate also takes negative years, hence the lower bound of its own.
bool isCalendarDay(int year, int month, int day) {
    return year >= 1 && QDate(year, month, day).isValid();
}

} // namespace

std::optional<QDate> dateFromSerial(double serial, bool date1904) {
    // Finiteness comes first because converting NaN or infinity to an integer is undefined. The
    // spare 1 lets through a time on the last day, such as 2958465.5.
    if (!std::isfinite(serial) || serial < 0 || serial > kLastSerial + 1)
        return std::nullopt;
    // Serials below 60 count from one day later than those above it, which steps over the day that
    // did not exist: 59 is 1899-12-31 plus 59 days, 1900-02-28, and 61 is 1899-12-30 plus 61 days,
    // 1900-03-01.
    const auto days = static_cast<qint64>(std::floor(serial));
    QDate date;
    if (date1904)
        date = QDate(1904, 1, 1).addDays(days);
    else if (days < 1 || days == 60)
        return std::nullopt;
    else if (days < 60)
        date = QDate(1899, 12, 31).addDays(days);
    else
        date = QDate(1899, 12, 30).addDays(days);
    // Stops what the range check admits: 2958466 itself, and the top serials of the 1904 system,
    // which lie about four years later.
    if (!date.isValid() || date.year() > 9999)
        return std::nullopt;
    return date;
}

DateParts partsOf(const QDate& date) {
    return {QString::number(date.year()), QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0')),
            QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'))};
}

std::optional<DateParts> parseDateText(const QString& original, bool numbersAreSerials, bool date1904) {
    // Full-width digits and signs as plain ones, ㍻ as 平成.
    const QString text = dateOnly(original.normalized(QString::NormalizationForm_KC).trimmed());
    if (text.isEmpty() || text == QLatin1String("//"))
        return DateParts{};

    // The back-reference demands the same sign twice, so "2026/12-17" does not match. Groups 3 and
    // 4 hold month and day of the form with signs, 5 and 6 those of the 年月日 form.
    static const QRegularExpression western(QStringLiteral(
        "^(\\d{4})(?:([/.-])(\\d{1,2})\\2(\\d{1,2})|\\s*年\\s*(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*日)$"));
    if (const QRegularExpressionMatch m = western.match(text); m.hasMatch()) {
        const bool kanji = m.capturedLength(5) > 0;
        DateParts parts{m.captured(1), m.captured(kanji ? 5 : 3), m.captured(kanji ? 6 : 4)};
        if (!isCalendarDay(parts.year.toInt(), parts.month.toInt(), parts.day.toInt()))
            return std::nullopt;
        return parts;
    }

    static const QRegularExpression era(
        QStringLiteral("^(令和|平成|昭和|大正|明治|[RHSTMrhstm])\\s*(元|\\d{1,2})\\s*"
                       "(?:年\\s*(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*日|([/.-])(\\d{1,2})\\5(\\d{1,2}))$"));
    if (const QRegularExpressionMatch m = era.match(text); m.hasMatch()) {
        const Era* e = eraOf(m.capturedView(1));
        const int eraYear = m.capturedView(2) == u"元" ? 1 : m.capturedView(2).toInt();
        const bool kanji = m.capturedLength(3) > 0;
        const QString month = m.captured(kanji ? 3 : 6);
        const QString day = m.captured(kanji ? 4 : 7);
        // The era's first year counts as 1: 令和8年 is 2019 + 8 - 1 = 2026.
        const int year = e->start.year() + eraYear - 1;
        // A date before its era began is no date of that era (平成1年1月1日 was 昭和); years
        // past an era's end are accepted, as forms printed before a change still write them.
        if (eraYear < 1 || !isCalendarDay(year, month.toInt(), day.toInt()) ||
            QDate(year, month.toInt(), day.toInt()) < e->start)
            return std::nullopt;
        return DateParts{QString::number(year), month, day};
    }

    // Seven digits are enough for the largest serial, and an eight-digit run such as 20261217 is
    // never taken for one. With numbersAreSerials, 46373 gives "2026", "12", "17".
    static const QRegularExpression number(QStringLiteral("^\\d{1,7}(?:\\.\\d+)?$"));
    if (numbersAreSerials && number.match(text).hasMatch()) {
        if (const std::optional<QDate> date = dateFromSerial(text.toDouble(), date1904))
            return partsOf(*date);
    }
    return std::nullopt;
}

// Only a whole text counts: a listed word with anything added is none. Upper-casing follows the
// normalization, so a full-width "ｔｒｕｅ" is found as TRUE too.
std::optional<QString> parseDoneMark(const QString& original) {
    const QString text = original.normalized(QString::NormalizationForm_KC).trimmed().toUpper();
    static const QStringList done = {
        QStringLiteral("済"),       QStringLiteral("済み"),     QStringLiteral("完了"),
        QStringLiteral("対応済"),   QStringLiteral("対応済み"), QStringLiteral("完了済"),
        QStringLiteral("完了済み"), QStringLiteral("1"),        QStringLiteral("TRUE")};
    static const QStringList open = {
        QString(),           QStringLiteral("未"),   QStringLiteral("未完了"), QStringLiteral("未対応"),
        QStringLiteral("2"), QStringLiteral("FALSE")};
    if (done.contains(text))
        return QStringLiteral("1");
    if (open.contains(text))
        return QStringLiteral("2");
    return std::nullopt;
}

} // namespace casefolio::import
