#pragma once

#include <QString>

namespace casefolio::app {

// At start, once the main window shows: a failed or unfinished automatic backup of an earlier
// run is reported in the error box, once.
void reportLastAutomaticBackup();

// At the end, after every window is gone and the database closed: when the local database's
// newest backup is old enough, casefolio-backup --automatic backs it up in a process of its own,
// so that the program's end is not delayed. Nothing for a server database.
void startAutomaticBackup(const QString& databaseName);

} // namespace casefolio::app
