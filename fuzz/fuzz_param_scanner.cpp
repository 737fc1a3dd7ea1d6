// Feeds arbitrary text to the named-parameter scanner and checks what it promises: one "?" per
// parameter outside literals and comments, names upper case and distinct, every marker pointing
// at a name, and the text outside the parameters left as it was.
#include "data/firebird/ParamScanner.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using casefolio::data::scanNamedParameters;

namespace {
void check(bool condition) {
    if (!condition)
        std::abort();
}

// Counts the "?" outside string literals, quoted identifiers and comments, as the server would
// see them.
qsizetype countMarkers(const QString& sql) {
    qsizetype count = 0;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < n) {
                if (sql.at(j) == c) {
                    if (j + 1 < n && sql.at(j + 1) == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            i = j + 1;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            const qsizetype j = sql.indexOf(QLatin1Char('\n'), i);
            i = j < 0 ? n : j;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype j = sql.indexOf(QLatin1String("*/"), i + 2);
            i = j < 0 ? n : j + 2;
        } else {
            if (c == QLatin1Char('?'))
                ++count;
            ++i;
        }
    }
    return count;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // A "?" already in the input would be indistinguishable from a marker: take it out.
    QString input = text;
    input.replace(QLatin1Char('?'), QLatin1Char('!'));

    const auto out = scanNamedParameters(input);

    check(countMarkers(out.sql) == out.markerNames.size());
    check(out.sql.size() <= input.size());
    for (int index : out.markerNames)
        check(index >= 0 && index < out.names.size());
    for (qsizetype i = 0; i < out.names.size(); ++i) {
        const QString& name = out.names.at(i);
        check(!name.isEmpty());
        check(name == name.toUpper());
        check(out.names.indexOf(name) == i); // distinct
    }
    // Every name is used by some marker, and first uses come in order.
    int next = 0;
    for (int index : out.markerNames) {
        check(index <= next);
        if (index == next)
            ++next;
    }
    check(next == out.names.size());
    // Without any colon nothing changes.
    if (!input.contains(QLatin1Char(':')))
        check(out.sql == input && out.names.isEmpty());
    // Scanning is deterministic and the result has no named parameters left outside literals
    // and comments: a second scan finds nothing new.
    const auto again = scanNamedParameters(out.sql);
    check(again.sql == out.sql);
    check(again.names.isEmpty());
    return 0;
}
