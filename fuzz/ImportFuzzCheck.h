#pragma once

// What every import fuzz target asks of the rows it reads: a row said to be storable is one the
// database takes as it is.

#include "import/ImportFile.h"
#include "import/TextLimits.h"
#include "platform/core/Error.h"

#include <cstdlib>

namespace casefolio::import::fuzz {

inline void check(bool condition) {
    if (!condition)
        std::abort();
}

inline void checkStorable(const ImportedRow& row) {
    if (!row.storable())
        return;
    const data::ArticleTexts& a = row.article;
    check(!a.TAITORU.isEmpty());
    check(codePointCount(a.TAITORU) <= 40 && codePointCount(a.GAIYOU) <= 40);
    check(codePointCount(a.TAIOUSAKI) <= 40 && codePointCount(a.AITESAKI) <= 40);
    check(codePointCount(a.MEMO) <= 2500);
    check(a.LYEAR.size() <= 4 && a.LMONTH.size() <= 2 && a.LDAY.size() <= 2);
    check(a.KANRYO == QLatin1String("1") || a.KANRYO == QLatin1String("2"));
    check(a.KEY1.isEmpty());
}

// Reads the whole file as a window would: a preview, then every row under the mapping found
// (or, without a header, every field in the first columns), with the policy.
inline void readWhole(const ImportFile& file, const SourceSettings& settings, LengthPolicy policy,
                      bool numbersAreDates) {
    const Preview preview = readPreview(file, settings, 5, std::nullopt, policy);
    ColumnMapping mapping = preview.mapping;
    if (mapping.column(Field::Title) < 0)
        for (size_t i = 0; i < mapping.columns.size(); ++i)
            mapping.columns[i] = static_cast<int>(i);
    mapping.numbersAreDateSerials = numbersAreDates;
    for (const ImportedRow& row : preview.articles)
        checkStorable(row);
    (void)preview.columnNames();
    ArticleReader reader(file, preview.settings, mapping, policy);
    ImportedRow row;
    int rows = 0;
    while (reader.next(row)) {
        checkStorable(row);
        ++rows;
    }
    check(reader.counts().articles == rows);
    check(reader.counts().storable + reader.counts().listed == rows);
}

} // namespace casefolio::import::fuzz
