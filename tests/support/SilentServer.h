#pragma once

// What the tests of a network gone silent share: the program's answer time-out they set, the
// bounds they wait within, a lock that holds the program's statement or commit on the server at
// a chosen point, and a rescue that ends a wait that would otherwise hang the test.

#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace casefolio::test {

struct SideConnection;

// The answer time-out (database/answer_timeout_seconds) the tests set.
inline constexpr int kAnswerTimeoutSeconds = 2;
// How long a wait may take at most before it counts as hung: the silence noticed, the fresh
// connection's time, the cancel's grace, and a wide margin for a busy machine.
inline constexpr qint64 kNotHungMs = 2 * kAnswerTimeoutSeconds * 1000 + 1500 + 30000;
// How long a test waits for anything the server or a thread left behind must do.
inline constexpr int kEventuallyMs = 90000;

// Waits until the condition holds, looking again every 50 ms and handling this thread's events
// meanwhile; false when it never did.
bool eventually(const std::function<bool()>& condition, int withinMs = kEventuallyMs);

// Makes the database's gates, driven by sequences the test moves with GEN_ID: while TEST_ARMED is
// above zero, the next commit of a transaction that wrote an article waits for the gate's lock;
// while TEST_ARMED_INSERT is, the next INSERT of an article does. Either counts itself in
// TEST_INSIDE first. The lock is the row of TEST_GATE (ServerGate::hold with kGateLock).
void installServerGates(const QString& database);
inline const QString kGateLock = QStringLiteral("UPDATE TEST_GATE SET N = N + 1");

// A lock the test's own connection holds on the server: a statement or commit that needs it
// waits until it is released.
class ServerGate {
  public:
    ServerGate();
    ~ServerGate();
    void hold(const QString& database, const QString& lockingStatement = kGateLock);
    // Rolled back: the waiting statement goes on without a conflict.
    void release();

  private:
    std::mutex m_guard;
    std::unique_ptr<SideConnection> m_side;
};

// Should a wait never end, runs the rescue (thaw the network, open the gates) after three times
// kNotHungMs, so that the test fails on the time it took instead of hanging.
class Rescue {
  public:
    explicit Rescue(std::function<void()> rescue);
    ~Rescue();
    Rescue(const Rescue&) = delete;
    Rescue& operator=(const Rescue&) = delete;

  private:
    std::mutex m_guard;
    std::condition_variable m_changed;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace casefolio::test
