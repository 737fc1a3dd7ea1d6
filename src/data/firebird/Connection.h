#pragma once

#include "DatabaseLocation.h"

#include <QString>
#include <QStringList>

namespace casefolio::data {

// Everything that opens a connection to one database: its name, the attach parameters, the
// dialect, which engine opens it and how the login goes. A second connection to the same
// database (a lock held beside an operation, the engine's warm-up, a backup) is made from a
// copy of the whole value, never from some of its fields, so that it cannot open the database
// another way than the first.
// The client library's configuration of every connection to a server (isc_dpb_config, and
// isc_spb_config for the service manager): no article and no password crosses the network
// unencrypted, and a server that does not encrypt is refused (isc_wirecrypt_incompatible). In
// the connection's parameters rather than only in the program's firebird.conf, so that it holds
// also when FIREBIRD names another configuration.
inline constexpr const char* kServerConnectionConfig = "WireCrypt=Required";

struct ConnectionSettings {
    QString DatabaseName;
    // "user_name=...", "password=...", "lc_ctype=UTF8", "sql_role_name=..." (the SQL role the
    // connection takes, when the settings name one) and other "name=value" lines.
    QStringList Params;
    int SQLDialect = 3;
    // A plain path is opened by the embedded engine only (never handed to a server or another
    // provider), in the lock space of its folder. Otherwise a plain path goes to the client
    // library unchanged, with the providers its configuration names.
    bool EmbeddedOnly = true;
    // Where the database's name was read (a settings file), for the words on a failed
    // connection; empty for a name given in code.
    QString NamedIn;
    // How long reaching a server and its first answer may take; 0 leaves both to the client.
    int connectTimeoutSeconds = 0;

    // A local file opened by the embedded engine only.
    static ConnectionSettings localFile(const QString& path, const QString& userName);
    // A database on a server, as the user with that password (and that SQL role, when one is
    // named), given the usual time to answer.
    static ConnectionSettings onServer(const QString& databaseName, const QString& userName,
                                       const QString& password, const QString& role = {});
    // The Params lines of a login: the user, the password, UTF-8 texts, and the SQL role when
    // one is named.
    static QStringList loginParams(const QString& userName, const QString& password, const QString& role);

    // The value of a "name=value" line of Params (the name without regard to case); empty
    // when there is none.
    QString param(const QString& name) const;
    QString userName() const { return param(QStringLiteral("user_name")); }
    QString role() const { return param(QStringLiteral("sql_role_name")); }

    bool isServer() const { return DatabaseLocation::parse(DatabaseName).server; }
    // The file the embedded engine opens for this connection; empty when the client library
    // decides (a server's database, or a plain path that is not EmbeddedOnly).
    QString embeddedFile() const { return EmbeddedOnly && !isServer() ? DatabaseName : QString(); }
};

} // namespace casefolio::data
