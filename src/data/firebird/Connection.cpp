#include "Connection.h"

namespace casefolio::data {

ConnectionSettings ConnectionSettings::localFile(const QString& path, const QString& userName) {
    ConnectionSettings settings;
    settings.DatabaseName = path;
    settings.Params = {QStringLiteral("user_name=") + userName, QStringLiteral("lc_ctype=UTF8")};
    settings.LocalFile = true;
    return settings;
}

QString ConnectionSettings::param(const QString& name) const {
    const QString prefix = name + QLatin1Char('=');
    for (const QString& line : Params) {
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    }
    return {};
}

} // namespace casefolio::data
