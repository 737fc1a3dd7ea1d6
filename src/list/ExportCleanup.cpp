#include "ExportCleanup.h"

#include "platform/core/Settings.h"
#include "platform/widgets/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>
#include <vector>

namespace casefolio::list {

namespace {

bool g_declined = false;

// How many file names the question lists before it only counts the rest.
constexpr qsizetype kNamesInQuestion = 5;

// One written export as the record holds it: a line "size<TAB>msecs<TAB>absolute path".
struct WrittenExport {
    qint64 size = 0;
    qint64 modified = 0; // last change, milliseconds since the epoch (UTC)
    QString path;        // canonical

    bool unchanged(const QFileInfo& file) const {
        return file.exists() && file.size() == size && file.lastModified().toMSecsSinceEpoch() == modified;
    }
};

std::vector<WrittenExport> readRecord() {
    std::vector<WrittenExport> written;
    QFile file(writtenExportsRecord());
    if (!file.open(QIODevice::ReadOnly))
        return written;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    QString line;
    while (in.readLineInto(&line)) {
        bool sizeOk = false;
        bool timeOk = false;
        WrittenExport entry{line.section(QLatin1Char('\t'), 0, 0).toLongLong(&sizeOk),
                            line.section(QLatin1Char('\t'), 1, 1).toLongLong(&timeOk),
                            line.section(QLatin1Char('\t'), 2)};
        if (sizeOk && timeOk && !entry.path.isEmpty())
            written.push_back(std::move(entry));
    }
    return written;
}

QString recordLine(const WrittenExport& entry) {
    return QStringLiteral("%1\t%2\t%3\n").arg(entry.size).arg(entry.modified).arg(entry.path);
}

// Keeps only the entries whose files are still there as written. Another program's entry
// appended meanwhile may be lost: its workbook is then never offered, which loses nothing.
void forgetChangedAndGone(const std::vector<WrittenExport>& written) {
    QString kept;
    bool dropped = false;
    for (const WrittenExport& entry : written) {
        if (entry.unchanged(QFileInfo(entry.path)))
            kept += recordLine(entry);
        else
            dropped = true;
    }
    if (!dropped)
        return;
    QSaveFile file(writtenExportsRecord());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(kept.toUtf8());
    file.commit();
}

} // namespace

QString writtenExportsRecord() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/casefolio/written-exports");
}

void rememberWrittenExport(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return;
    const QString record = writtenExportsRecord();
    if (!QDir().mkpath(QFileInfo(record).absolutePath()))
        return;
    QFile file(record);
    // Appended in one write, so that programs exporting at the same time keep each other's lines.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    file.write(recordLine({info.size(), info.lastModified().toMSecsSinceEpoch(), info.canonicalFilePath()})
                   .toUtf8());
}

QStringList oldExports(const QString& folder, int days, const QDateTime& now) {
    QStringList old;
    if (days <= 0)
        return old;
    const QDateTime limit = now.addDays(-days);
    const std::vector<WrittenExport> written = readRecord();
    const auto writtenAsItIs = [&written](const QFileInfo& file) {
        for (const WrittenExport& entry : written)
            if (entry.path == file.canonicalFilePath() && entry.unchanged(file))
                return true;
        return false;
    };
    const QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("記事一覧_*.xlsx"), QStringLiteral(".記事一覧_*.part")},
                          QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& file : files) {
        if (file.lastModified() >= limit)
            continue;
        // A workbook is the program's only while nobody has saved over it; a ".part" file is
        // its own unfinished work, which no other program writes.
        if (file.suffix() == QLatin1String("part") || writtenAsItIs(file))
            old.append(file.absoluteFilePath());
    }
    return old;
}

int offerToRemoveOldExports(const QString& folder, const QDateTime& now) {
    if (g_declined)
        return 0;
    const int days = platform::Settings::exportRemovalAgeDays();
    const QStringList old = oldExports(folder, days, now);
    if (old.isEmpty())
        return 0;
    QStringList names;
    for (qsizetype i = 0; i < old.size() && i < kNamesInQuestion; ++i)
        names.append(QStringLiteral("・") + QFileInfo(old.at(i)).fileName());
    if (old.size() > kNamesInQuestion)
        names.append(QStringLiteral("ほか %1 個").arg(old.size() - kNamesInQuestion));
    const QString question =
        QStringLiteral("%1 に、%2 日より前に書き出したワークブックが %3 個あります。記事の内容を含むため、"
                       "不要ならごみ箱に移してください（書き出した後に変更されたものは含みません）。\n\n"
                       "%4\n\nごみ箱に移しますか？")
            .arg(QDir::toNativeSeparators(folder))
            .arg(days)
            .arg(old.size())
            .arg(names.join(QLatin1Char('\n')));
    if (platform::MessageBox::MessageDlgWarningYesNo(question) != platform::MessageBox::Answer::Yes) {
        g_declined = true;
        return 0;
    }
    QStringList kept;
    for (const QString& path : old)
        if (!QFile::moveToTrash(path))
            kept.append(QDir::toNativeSeparators(path));
    forgetChangedAndGone(readRecord());
    if (!kept.isEmpty())
        platform::MessageBox::ShowMessage(QStringLiteral("次のワークブックをごみ箱に移せませんでした。\n%1")
                                              .arg(kept.join(QLatin1Char('\n'))));
    return static_cast<int>(old.size() - kept.size());
}

void resetOldExportsQuestion() {
    g_declined = false;
}

} // namespace casefolio::list
