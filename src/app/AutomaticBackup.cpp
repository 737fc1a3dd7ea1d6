/*
 * Covers both ends of a run: the start shows a backup failure kept from earlier, the end launches
 * the backup helper without waiting for it. By then the windows are gone, so a failed launch is
 * recorded for a later start to report.
 */
#include "AutomaticBackup.h"

#include "data/articles/Backup.h"
#include "data/firebird/IBComponents.h"
#include "platform/widgets/MessageBox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace casefolio::app {

void reportLastAutomaticBackup() {
    if (const std::optional<QString> failure = data::takeBackupFailure())
        platform::MessageBox::ShowError(*failure);
}

void startAutomaticBackup(const QString& databaseName) {
    if (databaseName.isEmpty() || data::DatabaseLocation::parse(databaseName).server)
        return;
    // One absolute path serves the age check, the helper's argument and the failure record.
    const QString database = QFileInfo(databaseName).absoluteFilePath();
    if (!QFileInfo(database).isFile() ||
        !data::backupAgeDue(database, data::BackupPolicy::fromSettings(), QDateTime::currentDateTime()))
        return;
    // Installed side by side with the program (and built into the same folder).
    QString tool = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("casefolio-backup"));
    // findExecutable gives an empty string when the search path has no such program either; the
    // test before the launch catches that.
    if (!QFileInfo(tool).isExecutable())
        tool = QStandardPaths::findExecutable(QStringLiteral("casefolio-backup"));
    QProcess process;
    process.setProgram(tool);
    process.setArguments({QStringLiteral("--automatic"), database});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Only a failed launch shows here; the detached helper outlives this QProcess object.
    if (tool.isEmpty() || !process.startDetached())
        data::recordBackupFailure(
            database, QStringLiteral("バックアップ用のプログラム casefolio-backup を起動できませんでした。"));
}

} // namespace casefolio::app
