#pragma once

#include "platform/core/Error.h"
#include "platform/core/OperationWatch.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace casefolio::data {

// How long the window waits for an operation, and what it does when the engine goes quiet.
struct WaitRules {
    // Asks the engine to stop the operation (called on a thread of its own: over a silent
    // network the request itself may never get through).
    std::function<void()> cancel;
    // Whether the engine is still there when it has not answered for answerTimeoutMs: called on a
    // thread of its own, bounded by its own time (a fresh connection to the same server). Empty
    // for a local file, whose engine runs in this process and is never silent.
    std::function<bool()> stillThere;
    qint64 answerTimeoutMs = 15000;
    // How long a cancelled operation may take to end before the window gives it up.
    qint64 cancelGraceMs = 1500;
};

// Why a wait ended without the operation.
enum class WaitOutcome {
    Finished,         // the operation ended, by itself or on the person's キャンセル
    ServerSilent,     // the server stopped answering and did not answer a fresh connection
    CancelUnanswered, // キャンセル was pressed, and the engine did not stop within the grace
    ProgramEnding,    // the program closes (its window, SIGTERM) while the operation runs
};

// Thrown by DataWorker::run when the window gave the operation up: it may still run, or be
// stuck in a call that never returns, on the thread left behind.
class OperationAbandoned : public Error {
  public:
    OperationAbandoned(WaitOutcome why, QString message) : Error(std::move(message)), m_why(why) {}
    WaitOutcome why() const { return m_why; }

  private:
    WaitOutcome m_why;
};

// Thrown by DataWorker::run when the window stopped an operation the person did not stop (a
// server gone silent) and the operation then ended, with the error it ended with.
class OperationStopped : public Error {
  public:
    OperationStopped(WaitOutcome why, std::exception_ptr error)
        : Error(QStringLiteral("the operation was stopped")), m_why(why), m_error(std::move(error)) {}
    WaitOutcome why() const { return m_why; }
    std::exception_ptr error() const { return m_error; }

  private:
    WaitOutcome m_why;
    std::exception_ptr m_error;
};

// The one thread on which the program's database operations run, one at a time, and the
// window's way of waiting for one: a local event loop on the window's thread, so that windows
// repaint, キャンセル is taken and the program can close, whatever the database does. An
// operation whose engine stops answering is given up: the window goes on at once, and the
// thread stays behind with it (a call into a silent network may not return for hours).
class DataWorker {
  public:
    DataWorker();
    // Ends the thread once its queue is done; a thread left behind ends by itself.
    ~DataWorker();
    DataWorker(const DataWorker&) = delete;
    DataWorker& operator=(const DataWorker&) = delete;

    // Runs work on the worker's thread and waits for it on this one (see above), calling the
    // watch about every 25 ms. Returns when work ended, throwing what it threw (Cancelled when it
    // failed after the person's キャンセル, OperationStopped after the window's own request to
    // stop); throws OperationAbandoned when the window gave it up, after which this worker
    // runs nothing more (leftBehind()).
    void run(std::function<void()> work, platform::OperationWatch* watch, const WaitRules& rules);

    // Counted by the work: shown by the watch (rows read so far).
    void addSteps(size_t steps) { m_steps.fetch_add(steps, std::memory_order_relaxed); }

    // Gave an operation up: its thread carries on alone, with whatever it was given to keep.
    bool leftBehind() const { return m_leftBehind; }
    // Keeps the object alive for as long as the thread left behind runs, and lets the thread end
    // it (after `whenDone`, run on that thread once the stuck operation returns).
    void leaveBehind(std::shared_ptr<void> keep, std::function<void()> whenDone);

    // Whether a thread left behind is still in a call that has not returned: the process then
    // ends without running the client library's own clean-up under it.
    static bool anyStillStuck();
    // Counts another thread left in a call into the client library that may not return (a change
    // listener's connection to a silent server) with the workers' own, while it is there.
    static void countStuck(int delta);

  private:
    struct Job;
    struct Shared;
    void serve();
    std::shared_ptr<Shared> m_shared;
    std::atomic<size_t> m_steps{0};
    bool m_leftBehind = false;
};

} // namespace casefolio::data
