/*
 * Streams the rows of an article file into the database and keeps a per-user record of which files
 * went into which database. The reader and the store work in step: registerNewArticles pulls one
 * storable row at a time through a callback and reports its stored count through another, and both
 * callbacks can end the import by throwing when the cancel flag is set. Only an import that
 * returns normally is recorded. The record is a file of JSON lines, appended by rememberImport and
 * searched by wasImportedBefore, which both build their key with ImportedFile::of so that the two
 * stay comparable.
 */
#include "ArticleImport.h"

#include "data/articles/RegisterLock.h"
#include "platform/core/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace casefolio::data {

namespace {

const QString kImportBusyMessage =
    QStringLiteral("他の利用者が同時に記事を登録しているため、取り込めませんでした。何も取り込んでいません。"
                   "しばらくしてから、もう一度「取り込む」を押してください。");

void stopWhenCancelled(const std::atomic<bool>& cancel) {
    // Relaxed order is enough, as the flag stands alone and no other data is read on the strength
    // of it.
    if (cancel.load(std::memory_order_relaxed))
        throw Cancelled(QStringLiteral("記事の取り込みを取り消しました"));
}

// The database as the record names it: a local file by its real path, so that a link or
// another spelling of the path is the same database; a server's as the connection names it.
QString databaseIdentity(const ConnectionSettings& database) {
    const QString file = database.embeddedFile();
    if (file.isEmpty())
        return database.DatabaseName;
    const QFileInfo info(file);
    const QString canonical = info.canonicalFilePath();
    // The canonical path is empty when the file does not exist; the absolute path then stands in.
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// One import as the record holds it: a line of JSON.
struct ImportedFile {
    QString name;
    qint64 size = 0;
    qint64 modified = 0; // last change, milliseconds since the epoch (UTC)
    QString database;

    static ImportedFile of(const QFileInfo& file, const ConnectionSettings& database) {
        return {file.fileName(), file.size(), file.lastModified().toMSecsSinceEpoch(),
                databaseIdentity(database)};
    }
    // All four fields must agree, so a file edited since counts as a new one. The folder is not
    // among them: a copy elsewhere with the same name, size and time still matches.
    bool operator==(const ImportedFile&) const = default;
};

} // namespace

QString importBusyMessage() {
    return kImportBusyMessage;
}

ImportOutcome importArticles(const ArticleConnection& connection, const ImportRequest& request,
                             const ImportProgress& progress, const std::atomic<bool>& cancel) {
    const QFileInfo file(request.file.fileName());
    const bool onDisk = file.isFile();
    const QDateTime started = QDateTime::currentDateTime();
    ImportOutcome outcome;
    // Checks the cancel before telling the progress, so a cancelled import reports no further
    // count.
    const auto report = [&] {
        stopWhenCancelled(cancel);
        if (progress)
            progress(outcome.stored);
    };
    // A workbook's shared strings are read before its first row: progress and the cancel are
    // answered meanwhile too.
    import::ArticleReader reader(request.file, request.settings, request.mapping, request.policy, report);
    import::ImportedRow row;
    ArticleStore store(connection);
    store.connect();
    try {
        store.registerNewArticles(
            [&](ArticleTexts& article) {
                // Loops past rows that cannot be stored until one can, or returns false at the end
                // of the file, which ends the registration.
                for (;;) {
                    stopWhenCancelled(cancel);
                    if (!reader.next(row))
                        return false;
                    if (row.storable()) {
                        // Counts rows, not cuts: a row with three shortened texts adds one.
                        outcome.cut += row.cuts.isEmpty() ? 0 : 1;
                        article = std::move(row.article);
                        return true;
                    }
                    ++outcome.skipped;
                    // The count goes on beyond the kept rows, so skipped can be larger than the
                    // list. A row that is not storable must carry at least one problem, since
                    // first() needs a non-empty list.
                    if (outcome.skippedRows.size() < ImportOutcome::kKeptSkippedRows)
                        outcome.skippedRows.append({row.row, row.problems.first().message});
                    // A long run of skipped rows stores nothing, so progress is reported from here
                    // as well.
                    report();
                }
            },
            [&](qint64 stored) {
                outcome.stored = stored;
                report();
            });
    } catch (const DatabaseError& e) {
        // The register's words ask to press 登録 again; the import's say what became of the file.
        if (!e.message().startsWith(registerBusyMessage()))
            throw;
        // Swaps only the leading words; whatever followed them in the message is kept, along with
        // the status and the advice.
        DatabaseError busy(kImportBusyMessage + e.message().mid(registerBusyMessage().size()), e.status());
        busy.setAdvice(e.advice());
        throw busy;
    }
    // Reached only when the registration threw nothing, so a failed or cancelled import leaves no
    // line behind.
    if (onDisk)
        rememberImport(file.absoluteFilePath(), connection.database.Connection, started);
    return outcome;
}

QString importRecordPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/casefolio/imported-files");
}

// A record that cannot be written is passed over silently: by now the articles are stored, and the
// import must not appear to have failed.
void rememberImport(const QString& filePath, const ConnectionSettings& database, const QDateTime& when) {
    const QFileInfo info(filePath);
    if (!info.isFile())
        return;
    const ImportedFile entry = ImportedFile::of(info, database);
    const QString record = importRecordPath();
    if (!QDir().mkpath(QFileInfo(record).absolutePath()))
        return;
    QFile out(record);
    // Appended in one write, so that programs importing at the same time keep each other's lines.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QJsonObject line{{QStringLiteral("name"), entry.name},
                           {QStringLiteral("size"), entry.size},
                           {QStringLiteral("modified"), entry.modified},
                           {QStringLiteral("database"), entry.database},
                           {QStringLiteral("path"), info.absoluteFilePath()},
                           {QStringLiteral("imported"), when.toUTC().toString(Qt::ISODateWithMs)}};
    // Compact JSON escapes line breaks inside strings, so even an odd file name stays on one line,
    // as the line-by-line reading needs.
    out.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
}

std::optional<QDateTime> wasImportedBefore(const QString& filePath, const ConnectionSettings& database) {
    const QFileInfo info(filePath);
    if (!info.isFile())
        return std::nullopt;
    const ImportedFile wanted = ImportedFile::of(info, database);
    QFile in(importRecordPath());
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::optional<QDateTime> last;
    while (!in.atEnd()) {
        const QJsonObject line = QJsonDocument::fromJson(in.readLine()).object();
        // A damaged line parses to an empty object and gives size -1, which no existing file has,
        // so it is skipped without ending the search.
        const ImportedFile entry{line.value(QStringLiteral("name")).toString(),
                                 line.value(QStringLiteral("size")).toInteger(-1),
                                 line.value(QStringLiteral("modified")).toInteger(-1),
                                 line.value(QStringLiteral("database")).toString()};
        if (!(entry == wanted))
            continue;
        const QDateTime when =
            QDateTime::fromString(line.value(QStringLiteral("imported")).toString(), Qt::ISODateWithMs);
        // The latest valid time wins, wherever its line stands. The times are stored in UTC and
        // compared as instants, so the conversion to local time does not disturb the order.
        if (when.isValid() && (!last || when > *last))
            last = when.toLocalTime();
    }
    return last;
}

} // namespace casefolio::data
