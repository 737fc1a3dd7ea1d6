#pragma once

#include "data/firebird/Connection.h"

#include <QString>

namespace casefolio::data {

// The database that connect.ini in a folder names, by the program's one rule: Mode exactly
// "local_SYS" in section [SECTION] is the local file data/DATA.FDB below the folder; anything
// else is the Server_SYS value of that section (empty when there is none, or no file).
struct ConfiguredDatabase {
    bool local = false;
    QString name;
    QString configFile; // the connect.ini looked for

    // The program's connection to it: the user name of the settings, the password of the run
    // (empty until entered), UTF-8 texts, and the connect time-out of the settings.
    ConnectionSettings connection() const;
};
ConfiguredDatabase readConnectIni(const QString& folder);

} // namespace casefolio::data
