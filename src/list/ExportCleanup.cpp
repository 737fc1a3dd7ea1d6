#include "ExportCleanup.h"

#include "platform/core/Settings.h"
#include "platform/widgets/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace casefolio::list {

namespace {
bool g_declined = false;
}

QStringList oldExports(const QString& folder, int days, const QDateTime& now) {
    QStringList old;
    if (days <= 0)
        return old;
    const QDateTime limit = now.addDays(-days);
    const QDir dir(folder);
    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("記事一覧_*.xlsx"), QStringLiteral(".記事一覧_*.part")},
                          QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo& file : files)
        if (file.lastModified() < limit)
            old.append(file.absoluteFilePath());
    return old;
}

int offerToRemoveOldExports(const QString& folder, const QDateTime& now) {
    if (g_declined)
        return 0;
    const int days = platform::Settings::exportRemovalAgeDays();
    const QStringList old = oldExports(folder, days, now);
    if (old.isEmpty())
        return 0;
    const QString question =
        QStringLiteral("%1 に、%2 日より前に書き出したワークブックが %3 個あります。記事の内容を含むため、"
                       "不要なら削除してください。削除しますか？")
            .arg(QDir::toNativeSeparators(folder))
            .arg(days)
            .arg(old.size());
    if (platform::MessageBox::MessageDlgWarningYesNo(question) != platform::MessageBox::Answer::Yes) {
        g_declined = true;
        return 0;
    }
    QStringList kept;
    for (const QString& path : old)
        if (!QFile::remove(path))
            kept.append(QDir::toNativeSeparators(path));
    if (!kept.isEmpty())
        platform::MessageBox::ShowMessage(
            QStringLiteral("次のワークブックを削除できませんでした。\n%1").arg(kept.join(QLatin1Char('\n'))));
    return static_cast<int>(old.size() - kept.size());
}

void resetOldExportsQuestion() {
    g_declined = false;
}

} // namespace casefolio::list
