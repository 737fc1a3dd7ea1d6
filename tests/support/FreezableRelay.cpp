/*
 * Carries bytes between accepted loopback connections and the server on one background thread,
 * which sleeps in poll and moves data in non-blocking reads and sends. The constructor opens the
 * wake pipe and listener before starting that thread, and the destructor stops and joins it before
 * closing them. Callers change the frozen and stopping flags under one mutex, then write to the
 * wake pipe so that the sleeping thread looks at them again. The same mutex is held for the whole
 * of each forwarding round.
 */
#include "FreezableRelay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace casefolio::test {

namespace {

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The port is given in host byte order; 0 lets the kernel pick a free one at bind.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The bytes read from one side and not yet written to the other.
struct Direction {
    int from = -1;
    int to = -1;
    std::vector<char> pending;
    size_t written = 0;
    bool ended = false; // `from` said end of data; `to` was shut for writing once pending went

    // A new block is read only once the last has gone out whole, so a slow receiver holds back its
    // sender and each direction buffers at most 64 KiB.
    bool wantsRead() const { return !ended && written == pending.size(); }
    bool wantsWrite() const { return written < pending.size(); }
    bool done() const { return ended && !wantsWrite(); }
};

} // namespace

// One relayed connection: the program's side and the server's.
struct FreezableRelay::Pipe {
    // The pipe owns both sockets and closes them when destroyed, so it must not be copied: a copy
    // would close the same descriptors twice.
    int client = -1;
    int server = -1;
    Direction up;   // program to server
    Direction down; // server to program
    bool broken = false;

    ~Pipe() {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
};

FreezableRelay::FreezableRelay(std::uint16_t serverPort) : m_serverPort(serverPort) {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return;
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // getsockname overwrites the requested port 0 with the one the kernel chose, which m_port then
    // keeps.
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener);
        return;
    }
    setNonBlocking(listener);
    m_port = ntohs(address.sin_port);
    // Set only once listening has succeeded, so isListening() stays false after any earlier
    // return, and before the thread starts, because serve() reads it without the lock.
    m_listener = listener;
    m_thread = std::thread([this] { serve(); });
}

FreezableRelay::~FreezableRelay() {
    {
        const std::lock_guard<std::mutex> lock(m_guard);
        m_stopping = true;
    }
    // The thread may be asleep in a poll without timeout, so join would wait forever without this.
    // The descriptors are closed only after the join, while serve() can no longer use them.
    wake();
    if (m_thread.joinable())
        m_thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
    if (m_wakeRead >= 0)
        ::close(m_wakeRead);
    if (m_wakeWrite >= 0)
        ::close(m_wakeWrite);
}

QString FreezableRelay::databaseName(const QString& serverPath) const {
    return QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(serverPath);
}

void FreezableRelay::freeze() {
    {
        const std::lock_guard<std::mutex> lock(m_guard);
        m_frozen = true;
    }
    wake();
}

void FreezableRelay::thaw() {
    {
        const std::lock_guard<std::mutex> lock(m_guard);
        m_frozen = false;
    }
    wake();
}

bool FreezableRelay::frozen() const {
    const std::lock_guard<std::mutex> lock(m_guard);
    return m_frozen;
}

void FreezableRelay::wake() {
    if (m_wakeWrite >= 0) {
        const char byte = 1;
        // A failed write on a full pipe does no harm: the unread bytes already there wake the
        // thread.
        [[maybe_unused]] const ssize_t ignored = ::write(m_wakeWrite, &byte, 1);
    }
}

