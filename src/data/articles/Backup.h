#pragma once

// Backups of a local article database, written and restored by the engine's own backup service
// (the services API of the embedded engine, as gbak uses it). They live in the folder "backups"
// beside the database, one file per backup named after the database and the local time it was
// started ("DATA_20261215-071000.fbk"). A state file there ("DATA.backup-state") remembers what
// the database held when the newest backup was taken, so that an unchanged database is not
// backed up again.
// Every file written for a backup or a restore takes the rights of the file it came from, never
// wider, whatever the umask (FileRights.h).

#include "data/firebird/Connection.h"
#include "platform/core/Settings.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace casefolio::data {

// When the program's end backs the local database up, and how many backups stay; by default
// as the settings' defaults (platform::kSettings) say.
struct BackupPolicy {
    using Setting = platform::Setting;
    bool automatic = platform::Settings::defaultSwitch(Setting::BackupAutomatic);
    int minimumAgeHours = platform::Settings::defaultNumber(Setting::BackupMinimumAgeHours);
    bool onlyWhenChanged = platform::Settings::defaultSwitch(Setting::BackupOnlyWhenChanged);
    int keep = platform::Settings::defaultNumber(Setting::BackupKeep);

    // From the settings file ([backup] automatic, minimum_age_hours, only_when_changed, keep).
    static BackupPolicy fromSettings();
};

struct BackupFile {
    QString path;
    QDateTime started;
};

// The folder "backups" beside the database file.
QString backupFolder(const QString& databasePath);

// The database's backups, newest first.
QList<BackupFile> listBackups(const QString& databasePath);

// Writes a new backup of the database now and returns its path. The file appears under its
// final name only once the backup service has finished it. Throws Error/DatabaseError.
QString backUpDatabase(const QString& databasePath, const QString& userName);

// What the backup command does on demand: a backup now (refused while another process backs the
// database up), remembered as the newest for the "changed since" rule, then all but the newest
// `keep` removed. Returns the new backup's path.
QString backUpAndRotate(const QString& databasePath, const QString& userName, int keep);

// Restores a backup into a new database file; an existing file is never overwritten.
void restoreBackup(const QString& backupPath, const QString& newDatabasePath, const QString& userName);

// Removes every backup of the database but the newest `keep` (at least one stays); returns the
// paths removed.
QStringList removeOldBackups(const QString& databasePath, int keep);

// What the articles look like for the "changed since" test: their count and the newest record
// version among them (any insert or update raises it; a delete lowers the count).
QString articlesFingerprint(const QString& databasePath, const QString& userName);

// The age half of the automatic rule, without touching the database: automatic backups are on
// and there is no backup yet, or the newest started at least minimumAgeHours before now.
bool backupAgeDue(const QString& databasePath, const BackupPolicy& policy, const QDateTime& now);

enum class AutomaticBackup { NotDue, Unchanged, Busy, Written };

// The program's end: runs in a process of its own (the backup command's --automatic). Checks the
// rule, backs up, then removes old backups. A failure is recorded for the next start of the
// program and rethrown.
AutomaticBackup runAutomaticBackup(const QString& databasePath, const BackupPolicy& policy,
                                   const QString& userName, const QDateTime& now);

// The record of a failed automatic backup, kept per user until the program's next start.
void recordBackupFailure(const QString& databasePath, const QString& message);
// The text the program shows at start for a failed or unfinished automatic backup, if any; the
// record is removed. A backup process still running is not reported.
std::optional<QString> takeBackupFailure();

// A database on a server ("host:/path/DB.FDB"), backed up by the server's own service manager
// as the connection's user (the server's administrator or the database's owner), over the
// encrypted wire. The server writes the file, as its own user, into the folder "backups" beside
// the database on the server, named and rotated as for a local file; so this runs on the server
// machine, where that folder is seen. Returns the backup's path there.
QString backUpServerDatabase(const ConnectionSettings& connection, int keep);

// Restores a backup file on the server (its path there) into the new database that the
// connection names; an existing database is never overwritten.
void restoreServerBackup(const ConnectionSettings& connection, const QString& backupFile);

} // namespace casefolio::data
