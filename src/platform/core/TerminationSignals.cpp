/*
 * Brings signals into the event loop through a pipe: the handler writes the signal number as one
 * byte, the notifier wakes the loop, and the loop drains the pipe and calls onSignal for each
 * byte. The pipe and notifier are made before the handlers are set, so a handler has a pipe to
 * write to.
 */
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace casefolio::platform {

namespace {

int g_pipe[2] = {-1, -1};
std::atomic<bool> g_installed{false};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void noteSignal(int signalNumber) {
    // write may change errno, which the interrupted code may be about to read, so it is put back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

void setHandlers() {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

} // namespace

void installTerminationHandlers(std::function<void(int)> onSignal) {
    // Non-blocking at both ends: a full pipe must not stall the handler, and the read loop has to
    // stop once the pipe is empty.
    if (g_installed.load() || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onSignal = std::move(onSignal)] {
        unsigned char byte = 0;
        while (::read(g_pipe[0], &byte, 1) == 1)
            onSignal(byte);
    });
    setHandlers();
    g_installed.store(true);
}

bool reassertTerminationHandlers() {
    if (!g_installed.load())
        return false;
    setHandlers();
    return true;
}

} // namespace casefolio::platform