void FreezableRelay::serve() {
    // A list builds each Pipe in place and never moves it, which keeps the descriptors under one
    // owner. Returning from serve() destroys the list and so closes every relayed socket.
    std::list<Pipe> pipes;
    for (;;) {
        bool frozen = false;
        {
            const std::lock_guard<std::mutex> lock(m_guard);
            if (m_stopping)
                return;
            frozen = m_frozen;
        }
        // What to wait for: the wake pipe, new connections, and (thawed) the relayed sockets.
        std::vector<pollfd> watched{{m_wakeRead, POLLIN, 0}, {m_listener, POLLIN, 0}};
        // Left out while frozen, since a socket with waiting data would make poll return at once,
        // over and over.
        if (!frozen) {
            for (Pipe& pipe : pipes) {
                for (Direction* d : {&pipe.up, &pipe.down}) {
                    if (d->wantsRead())
                        watched.push_back({d->from, POLLIN, 0});
                    if (d->wantsWrite())
                        watched.push_back({d->to, POLLOUT, 0});
                }
            }
        }
        if (::poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            return;
        if (watched[0].revents) {
            char drained[64];
            // Emptied completely, otherwise the next poll would return immediately for the same
            // wake-up.
            while (::read(m_wakeRead, drained, sizeof drained) > 0) {
            }
        }

        // The flags are read again under the lock because freeze() or the destructor may have run
        // during poll.
        const std::lock_guard<std::mutex> lock(m_guard);
        if (m_stopping)
            return;
        // New connections are taken even while frozen, as the kernel would take them anyway; each
        // gets its own connection to the server, through which nothing passes while frozen.
        if (watched[1].revents) {
            // Takes every waiting connection until accept4 fails; the listener is non-blocking, so
            // an empty queue ends the loop.
            for (;;) {
                const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (client < 0)
                    break;
                const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in address = loopback(m_serverPort);
                if (server < 0 ||
                    ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                    ::close(client);
                    if (server >= 0)
                        ::close(server);
                    continue;
                }
                // Done after connect, so that connect itself waits and reports its final result.
                setNonBlocking(server);
                Pipe& pipe = pipes.emplace_back();
                pipe.client = client;
                pipe.server = server;
                pipe.up.from = client;
                pipe.up.to = server;
                pipe.down.from = server;
                pipe.down.to = client;
                m_connectionsTaken.fetch_add(1);
            }
        }
        // Bytes already read but not yet sent stay in pending and go out after the thaw.
        if (m_frozen)
            continue;
        for (Pipe& pipe : pipes) {
            for (Direction* d : {&pipe.up, &pipe.down}) {
                if (pipe.broken)
                    break;
                // Tried without looking at revents: a socket with nothing to read just gives
                // EAGAIN, which leaves the pipe intact.
                if (d->wantsRead()) {
                    d->pending.resize(64 * 1024);
                    const ssize_t got = ::read(d->from, d->pending.data(), d->pending.size());
                    if (got > 0) {
                        d->pending.resize(static_cast<size_t>(got));
                        d->written = 0;
                    } else {
                        d->pending.clear();
                        d->written = 0;
                        // End of data closes only this direction; the other keeps flowing until
                        // its own side ends.
                        if (got == 0) {
                            d->ended = true;
                            ::shutdown(d->to, SHUT_WR);
                        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                            pipe.broken = true;
                        }
                    }
                }
                if (d->wantsWrite()) {
                    // A send may be partial: of 65536 bytes with 40000 taken, 25536 remain and
                    // wantsRead() stays false until they are gone. MSG_NOSIGNAL turns a closed
                    // peer into an error here instead of a SIGPIPE that would end the process.
                    const ssize_t put = ::send(d->to, d->pending.data() + d->written,
                                               d->pending.size() - d->written, MSG_NOSIGNAL);
                    if (put > 0)
                        d->written += static_cast<size_t>(put);
                    else if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                        pipe.broken = true;
                    if (!d->wantsWrite() && d->ended)
                        ::shutdown(d->to, SHUT_WR);
                }
            }
        }
        pipes.remove_if([](const Pipe& pipe) { return pipe.broken || (pipe.up.done() && pipe.down.done()); });
    }
}

} // namespace casefolio::test
