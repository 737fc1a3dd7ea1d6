#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace casefolio::list {

// Workbooks the export wrote into folder ("記事一覧_….xlsx", and ".記事一覧_….part" left by an
// export that did not finish) whose last change is more than days before now. Other files in
// the folder are never included.
QStringList oldExports(const QString& folder, int days, const QDateTime& now);

// Exports hold article texts outside the database. When some are older than the configured
// age, asks whether to remove them and does so on Yes; asked at most once per run when the
// answer is No. Returns how many were removed.
int offerToRemoveOldExports(const QString& folder, const QDateTime& now);

// For tests: asking again, as at the start of a run.
void resetOldExportsQuestion();

} // namespace casefolio::list
