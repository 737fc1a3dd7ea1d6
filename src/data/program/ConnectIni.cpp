/*
 * Turns a folder's connect.ini into connection settings in two steps: reading fixes the database
 * name and the local flag, and connection() adds login and time-out from the program's settings at
 * each call, so a value made earlier keeps the older password.
 */
#include "ConnectIni.h"

#include "platform/core/IniFile.h"
#include "platform/core/Settings.h"

#include <QDir>

namespace casefolio::data {

ConfiguredDatabase readConnectIni(const QString& folder) {
    ConfiguredDatabase result;
    result.configFile = QDir(folder).filePath(QStringLiteral("connect.ini"));
    const platform::IniFile ini(result.configFile);
    const QString mode = ini.ReadString(QStringLiteral("SECTION"), QStringLiteral("Mode"), QString());
    // The comparison is case-sensitive: "LOCAL_SYS" takes the server branch, as an absent Mode
    // does.
    if (mode == QLatin1String("local_SYS")) {
        result.local = true;
        // The path stays relative if the folder is: "app" gives "app/data/DATA.FDB".
        result.name =
            QDir(folder).filePath(QStringLiteral("data")) + QLatin1Char('/') + QStringLiteral("DATA.FDB");
    } else {
        result.name = ini.ReadString(QStringLiteral("SECTION"), QStringLiteral("Server_SYS"), QString());
    }
    return result;
}

ConnectionSettings ConfiguredDatabase::connection() const {
    // local also sets EmbeddedOnly, so name and flag must come from the same reading.
    return {.DatabaseName = name,
            // The role goes with every copy of the value: each further connection takes it too.
            .Params = ConnectionSettings::loginParams(platform::Settings::databaseUserName(),
                                                      platform::Settings::password(),
                                                      platform::Settings::databaseRole()),
            .SQLDialect = 3,
            .EmbeddedOnly = local,
            .NamedIn = configFile,
            .connectTimeoutSeconds = platform::Settings::connectTimeoutSeconds()};
}

} // namespace casefolio::data
