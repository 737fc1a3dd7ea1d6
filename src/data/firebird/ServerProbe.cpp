#include "ServerProbe.h"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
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

// A name lookup that may take as long as the resolver likes (a name server that does not
// answer): run on a thread of its own, which the caller leaves behind when the time is up; it
// frees what it found once it ends.
struct Lookup {
    std::mutex guard;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    addrinfo* found = nullptr;
    int status = EAI_FAIL;

    ~Lookup() {
        if (found)
            ::freeaddrinfo(found);
    }
};

// The addresses of the host, or nullptr when it has none or the time ran out first (timedOut).
std::shared_ptr<Lookup> lookUp(const ServerAddress& address, std::chrono::steady_clock::time_point deadline,
                               bool& timedOut) {
    auto lookup = std::make_shared<Lookup>();
    QByteArray host = address.host.toUtf8();
    QByteArray service = address.service.toUtf8();
    // The client's own fallback for its standard service name where /etc/services lacks it.
    if (service == "gds_db" && ::getservbyname("gds_db", "tcp") == nullptr)
        service = "3050";
    std::thread([lookup, host, service, family = address.family] {
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* found = nullptr;
        const int status = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
        const std::lock_guard<std::mutex> lock(lookup->guard);
        lookup->found = found;
        lookup->status = status;
        lookup->done = true;
        lookup->finished.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(lookup->guard);
    timedOut = !lookup->finished.wait_until(lock, deadline, [&] { return lookup->done; });
    if (timedOut || lookup->status != 0 || !lookup->found)
        return nullptr;
    return lookup;
}

} // namespace

ProbeResult probeServer(const ServerAddress& address, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    const std::shared_ptr<Lookup> lookup = lookUp(address, deadline, timedOut);
    if (timedOut)
        return ProbeResult::TimedOut;
    if (!lookup)
        return ProbeResult::Failed;
    const addrinfo* found = lookup->found;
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
    return result;
}

} // namespace casefolio::data
