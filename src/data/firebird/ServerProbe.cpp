#include "ServerProbe.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace casefolio::data {

namespace {

// Waits for one non-blocking connect until the deadline.
ProbeResult awaitConnect(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Rounded up: poll's milliseconds must not end the wait before the deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return ProbeResult::TimedOut;
        pollfd waiting{fd, POLLOUT, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            return ProbeResult::Failed;
        if (ready <= 0)
            continue; // interrupted, or the time is up: looked at again above
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0
                   ? ProbeResult::Answered
                   : ProbeResult::Failed;
    }
}

} // namespace

ProbeResult probeServer(const ServerAddress& address, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = address.family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    QByteArray service = address.service.toUtf8();
    // The client's own fallback for its standard service name where /etc/services lacks it.
    if (service == "gds_db" && ::getservbyname("gds_db", "tcp") == nullptr)
        service = "3050";
    if (::getaddrinfo(address.host.toUtf8().constData(), service.constData(), &hints, &found) != 0 || !found)
        return ProbeResult::Failed;
    ProbeResult result = ProbeResult::Failed;
    for (const addrinfo* a = found; a && result != ProbeResult::Answered; a = a->ai_next) {
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            result = ProbeResult::Answered;
        else if (errno == EINPROGRESS) {
            const ProbeResult attempt = awaitConnect(fd, deadline);
            if (attempt != ProbeResult::Failed)
                result = attempt; // a refusal of one address leaves the others to try
        }
        ::close(fd);
        if (result == ProbeResult::TimedOut)
            break;
    }
    ::freeaddrinfo(found);
    return result;
}

} // namespace casefolio::data
