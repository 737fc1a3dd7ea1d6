/*
 * Runs the client library's shutdown on a helper thread and waits for its done flag under a mutex,
 * so the caller gets an answer within a time limit.
 */
#include "EngineShutdown.h"

#include <chrono>
#include <condition_variable>
#include <ibase.h>
#include <memory>
#include <mutex>
#include <thread>

namespace casefolio::data {

bool shutDownClientLibrary(int timeoutMs) {
    struct State {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
    };
    // Shared with the thread, which may outlive this call when the library does not finish.
    auto state = std::make_shared<State>();
    std::thread shutdown([state] {
        fb_shutdown(0, fb_shutrsn_app_stopped);
        const std::lock_guard lock(state->mutex);
        state->done = true;
        state->finished.notify_all();
    });
    std::unique_lock lock(state->mutex);
    // The flag counts even when the thread finishes before this wait starts.
    if (!state->finished.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state->done; })) {
        // Destroying a thread that is still joinable would terminate the program.
        shutdown.detach();
        return false;
    }
    lock.unlock();
    shutdown.join();
    return true;
}

} // namespace casefolio::data
