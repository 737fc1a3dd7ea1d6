#pragma once

#include <QString>
#include <optional>

namespace casefolio::data {

// Where the client library sends a server database's connection: the host and the TCP port or
// service, as it reads them from the database name.
struct ServerAddress {
    QString host;
    QString service = QStringLiteral("3050"); // a port number or a service name
    int family = 0;                           // AF_UNSPEC, or AF_INET / AF_INET6 for inet4:// / inet6://
};

// A database name read the way the client library reads it: the one reading of names in the
// program, so that a name is a server's for every part of it or for none.
//   "/path", "data/DATA.FDB", "C:/db/A.FDB"            a file opened on this machine
//   "host:/path", "host/3051:/path", "host/gds_db:alias"  a server, over TCP
//   "[::1]:/path", "[::1]/3051:/path"                  a server by IPv6 address, over TCP
//   "inet://host[:port]/path", "inet4://", "inet6://"   a server, over TCP
//   "xnet://...", "wnet://...", any other "scheme://"   a server the client reaches otherwise
struct DatabaseLocation {
    bool server = false;
    std::optional<ServerAddress> tcp; // set for the TCP forms
    QString serverShown;              // the server as the name writes it ("host/3051"), or the name
    // A server's database as the server names it ("/path/DB.FDB" of "host:/path/DB.FDB"), and
    // the name before it ("host:"), to which "service_mgr" names the server's service manager.
    QString pathOnServer;
    QString serverPrefix;

    static DatabaseLocation parse(const QString& name);
};

} // namespace casefolio::data
