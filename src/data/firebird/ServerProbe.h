#pragma once

#include "DatabaseLocation.h"

#include <QString>
#include <chrono>
#include <optional>

namespace casefolio::data {

enum class ProbeResult {
    Answered, // one of the host's addresses took the connection
    Failed,   // refused, or the name did not resolve: the client library says so at once
    TimedOut, // no address answered within the time
};

// A TCP connection to the server, made and closed again at once, given up after the timeout,
// the lookup of the server's name included (a name server that does not answer). The client
// library's own connect waits for the system's retries (over two minutes) when the server's
// packets are dropped; this one decides first whether the attach can go ahead.
ProbeResult probeServer(const ServerAddress& address, std::chrono::milliseconds timeout);

} // namespace casefolio::data
