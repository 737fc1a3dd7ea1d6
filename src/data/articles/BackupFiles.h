#pragma once

// Between the backup's operations (Backup.cpp) and its policy (BackupPolicy.cpp: naming, rotation,
// the state file, the automatic rule, failure records): the name of a new backup file, and the
// lock that lets one backup of a database run at a time.

#include <QDateTime>
#include <QLockFile>
#include <QString>

namespace casefolio::data::backup_files {

// A name for a backup started now that no backup of the database had: the database's base name
// and the start's local time ("DATA_20261215-071000.fbk"), numbered after the highest when
// several start in one second.
QString uniqueBackupPath(const QString& databasePath, const QDateTime& started);

// The lock file of the database's backups, and taking it: false when another process is backing
// the database up now.
QString busyLockPath(const QString& databasePath);
bool lockBackups(QLockFile& busy, const QString& databasePath);

} // namespace casefolio::data::backup_files
