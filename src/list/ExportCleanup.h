#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace casefolio::list {

// Notes a workbook the export has just written (its path, size and time of last change) in
// the user's record of written exports, so that it can be told apart later from a file the
// user saved over it or saved there under the same kind of name.
void rememberWrittenExport(const QString& path);

// Where that record is kept: "casefolio/written-exports" in the user's data folder
// (~/.local/share, or $XDG_DATA_HOME).
QString writtenExportsRecord();

// Exports in folder whose last change is more than days before now and that nobody changed
// since the export wrote them: "記事一覧_….xlsx" files the record names with their present size
// and time, and ".記事一覧_….part" files left by an export that did not finish. Every other file
// in the folder, a workbook the user opened and saved again among them, is never included.
QStringList oldExports(const QString& folder, int days, const QDateTime& now);

// Exports hold article texts outside the database. When some are older than the configured
// age, asks whether to move them to the desktop's trash, naming the first few and how many
// there are, and does so on Yes (the trash keeps them recoverable); asked at most once per run
// when the answer is No. Returns how many were moved.
int offerToRemoveOldExports(const QString& folder, const QDateTime& now);

// For tests: asking again, as at the start of a run.
void resetOldExportsQuestion();

} // namespace casefolio::list
