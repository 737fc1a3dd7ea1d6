#pragma once

// Generated files for the import's benchmarks: N articles with realistic Japanese texts (memos of
// a few hundred characters) as an office keeps them, written as a CSV (Shift_JIS as Excel on a
// Japanese desktop saves it, or UTF-8) or as a workbook (shared strings as Excel writes them, or
// inline strings as the list's export writes them).

#include <QString>

namespace casefolio::bench {

void writeImportCsv(const QString& path, int count, bool shiftJis);
void writeImportWorkbook(const QString& path, int count, bool inlineStrings);

} // namespace casefolio::bench
