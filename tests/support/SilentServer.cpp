/*
 * Holds a server statement or commit at a chosen point and bounds every wait around it.
 * installServerGates puts triggers into the database that block on one row of TEST_GATE; a
 * ServerGate locks that row from a connection of its own, the test arms a sequence, and eventually
 * watches for the effect. A Rescue runs beside the test on its own thread and may release the gate
 * from there, which is why ServerGate guards its connection with a mutex.
 */
#include "SilentServer.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QTest>

namespace casefolio::test {

bool eventually(const std::function<bool()>& condition, int withinMs) {
    QElapsedTimer waited;
    waited.start();
    while (!condition()) {
        // The time is looked at after the condition has failed, so a condition that holds from the
        // start succeeds even with withinMs 0.
        if (waited.elapsed() > withinMs)
            return false;
        QTest::qWait(50);
    }
    return true;
}

void installServerGates(const QString& database) {
    // Each execute commits by itself, so the table, its row and the sequences exist before the
    // triggers that name them are compiled.
    execute(database, QStringLiteral("CREATE TABLE TEST_GATE (N INTEGER)"));
    execute(database, QStringLiteral("INSERT INTO TEST_GATE VALUES (0)"));
    execute(database, QStringLiteral("CREATE SEQUENCE TEST_ARMED"));
    execute(database, QStringLiteral("CREATE SEQUENCE TEST_ARMED_INSERT"));
    execute(database, QStringLiteral("CREATE SEQUENCE TEST_INSIDE"));
    // The mark lives in the transaction's own context and goes with it, so the commit trigger
    // below lets transactions without such a write pass.
    execute(database, QStringLiteral("CREATE TRIGGER TEST_MARK_WRITE FOR LIST_TOROKU AFTER INSERT OR "
                                     "DELETE POSITION 30 AS DECLARE s INTEGER; BEGIN "
                                     "s = RDB$SET_CONTEXT('USER_TRANSACTION', 'TEST_WROTE', '1'); END"));
    // GEN_ID with 0 reads the sequence without moving it. Sequences stand outside transactions:
    // armed at 1, the first INSERT takes it to 0 and the next one passes, and TEST_INSIDE is seen
    // by others while this one still waits. Hence both are moved before the UPDATE that blocks.
    execute(database, QStringLiteral("CREATE TRIGGER TEST_HOLD_INSERT FOR LIST_TOROKU BEFORE INSERT "
                                     "POSITION 40 AS DECLARE n BIGINT; BEGIN "
                                     "IF (GEN_ID(TEST_ARMED_INSERT, 0) > 0) THEN BEGIN "
                                     "n = GEN_ID(TEST_ARMED_INSERT, -1); n = GEN_ID(TEST_INSIDE, 1); "
                                     "UPDATE TEST_GATE SET N = N + 1; END END"));
    execute(database, QStringLiteral("CREATE TRIGGER TEST_HOLD_COMMIT ON TRANSACTION COMMIT AS "
                                     "DECLARE n BIGINT; BEGIN "
                                     "IF (RDB$GET_CONTEXT('USER_TRANSACTION', 'TEST_WROTE') = '1' "
                                     "AND GEN_ID(TEST_ARMED, 0) > 0) THEN BEGIN "
                                     "n = GEN_ID(TEST_ARMED, -1); n = GEN_ID(TEST_INSIDE, 1); "
                                     "UPDATE TEST_GATE SET N = N + 1; END END"));
}

ServerGate::ServerGate() = default;
ServerGate::~ServerGate() {
    release();
}

void ServerGate::hold(const QString& database, const QString& lockingStatement) {
    const std::lock_guard<std::mutex> lock(m_guard);
    // The connection is kept in m_side with its transaction open, and that is what holds the lock.
    // With nowait, a row locked by someone else makes hold fail instead of hanging.
    m_side = std::make_unique<SideConnection>(database, QStringList{QStringLiteral("read_committed"),
                                                                    QStringLiteral("rec_version"),
                                                                    QStringLiteral("nowait")});
    m_side->run(lockingStatement);
}

void ServerGate::release() {
    const std::lock_guard<std::mutex> lock(m_guard);
    if (!m_side)
        return;
    // An ordinary close would commit the raised N, and the waiting UPDATE would meet a changed
    // row. With no connection held, release does nothing, so the destructor may follow an explicit
    // call.
    m_side->database.AbandonConnection();
    m_side.reset();
}

Rescue::Rescue(std::function<void()> rescue)
    : m_thread([this, rescue = std::move(rescue)] {
          std::unique_lock<std::mutex> lock(m_guard);
          // Three times 35,500 ms, so 106.5 seconds. The condition on m_done covers stray wake-ups
          // and a destructor that ran before this thread began to wait. m_thread is the last
          // member, so the mutex, the condition and the flag exist before the thread uses them.
          if (!m_changed.wait_for(lock, std::chrono::milliseconds(3 * kNotHungMs), [this] { return m_done; }))
              rescue();
      }) {}

Rescue::~Rescue() {
    {
        const std::lock_guard<std::mutex> lock(m_guard);
        m_done = true;
    }
    m_changed.notify_all();
    // The thread uses this object's members, so it has to end before they do; a rescue already
    // running is waited for.
    m_thread.join();
}

} // namespace casefolio::test
