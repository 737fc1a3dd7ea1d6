// The import's storing at N articles, against a baseline measured in the same run, the two
// interleaved (A, B, A, B, ...), each on a fresh database made untimed:
//   import: a file read through the import's reading core and stored by importArticles (one
//           transaction through the register path), from opening the file to the commit;
//   baseline: the same rows (read beforehand into UTF-8 texts) inserted by a plain prepared
//           INSERT loop in one transaction through the client library, from attaching to the
//           commit.
// Both write the search copies through the schema's trigger, as any insert does. Then the
// import's peak resident memory, in a process of its own, against the file's size.

#include "bench_import_store.h"

#include "BenchFigures.h"
#include "ImportFiles.h"
#include "data/articles/Schema.h"
#include "data/firebird/FbHandles.h"
#include "data/firebird/IBComponents.h"
#include "data/program/ArticleImport.h"
#include "support/ProgramProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace casefolio;
using namespace Firebird;

namespace {

struct Connection {
    data::IBDatabase database;
    data::IBTransaction transaction;
    data::IBQuery query;
    explicit Connection(const QString& path) {
        database.Connection = data::ConnectionSettings::localFile(path, QStringLiteral("SYSDBA"));
        // The data module's transaction.
        transaction.Params = {QStringLiteral("read_committed"), QStringLiteral("no_rec_version"),
                              QStringLiteral("wait")};
        transaction.setDefaultDatabase(&database);
        query.Database = &database;
        query.Transaction = &transaction;
    }
    data::ArticleConnection articles() { return {database, transaction, query}; }
};

void freshDatabase(const QString& path) {
    QFile::remove(path);
    data::createDatabase(path, QStringLiteral("SYSDBA"), QString(), data::schemaScript());
}

// The import as the window runs it once the person presses 取り込む (the preview's few rows
// included); returns the articles stored.
qint64 importFile(const QString& file, const QString& database) {
    Connection connection(database);
    const import::ImportFile opened(file);
    const import::Preview preview = import::readPreview(opened, {}, 20);
    const std::atomic<bool> never{false};
    return data::importArticles(connection.articles(),
                                {opened, preview.settings, preview.mapping, import::LengthPolicy::Refuse}, {},
                                never)
        .stored;
}

// The articles of the file as the import stores them, each column after KEY1 as UTF-8.
using PlainRow = std::array<std::string, 9>;
std::vector<PlainRow> rowsOf(const QString& file) {
    const import::ImportFile opened(file);
    const import::Preview preview = import::readPreview(opened, {}, 20);
    import::ArticleReader reader(opened, preview.settings, preview.mapping, import::LengthPolicy::Refuse);
    import::ImportedRow row;
    std::vector<PlainRow> rows;
    while (reader.next(row)) {
        if (!row.storable())
            continue;
        const data::ArticleTexts& a = row.article;
        rows.push_back({a.TAITORU.toStdString(), a.GAIYOU.toStdString(), a.TAIOUSAKI.toStdString(),
                        a.AITESAKI.toStdString(), a.MEMO.toStdString(), a.LYEAR.toStdString(),
                        a.LMONTH.toStdString(), a.LDAY.toStdString(), a.KANRYO.toStdString()});
    }
    return rows;
}

// The baseline: the rows inserted with one prepared statement in one transaction (the data
// module's kind), straight through the client library.
void insertPlain(const std::vector<PlainRow>& rows, const QString& database) {
    data::fb::Status st;
    ThrowStatusWrapper* status = st.wrapper();
    IXpbBuilder* dpb = data::fb::util()->getXpbBuilder(status, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(status, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(status, isc_dpb_lc_ctype, "UTF8");
    dpb->insertString(status, isc_dpb_config, "Providers=Engine12");
    IProvider* provider = data::fb::master()->getDispatcher();
    const QByteArray name = database.toUtf8();
    IAttachment* attachment = provider->attachDatabase(status, name.constData(), dpb->getBufferLength(status),
                                                       dpb->getBuffer(status));
    provider->release();
    dpb->dispose();
    const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_no_rec_version,
                                 isc_tpb_wait};
    ITransaction* transaction = attachment->startTransaction(status, sizeof tpb, tpb);
    const char* sql = "INSERT INTO LIST_TOROKU (KEY1, TAITORU, GAIYOU, TAIOUSAKI, AITESAKI, MEMO, LYEAR, "
                      "LMONTH, LDAY, KANRYO) VALUES (0, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    IStatement* statement = attachment->prepare(status, transaction, 0, sql, 3, 0);
    IMessageMetadata* meta = statement->getInputMetadata(status);
    const unsigned count = meta->getCount(status);
    std::vector<unsigned> offsets(count), nullOffsets(count);
    for (unsigned i = 0; i < count; ++i) {
        offsets[i] = meta->getOffset(status, i);
        nullOffsets[i] = meta->getNullOffset(status, i);
    }
    std::vector<unsigned char> buffer(meta->getMessageLength(status));
    for (const PlainRow& row : rows) {
        for (unsigned i = 0; i < count; ++i) {
            const std::string& text = row[i];
            const auto length = static_cast<ISC_USHORT>(text.size());
            std::memcpy(buffer.data() + offsets[i], &length, 2);
            std::memcpy(buffer.data() + offsets[i] + 2, text.data(), text.size());
            const short notNull = 0;
            std::memcpy(buffer.data() + nullOffsets[i], &notNull, 2);
        }
        statement->execute(status, transaction, meta, buffer.data(), nullptr, nullptr);
    }
    meta->release();
    statement->free(status);
    transaction->commit(status);
    attachment->detach(status);
}

long statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').first().toLong();
    return 0;
}

} // namespace

