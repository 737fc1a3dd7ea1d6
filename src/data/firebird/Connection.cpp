/*
 * Builds connection values for a local file or a server and looks parameters up in them. Both
 * factories write Params as "name=value" lines and param() reads that form back, so userName() and
 * role() depend on the spelling used here.
 */
#include "Connection.h"

namespace casefolio::data {

ConnectionSettings ConnectionSettings::localFile(const QString& path, const QString& userName) {
    // Every field named: a field added to the value must be decided here too (the build's
    // missing-initializer warning says so).
    return {.DatabaseName = path,
            .Params = {QStringLiteral("user_name=") + userName, QStringLiteral("lc_ctype=UTF8")},
            .SQLDialect = 3,
            .EmbeddedOnly = true,
            .NamedIn = {},
            .connectTimeoutSeconds = 0};
}

ConnectionSettings ConnectionSettings::onServer(const QString& databaseName, const QString& userName,
                                                const QString& password, const QString& role) {
    // With EmbeddedOnly off, embeddedFile() stays empty even when databaseName is a plain path.
    return {.DatabaseName = databaseName,
            .Params = loginParams(userName, password, role),
            .SQLDialect = 3,
            .EmbeddedOnly = false,
            .NamedIn = {},
            .connectTimeoutSeconds = 10};
}

QStringList ConnectionSettings::loginParams(const QString& userName, const QString& password,
                                            const QString& role) {
    QStringList params{QStringLiteral("user_name=") + userName, QStringLiteral("password=") + password,
                       QStringLiteral("lc_ctype=UTF8")};
    if (!role.isEmpty())
        params.append(QStringLiteral("sql_role_name=") + role);
    return params;
}

QString ConnectionSettings::param(const QString& name) const {
    // The "=" belongs to the prefix, so asking for "user" does not match "user_name=x". The first
    // matching line wins, and further "=" signs stay in the value: "password=a=b" gives "a=b".
    const QString prefix = name + QLatin1Char('=');
    for (const QString& line : Params) {
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    }
    return {};
}

} // namespace casefolio::data
