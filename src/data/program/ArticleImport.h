#pragma once

// Storing an import: every row an ArticleReader gives, through the article store's register
// path (ArticleStore::registerNewArticles: one transaction, the register lock, the key
// trigger's keys), and the user's record of what was imported where.
//
// importArticles is the windows' one call into the store for an import: it takes the whole
// request as a value, reports progress through a callback and stops on a flag, so that it can
// run wherever the data layer's work runs without the window changing.

#include "data/articles/ArticleStore.h"
#include "import/ImportFile.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

namespace casefolio::data {

// What an import stores: the file, how it is read, and what happens to texts longer than their
// fields (Refuse: such rows are skipped like every other faulty row; Cut: they are stored cut).
struct ImportRequest {
    import::ImportFile file;
    import::SourceSettings settings;
    import::ColumnMapping mapping;
    import::LengthPolicy policy = import::LengthPolicy::Refuse;
};

// A row that was not stored, with the first of its reasons.
struct SkippedRow {
    int row = 0;
    QString reason;
};

struct ImportOutcome {
    qint64 stored = 0;  // articles stored
    qint64 skipped = 0; // article rows not stored: each had a problem (the reader's listing)
    qint64 cut = 0;     // stored articles whose texts were cut to their fields (LengthPolicy::Cut)
    // The first kKeptSkippedRows of the skipped rows, in file order.
    QList<SkippedRow> skippedRows;
    static constexpr qsizetype kKeptSkippedRows = 1000;
};

// Called after every article row read, with the number of articles stored so far; it may
// throw (casefolio::Cancelled when the user stops the import), which stores nothing.
using ImportProgress = std::function<void(qint64 stored)>;

// Stores every storable row of the request as a new article, in one transaction on the
// connection (which ends disconnected, committed), and notes the file in the user's record
// (rememberImport). Rows that cannot be stored are skipped and counted. cancel is looked at
// between rows: set, the import stops with casefolio::Cancelled. Any error (the file unreadable
// half-way, another user's register holding the lock longer than register_wait_seconds, a
// cancel) rolls everything back and stores nothing.
ImportOutcome importArticles(const ArticleConnection& connection, const ImportRequest& request,
                             const ImportProgress& progress, const std::atomic<bool>& cancel);

// The words of a failed import when another user's register held the register lock too long.
QString importBusyMessage();

// The user's record of imports: each file (its name, size and time of last change) with the
// database it went into (a local file by its real path, a server's by its name) and when.
// "casefolio/imported-files" in the user's data folder (~/.local/share, or $XDG_DATA_HOME).
QString importRecordPath();
void rememberImport(const QString& filePath, const ConnectionSettings& database, const QDateTime& when);
// When the file, as it is now (same name, size and time of last change), was last imported
// into the database; none when it never was.
std::optional<QDateTime> wasImportedBefore(const QString& filePath, const ConnectionSettings& database);

} // namespace casefolio::data
