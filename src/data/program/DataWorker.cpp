#include "DataWorker.h"

#include "data/firebird/FbHandles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

namespace casefolio::data {

namespace {
// Threads left behind that are still in a call that has not returned.
std::atomic<int> g_stuck{0};
// Between two looks at the operation while the window waits.
constexpr int kPollEveryMs = 25;
} // namespace

// One operation, shared by the window's thread and the worker's.
struct DataWorker::Job {
    std::function<void()> work;
    std::exception_ptr error;
    bool done = false; // under Shared::guard
    // Steady milliseconds (fb::engineAnswerClockMs) of the engine's last answer.
    std::atomic<qint64> lastAnswer{0};
    // The window's event loop, while it waits (under Shared::guard): the worker wakes it.
    QEventLoop* waiting = nullptr;
};

struct DataWorker::Shared {
    std::mutex guard;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Job>> queue;
    bool stopping = false;
    bool leftBehind = false;
    std::atomic<size_t> steps{0};
    // What the thread keeps alive once left behind, and runs when its operation returns.
    std::shared_ptr<void> keep;
    std::function<void()> whenDone;
};

DataWorker::DataWorker() : m_shared(std::make_shared<Shared>()) {
    std::thread([shared = m_shared] {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(shared->guard);
                shared->changed.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
                if (shared->queue.empty())
                    break;
                job = std::move(shared->queue.front());
                shared->queue.pop_front();
            }
            fb::noteEngineAnswersIn(&job->lastAnswer);
            try {
                job->work();
            } catch (...) {
                job->error = std::current_exception();
            }
            fb::noteEngineAnswersIn(nullptr);
            // What the work captured goes here, on this thread, before the window hears of it.
            job->work = nullptr;
            std::lock_guard<std::mutex> lock(shared->guard);
            job->done = true;
            shared->changed.notify_all();
            if (job->waiting)
                QMetaObject::invokeMethod(job->waiting, "quit", Qt::QueuedConnection);
            // Let go under the lock: a window still waiting then holds the last reference, and the
            // error it rethrows is freed on its thread. (Freed here, after the window had read it,
            // the exception's own reference count, in the uninstrumented C++ library, was the only
            // order between the two: the thread sanitizer reported a race.)
            job.reset();
            if (shared->leftBehind)
                break;
        }
        // Left behind: the stuck operation has returned at last; the rest is let go here.
        std::function<void()> whenDone;
        std::shared_ptr<void> keep;
        bool leftBehind = false;
        {
            std::lock_guard<std::mutex> lock(shared->guard);
            leftBehind = shared->leftBehind;
            whenDone = std::move(shared->whenDone);
            keep = std::move(shared->keep);
        }
        if (whenDone)
            whenDone();
        keep.reset();
        if (leftBehind)
            g_stuck.fetch_sub(1);
    }).detach();
}

DataWorker::~DataWorker() {
    std::lock_guard<std::mutex> lock(m_shared->guard);
    m_shared->stopping = true;
    m_shared->changed.notify_all();
}

void DataWorker::leaveBehind(std::shared_ptr<void> keep, std::function<void()> whenDone) {
    std::lock_guard<std::mutex> lock(m_shared->guard);
    if (!m_shared->leftBehind) {
        m_shared->leftBehind = true;
        g_stuck.fetch_add(1);
    }
    m_leftBehind = true;
    m_shared->keep = std::move(keep);
    m_shared->whenDone = std::move(whenDone);
    m_shared->changed.notify_all();
}

bool DataWorker::anyStillStuck() {
    return g_stuck.load() > 0;
}

void DataWorker::countStuck(int delta) {
    g_stuck.fetch_add(delta);
}

