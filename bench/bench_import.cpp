// casefolio-import-bench: how fast the import reads a large file, and with how much memory,
// against the file's size. It writes N generated articles (realistic Japanese texts, memos of a
// few hundred characters) as a Shift_JIS CSV (what Excel on a Japanese desktop saves), a UTF-8
// CSV, a workbook with shared strings (as Excel writes) and one with inline strings (as the
// list's export writes), then reads each in a process of its own, so that each peak is the
// reading's alone, and prints the time and the peak resident memory beside the file's size.
//
//   casefolio-import-bench               N = 100,000, in a temporary folder
//   casefolio-import-bench --n N         any N
//   casefolio-import-bench --keep DIR    the files in DIR: written when missing, else reused
//   casefolio-import-bench --read FILE   reads one file and prints its line (used by the above)

#include "ImportFiles.h"
#include "import/ImportFile.h"
#include "platform/core/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

using namespace casefolio;

namespace {

// Peak and current resident memory of this process, in KiB.
long statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').first().toLong();
    return 0;
}

// Reads the whole file as the import will: preview, then every row. Prints one line.
int readFile(const QString& path) {
    const long before = statusKiB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    try {
        const import::ImportFile file(path);
        const import::Preview preview = import::readPreview(file, {}, 20);
        const qint64 previewMs = timer.elapsed();
        import::ArticleReader reader(file, preview.settings, preview.mapping, import::LengthPolicy::Refuse);
        import::ImportedRow row;
        qint64 characters = 0;
        while (reader.next(row))
            characters += row.article.MEMO.size();
        const qint64 ms = timer.elapsed();
        // The processor time too: on a busy machine it moves less than the time that passed.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
        const double size = static_cast<double>(QFileInfo(path).size());
        const long peak = statusKiB("VmHWM:");
        std::printf("%-22s %8.1f MB %7d rows (%d listed) %7lld ms, processor %7.0f ms (preview %lld ms)"
                    "  peak RSS %7.1f MB = %.2fx file (%.1f MB before reading)\n",
                    qPrintable(QFileInfo(path).fileName()), size / 1048576.0, reader.counts().articles,
                    reader.counts().listed, static_cast<long long>(ms), cpuMs,
                    static_cast<long long>(previewMs), static_cast<double>(peak) / 1024.0,
                    static_cast<double>(peak) * 1024.0 / size, static_cast<double>(before) / 1024.0);
        return characters > 0 ? 0 : 1;
    } catch (const Error& e) {
        std::printf("%s: %s\n", qPrintable(path), e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--read"))
        return readFile(args[1]);
    int count = 100000;
    QString folder;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--n"))
            count = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--keep"))
            folder = args[i + 1];
    }
    QTemporaryDir temporary;
    if (folder.isEmpty())
        folder = temporary.path();
    QDir().mkpath(folder);
    const QStringList files = {
        folder + QStringLiteral("/articles-sjis.csv"), folder + QStringLiteral("/articles-utf8.csv"),
        folder + QStringLiteral("/articles-shared.xlsx"), folder + QStringLiteral("/articles-inline.xlsx")};
    QElapsedTimer timer;
    timer.start();
    if (!QFileInfo::exists(files[0]))
        bench::writeImportCsv(files[0], count, true);
    if (!QFileInfo::exists(files[1]))
        bench::writeImportCsv(files[1], count, false);
    if (!QFileInfo::exists(files[2]))
        bench::writeImportWorkbook(files[2], count, false);
    if (!QFileInfo::exists(files[3]))
        bench::writeImportWorkbook(files[3], count, true);
    std::printf("files of %d articles ready in %lld ms\n", count, static_cast<long long>(timer.elapsed()));
    int failures = 0;
    for (const QString& file : files) {
        QProcess reader;
        reader.setProcessChannelMode(QProcess::ForwardedChannels);
        reader.start(app.applicationFilePath(), {QStringLiteral("--read"), file});
        reader.waitForFinished(-1);
        failures += reader.exitCode() != 0 ? 1 : 0;
    }
    return failures;
}
