#include "EngineWarmUp.h"

#include "data/firebird/IBComponents.h"
#include "platform/core/TerminationSignals.h"

#include <QFileInfo>
#include <atomic>
#include <csignal>

namespace casefolio::data {

namespace {
// A SIGINT or SIGTERM that came while the client library had them: delivered again after. An
// atomic, not a volatile sig_atomic_t: the handler runs on whichever thread the signal hits (the
// window's, as a rule) and the warm-up thread reads it; a lock-free atomic is also safe in a
// signal handler.
std::atomic<int> g_signalDuringWarmUp{0};
static_assert(std::atomic<int>::is_always_lock_free);
extern "C" void noteSignal(int signal) {
    g_signalDuringWarmUp.store(signal);
}
} // namespace

EngineWarmUp::EngineWarmUp(const ConnectionSettings& connection) {
    // Only the program's local file is the embedded engine's: anything else is left to the
    // client library, which may ask for a password or reach a server.
    const QString file = connection.embeddedFile();
    if (file.isEmpty() || !QFileInfo::exists(file)) {
        m_finished.store(true);
        return;
    }
    m_thread = std::thread([this, connection] {
        // The client library takes over SIGINT and SIGTERM at its first attachment (they then
        // only shut the engine down); the program keeps the handling it had before.
        struct sigaction interrupt {};
        struct sigaction terminate {};
        struct sigaction note {};
        note.sa_handler = noteSignal;
        sigemptyset(&note.sa_mask);
        sigaction(SIGINT, &note, &interrupt);
        sigaction(SIGTERM, &note, &terminate);
        try {
            IBDatabase database;
            database.Connection = connection;
            database.setConnected(true);
            database.setConnected(false);
        } catch (...) {
            // The operation the user starts reports whatever is wrong with the database.
        }
        // The program's own handlers when it has them: what was in place when this thread
        // started may have been the library's, put there meanwhile by a first attach on the
        // window's thread (and since replaced by the program's again).
        if (!platform::reassertTerminationHandlers()) {
            sigaction(SIGINT, &interrupt, nullptr);
            sigaction(SIGTERM, &terminate, nullptr);
        }
        if (const int signal = g_signalDuringWarmUp.load())
            std::raise(signal);
        m_finished.store(true);
    });
}

EngineWarmUp::~EngineWarmUp() {
    wait();
}

void EngineWarmUp::wait() {
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace casefolio::data
