/*
 * Rewrites SQL with named parameters in a single pass from left to right. At each position the
 * scanner either copies a whole quoted or commented stretch, replaces a parameter, or copies one
 * character. For "a = :x or b = :X" it yields "a = ? or b = ?", names {X} and markerNames {0, 0}.
 */
#include "ParamScanner.h"

namespace casefolio::data {

namespace {
bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}
} // namespace

ScannedStatement scanNamedParameters(const QString& text) {
    ScannedStatement out;
    out.sql.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Copies from i up to end and moves i there, so the main loop never looks inside the copied
    // stretch.
    auto copyUntil = [&](qsizetype end) {
        out.sql.append(QStringView(text).mid(i, end - i));
        i = end;
    };
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A literal or quoted identifier; a doubled quote stands for one and goes on.
            qsizetype j = i + 1;
            while (j < n) {
                if (text.at(j) == c) {
                    if (j + 1 < n && text.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            copyUntil(std::min(j, n));
        } else if (c == QLatin1Char('-') && i + 1 < n && text.at(i + 1) == QLatin1Char('-')) {
            qsizetype j = text.indexOf(QLatin1Char('\n'), i);
            copyUntil(j < 0 ? n : j);
        } else if (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('*')) {
            qsizetype j = text.indexOf(QLatin1String("*/"), i + 2);
            // A comment without its end runs to the end of the text, as an unclosed quote does
            // above.
            copyUntil(j < 0 ? n : j + 2);
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameChar(text.at(i + 1)) &&
                   !(i > 0 && text.at(i - 1) == QLatin1Char(':'))) {
            // A colon right after another colon does not get here, so "a::b" is copied unchanged.
            qsizetype j = i + 1;
            while (j < n && isNameChar(text.at(j)))
                ++j;
            const QString name = text.mid(i + 1, j - i - 1).toUpper();
            qsizetype index = out.names.indexOf(name);
            if (index < 0) {
                out.names.append(name);
                index = out.names.size() - 1;
            }
            out.markerNames.append(static_cast<int>(index));
            out.sql.append(QLatin1Char('?'));
            i = j;
        } else {
            out.sql.append(c);
            ++i;
        }
    }
    return out;
}

} // namespace casefolio::data
