/*
 * Converts text to integers and dates to text, and works out positions in QString, whose sizes and
 * indexes count UTF-16 units. StrToInt throws on bad input, while Copy and charactersBefore clamp
 * positions. Copy counts single units; characterCount and charactersBefore take a surrogate pair
 * as one character.
 */
#include "Convert.h"

#include "Error.h"

#include <algorithm>

namespace casefolio {

qint32 StrToInt(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    qlonglong value = 0;
    if (t.startsWith(QLatin1Char('$'))) {
        value = t.mid(1).toLongLong(&ok, 16);
    } else if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        value = t.mid(2).toLongLong(&ok, 16);
    } else {
        // Only ASCII digits with an optional sign: toLongLong alone would accept other forms.
        qsizetype i = (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) ? 1 : 0;
        // Empty text or a lone sign has no digit left and fails here.
        ok = i < t.size();
        for (; ok && i < t.size(); ++i)
            ok = t.at(i) >= QLatin1Char('0') && t.at(i) <= QLatin1Char('9');
        if (ok)
            value = t.toLongLong(&ok, 10);
    }
    // Parsing in 64 bits lets this check see values that are too large: $FFFFFFFF becomes
    // 4294967295 and throws.
    if (!ok || value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return static_cast<qint32>(value);
}

QString DateToStr(const QDate& date) {
    return date.toString(QStringLiteral("yyyy/MM/dd"));
}

QString Copy(const QString& text, qsizetype from, qsizetype count) {
    // The count is not shortened when the start is raised: Copy("abc", 0, 2) gives "ab".
    if (from < 1)
        from = 1;
    if (from > text.size() || count <= 0)
        return {};
    return text.mid(from - 1, count);
}

qsizetype characterCount(const QString& text) {
    qsizetype count = text.size();
    // Only a complete pair takes one off; a lone surrogate still counts as a character.
    for (qsizetype i = 1; i < text.size(); ++i)
        if (text.at(i).isLowSurrogate() && text.at(i - 1).isHighSurrogate())
            --count;
    return count;
}

qsizetype charactersBefore(const QString& text, qsizetype pos, qsizetype count) {
    pos = std::min(pos, text.size());
    for (; count > 0 && pos > 0; --count) {
        --pos;
        // In "a𠮷b", two characters back from 4 goes to 3, then to 2, which is a low surrogate, and
        // so on to 1.
        if (pos > 0 && text.at(pos).isLowSurrogate() && text.at(pos - 1).isHighSurrogate())
            --pos;
    }
    return pos;
}

} // namespace casefolio
