#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace casefolio::data {

// Where the client library sends a server database's connection: the host and the TCP port or
// service, as it reads them from the database name ("host:/path", "host/3051:/path",
// "host/gds_db:path", "[::1]/3051:/path", "inet://host:3051/path", "inet4://", "inet6://").
struct ServerAddress {
    QString host;
    QString service = QStringLiteral("3050"); // a port number or a service name
    int family = 0;                           // AF_UNSPEC, or AF_INET / AF_INET6 for inet4:// / inet6://
};

// The TCP address of a server database name; nothing for a local path and for the forms the
// client does not reach over TCP (xnet://, wnet://).
std::optional<ServerAddress> serverAddressOf(const QString& databaseName);

enum class ProbeResult {
    Answered, // one of the host's addresses took the connection
    Failed,   // refused, or the name did not resolve: the client library says so at once
    TimedOut, // no address answered within the time
};

// A TCP connection to the server, made and closed again at once, given up after the timeout.
// The client library's own connect waits for the system's retries (over two minutes) when the
// server's packets are dropped; this one decides first whether the attach can go ahead.
ProbeResult probeServer(const ServerAddress& address, std::chrono::milliseconds timeout);

} // namespace casefolio::data
