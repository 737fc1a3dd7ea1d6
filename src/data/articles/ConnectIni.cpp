/*
 * Finds out from a folder's connect.ini which database to use, and turns that into the settings a
 * connection is opened with. The first step fixes only the place of the database and whether it is
 * local; user, password, role and time-out are asked of Settings at each call of connection().
 */
#include "ConnectIni.h"

#include "platform/core/IniFile.h"
#include "platform/core/Settings.h"

#include <QDir>

namespace casefolio::data {

// With "local_SYS", spelled exactly so, folder "/opt/app" gives "/opt/app/data/DATA.FDB". Any
// other Mode, a missing one included, takes Server_SYS as written, or an empty name when it is
// absent.
ConfiguredDatabase readConnectIni(const QString& folder) {
    ConfiguredDatabase result;
    result.configFile = QDir(folder).filePath(QStringLiteral("connect.ini"));
    const platform::IniFile ini(result.configFile);
    const QString mode = ini.ReadString(QStringLiteral("SECTION"), QStringLiteral("Mode"), QString());
    if (mode == QLatin1String("local_SYS")) {
        result.local = true;
        result.name =
            QDir(folder).filePath(QStringLiteral("data")) + QLatin1Char('/') + QStringLiteral("DATA.FDB");
    } else {
        result.name = ini.ReadString(QStringLiteral("SECTION"), QStringLiteral("Server_SYS"), QString());
    }
    return result;
}

ConnectionSettings ConfiguredDatabase::connection() const {
    QStringList params{QStringLiteral("user_name=") + platform::Settings::databaseUserName(),
                       QStringLiteral("password=") + platform::Settings::password(),
                       QStringLiteral("lc_ctype=UTF8")};
    // The role goes with every copy of the value: each further connection takes it too.
    const QString role = platform::Settings::databaseRole();
    // Without a role the parameter is left out altogether, not sent empty.
    if (!role.isEmpty())
        params.append(QStringLiteral("sql_role_name=") + role);
    return {.DatabaseName = name,
            .Params = params,
            .SQLDialect = 3,
            .LoginPrompt = false,
            .LocalFile = local,
            .ConfigFile = configFile,
            .connectTimeoutSeconds = platform::Settings::connectTimeoutSeconds()};
}

} // namespace casefolio::data