void DataWorker::run(std::function<void()> work, platform::OperationWatch* watch, const WaitRules& rules) {
    if (m_leftBehind)
        throw std::logic_error("an operation handed to a worker that was left behind");
    auto job = std::make_shared<Job>();
    job->work = std::move(work);
    job->lastAnswer = fb::engineAnswerClockMs();
    m_shared->steps = 0;

    QEventLoop loop;
    {
        std::lock_guard<std::mutex> lock(m_shared->guard);
        job->waiting = &loop;
        m_shared->queue.push_back(job);
        m_shared->changed.notify_all();
    }
    const auto isDone = [&] {
        std::lock_guard<std::mutex> lock(m_shared->guard);
        return job->done;
    };

    // A question on a thread of its own, whose answer the window looks at when it comes; one
    // that takes longer than the engine's own silence did counts as no.
    struct Asked {
        std::atomic<bool> answered{false};
        std::atomic<bool> yes{false};
        QElapsedTimer since;
    };
    std::shared_ptr<Asked> stillThere;
    const auto askInTheBackground = [](const std::function<bool()>& question) {
        auto asked = std::make_shared<Asked>();
        asked->since.start();
        std::thread([asked, question] {
            bool yes = false;
            try {
                yes = question();
            } catch (...) {
            }
            asked->yes = yes;
            asked->answered = true;
        }).detach();
        return asked;
    };

    WaitOutcome outcome = WaitOutcome::Finished;
    bool cancelRequested = false;
    QElapsedTimer sinceCancel;
    const auto requestCancel = [&] {
        if (cancelRequested)
            return;
        cancelRequested = true;
        sinceCancel.start();
        if (watch)
            watch->stop();
        if (rules.cancel)
            std::thread(rules.cancel).detach();
    };

    QTimer poll;
    poll.setInterval(kPollEveryMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (isDone()) {
            loop.quit();
            return;
        }
        if (watch && watch->poll(m_shared->steps.load(std::memory_order_relaxed)))
            requestCancel();
        if (!cancelRequested && rules.stillThere) {
            const qint64 quiet = fb::engineAnswerClockMs() - job->lastAnswer.load(std::memory_order_relaxed);
            if (!stillThere && quiet > rules.answerTimeoutMs) {
                stillThere = askInTheBackground(rules.stillThere);
            } else if (stillThere &&
                       (stillThere->answered || stillThere->since.elapsed() > rules.answerTimeoutMs)) {
                if (stillThere->answered && stillThere->yes) {
                    // A server that takes a fresh connection is working on it: wait again.
                    job->lastAnswer = fb::engineAnswerClockMs();
                } else {
                    outcome = WaitOutcome::ServerSilent;
                    requestCancel();
                }
                stillThere.reset();
            }
        }
        if (cancelRequested && sinceCancel.elapsed() > rules.cancelGraceMs) {
            if (outcome == WaitOutcome::Finished)
                outcome = WaitOutcome::CancelUnanswered;
            loop.quit();
        }
    });
    poll.start();
    if (!isDone())
        loop.exec();
    poll.stop();
    {
        std::lock_guard<std::mutex> lock(m_shared->guard);
        job->waiting = nullptr;
    }

    if (!isDone() && outcome == WaitOutcome::Finished) {
        // The loop ended by itself: the program is closing. The operation is asked to stop and
        // given its grace; it must not hold the program's end up for longer.
        outcome = WaitOutcome::ProgramEnding;
        requestCancel();
    }
    if (!isDone()) {
        std::unique_lock<std::mutex> lock(m_shared->guard);
        const qint64 left = std::max<qint64>(0, rules.cancelGraceMs - sinceCancel.elapsed());
        m_shared->changed.wait_for(lock, std::chrono::milliseconds(left), [&] { return job->done; });
    }
    if (!isDone()) {
        m_leftBehind = true;
        throw OperationAbandoned(outcome, QStringLiteral("the operation was given up"));
    }
    if (!job->error)
        return; // done before a request to stop took effect
    if (cancelRequested && outcome == WaitOutcome::Finished)
        throw Cancelled(QStringLiteral("stopped by キャンセル")); // whatever the engine said on stopping
    if (cancelRequested)
        throw OperationStopped(outcome, job->error);
    std::rethrow_exception(job->error);
}

} // namespace casefolio::data
