#include "DatabaseLocation.h"

#include <QRegularExpression>
#include <sys/socket.h>

namespace casefolio::data {

namespace {

// "host", "host/port" or "[v6]/port" before the database path's colon.
std::optional<ServerAddress> hostAndService(const QString& text, QChar portSeparator, int family) {
    ServerAddress address;
    address.family = family;
    QString rest = text;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        address.host = rest.mid(1, close - 1);
        rest = rest.mid(close + 1);
        if (!rest.isEmpty() && rest.front() != portSeparator)
            return std::nullopt;
        if (!rest.isEmpty())
            address.service = rest.mid(1);
    } else {
        const qsizetype separator = rest.indexOf(portSeparator);
        address.host = separator >= 0 ? rest.left(separator) : rest;
        if (separator >= 0)
            address.service = rest.mid(separator + 1);
    }
    // Catches a separator with nothing after it as well: "host:" in a URL has just overwritten the
    // default with an empty text.
    if (address.service.isEmpty())
        address.service = QStringLiteral("3050");
    if (address.host.isEmpty())
        address.host = QStringLiteral("localhost");
    return address;
}

} // namespace

DatabaseLocation DatabaseLocation::parse(const QString& name) {
    DatabaseLocation result;
    static const QRegularExpression urlForm(QStringLiteral("^([A-Za-z0-9]+)://([^/]*)"));
    const QRegularExpressionMatch url = urlForm.match(name);
    if (url.hasMatch()) {
        result.server = true;
        const QString scheme = url.captured(1).toLower();
        const QString authority = url.captured(2);
        if (scheme == QLatin1String("inet") || scheme == QLatin1String("inet4") ||
            scheme == QLatin1String("inet6")) {
            const int family = scheme == QLatin1String("inet4")   ? AF_INET
                               : scheme == QLatin1String("inet6") ? AF_INET6
                                                                  : 0;
            result.tcp = hostAndService(authority, QLatin1Char(':'), family);
        }
        result.serverShown = authority.isEmpty() ? name : authority;
        result.serverPrefix = url.captured(0) + QLatin1Char('/');
        result.pathOnServer = name.mid(result.serverPrefix.size());
        return result;
    }
    // The classic form: the host (with its port after "/") ends at the first colon outside
    // brackets; a single letter before it is a drive, and a path before it is no host.
    static const QRegularExpression classicForm(
        QStringLiteral("^(\\[[^\\]/\\\\]*\\](/[^/\\\\:]+)?|[^/\\\\:\\[]{2,}(/[^/\\\\:]+)?):"));
    const QRegularExpressionMatch classic = classicForm.match(name);
    if (!classic.hasMatch())
        return result;
    // For "host/3051:/db/A.FDB" the first capture is "host/3051", giving host "host" and service
    // "3051"; the prefix keeps the colon, and the path is "/db/A.FDB".
    result.tcp = hostAndService(classic.captured(1), QLatin1Char('/'), 0);
    result.server = true;
    result.serverShown = classic.captured(1);
    result.serverPrefix = classic.captured(0);
    result.pathOnServer = name.mid(classic.capturedEnd(0));
    return result;
}

} // namespace casefolio::data