int childImportMemory(const QString& file, const QString& database) {
    // The program at rest: the engine loaded and the database attached once, as after the list's
    // opening; then the peak is counted from here (writing 5 to clear_refs resets it).
    {
        Connection connection(database);
        connection.database.setConnected(true);
        connection.database.setConnected(false);
    }
    const long before = statusKiB("VmRSS:");
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    const bool reset = clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
    clear.close();
    const qint64 stored = importFile(file, database);
    std::printf("%ld %ld %lld %d\n", before, statusKiB("VmHWM:"), static_cast<long long>(stored),
                reset ? 1 : 0);
    return 0;
}

bool benchImportStore(int n, int pairs) {
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("articles.csv"));
    const QString workbook = dir.filePath(QStringLiteral("articles.xlsx"));
    // What an office brings: a CSV as Excel on a Japanese desktop saves it, and a workbook with
    // shared strings as Excel writes it.
    bench::writeImportCsv(csv, n, true);
    bench::writeImportWorkbook(workbook, n, false);
    const QString figureDatabase = dir.filePath(QStringLiteral("IMPORT.FDB"));
    const QString baselineDatabase = dir.filePath(QStringLiteral("PLAIN.FDB"));
    bool ok = true;
    std::printf("import of %d articles (%d pairs):\n", n, pairs);
    const struct {
        const QString& file;
        const char* what;
    } files[] = {{csv, "import a Shift_JIS CSV"}, {workbook, "import a workbook"}};
    for (const auto& f : files) {
        const std::vector<PlainRow> rows = rowsOf(f.file);
        if (static_cast<int>(rows.size()) != n) {
            std::printf("  %s: %zu rows read, %d written\n", f.what, rows.size(), n);
            return false;
        }
        qint64 stored = 0;
        const bench::Interleaved times = bench::interleave(
            pairs,
            [&] {
                freshDatabase(figureDatabase);
                bench::settleHeap();
                return bench::secondsOf([&] { stored = importFile(f.file, figureDatabase); });
            },
            [&] {
                freshDatabase(baselineDatabase);
                bench::settleHeap();
                return bench::secondsOf([&] { insertPlain(rows, baselineDatabase); });
            });
        ok = ok && stored == n;
        bench::printRatio(f.what, times.a, "plain prepared INSERT loop", times.b, "target <= 1.30x");
        std::printf("  %-34s %8.1f MiB, %lld articles stored\n", "  the file",
                    static_cast<double>(QFileInfo(f.file).size()) / 1048576.0,
                    static_cast<long long>(stored));
    }
    QFile::remove(baselineDatabase);

    // The peak memory, each file in a process of its own.
    for (const auto& f : files) {
        freshDatabase(figureDatabase);
        const test::Finished run =
            test::runProgram(QCoreApplication::applicationFilePath(),
                             {QStringLiteral("--child-import-memory"), f.file, figureDatabase},
                             {.channels = QProcess::ForwardedErrorChannel}, -1);
        const QStringList m = QString::fromUtf8(run.out).trimmed().split(QLatin1Char(' '));
        if (!run.succeeded() || m.size() != 4 || m.at(2).toInt() != n) {
            std::printf("  %s: the memory child failed\n", f.what);
            ok = false;
            continue;
        }
        const double size = static_cast<double>(QFileInfo(f.file).size());
        const double before = m.at(0).toDouble() * 1024.0;
        const double peak = m.at(1).toDouble() * 1024.0;
        const double above = (peak - before) / size;
        std::printf("  %-34s %7.1f MiB above %5.1f MiB at rest = %.2fx the file (%.1f MiB); whole process "
                    "%.2fx   target <= 2x%s\n",
                    (QByteArray(f.what) + "'s peak memory").constData(), (peak - before) / 1048576.0,
                    before / 1048576.0, above, size / 1048576.0, peak / size,
                    m.at(3) == QLatin1String("1") ? "" : " (peak not reset: includes the start)");
        bench::noteFigure(QString::fromUtf8(f.what) + QStringLiteral(": peak memory / file"), above,
                          QStringLiteral("<= 2x"));
    }
    QFile::remove(figureDatabase);
    return ok;
}
