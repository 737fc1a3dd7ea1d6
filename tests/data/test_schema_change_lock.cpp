// The schema change lock between the programs on one local database file: their statements run
// beside each other, a change of the key trigger alone.

#include "data/engine/SchemaChangeLock.h"
#include "platform/core/Error.h"
#include "platform/core/WaitNotice.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <thread>

using namespace casefolio;
using data::SchemaChangeLock;

namespace {

// Another program's schema change lock on a database file: a process that holds the lock's byte
// (a POSIX record lock, which the program's open-file locks respect) until it ends. Without
// waiting, it only tries, and ends at once when the byte is locked.
class OtherProgramsLock {
  public:
    enum class Wait { Yes, No };
    OtherProgramsLock(const QString& database, bool change, Wait wait = Wait::Yes) {
        m_process.start(
            QStringLiteral("python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import fcntl, sys\n"
                            "f = open(sys.argv[1], 'rb+')\n"
                            "kind = fcntl.LOCK_EX if sys.argv[2] == 'change' else fcntl.LOCK_SH\n"
                            "try:\n"
                            "    fcntl.lockf(f, kind | (fcntl.LOCK_NB if sys.argv[3] == 'try' else 0), "
                            "1, (1 << 62) - 1)\n"
                            "except OSError:\n"
                            "    print('refused', flush=True)\n"
                            "    sys.exit(0)\n"
                            "print('held', flush=True)\n"
                            "sys.stdin.read()\n"),
             database, change ? QStringLiteral("change") : QStringLiteral("read"),
             wait == Wait::Yes ? QStringLiteral("wait") : QStringLiteral("try")});
    }
    ~OtherProgramsLock() { release(); }
    // "held", or "refused" when it did not wait and the byte was locked.
    QString outcome() {
        while (!m_output.contains('\n')) {
            if (!m_process.waitForReadyRead(30000))
                return QStringLiteral("no answer");
            m_output += m_process.readAllStandardOutput();
        }
        return QString::fromLatin1(m_output).trimmed();
    }
    bool held() { return outcome() == QLatin1String("held"); }
    // The other program ends, and its lock with it.
    void release() {
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
    }

  private:
    QProcess m_process;
    QByteArray m_output;
};

// Waits until some thread of this process is seen waiting (its busy notice is on).
bool seenWaiting() {
    for (int i = 0; i < 12000; ++i) {
        if (platform::WaitNotice::depth() > 0)
            return true;
        QThread::msleep(5);
    }
    return false;
}

const QString kBusy = QStringLiteral("順番が来ませんでした");

} // namespace

class TestSchemaChangeLock : public QObject {
    Q_OBJECT
  private slots:
    // Reads beside reads, a change alone; a lock not given in time says so.
    void betweenPrograms_data() {
        QTest::addColumn<bool>("otherChanges");
        QTest::addColumn<bool>("change");
        QTest::addColumn<bool>("given");
        QTest::newRow("read beside a read") << false << false << true;
        QTest::newRow("change beside a read") << false << true << false;
        QTest::newRow("read beside a change") << true << false << false;
        QTest::newRow("change beside a change") << true << true << false;
    }
    void betweenPrograms() {
        QFETCH(bool, otherChanges);
        QFETCH(bool, change);
        QFETCH(bool, given);
        test::TempDatabase db;
        const auto kind = change ? SchemaChangeLock::Kind::Change : SchemaChangeLock::Kind::Read;
        const QString& busy = kBusy;
        {
            OtherProgramsLock other(db.path(), otherChanges);
            QVERIFY(other.held());
            QString refusal;
            QStringList waits; // the busy cursor's side
            platform::WaitNotice::setWaitIndicator([&](bool waiting) {
                waits.append(waiting ? QStringLiteral("wait") : QStringLiteral("end"));
            });
            const auto noIndicator = qScopeGuard([] { platform::WaitNotice::setWaitIndicator({}); });
            try {
                const SchemaChangeLock lock(db.path(), kind, 300, busy);
                // Within a lock of this program, its other statements have their share at once.
                const SchemaChangeLock nested(db.path(), SchemaChangeLock::Kind::Read, 0, busy);
            } catch (const DatabaseError& e) {
                refusal = e.message();
            }
            QCOMPARE(refusal, given ? QString() : busy);
            const QStringList expectedWaits =
                given ? QStringList() : QStringList{QStringLiteral("wait"), QStringLiteral("end")};
            QCOMPARE(waits, expectedWaits);
        }
        // Once the other program is done, the lock is given; when it ends, the other gets its own.
        { const SchemaChangeLock lock(db.path(), kind, 30000, busy); }
        OtherProgramsLock next(db.path(), true);
        QVERIFY(next.held());
    }

    // One thread's wait for a file that another program has locked holds up no other thread:
    // this thread takes another file's lock meanwhile, and the waiting thread gets its lock once
    // the other program lets go, not by its time running out.
    void aWaitHoldsUpNoOtherFile() {
        test::TempDatabase first;
        test::TempDatabase second;
        OtherProgramsLock other(first.path(), true);
        QVERIFY(other.held());
        std::atomic<bool> waitOver{false};
        QString waitOutcome;
        std::thread waiter([&] {
            try {
                const SchemaChangeLock lock(first.path(), SchemaChangeLock::Kind::Change, 60000, kBusy);
                waitOutcome = QStringLiteral("given");
            } catch (const DatabaseError& e) {
                waitOutcome = e.message();
            }
            waitOver = true;
        });
        const bool waiting = seenWaiting();
        bool secondGiven = false;
        try {
            { const SchemaChangeLock change(second.path(), SchemaChangeLock::Kind::Change, 0, kBusy); }
            { const SchemaChangeLock read(second.path(), SchemaChangeLock::Kind::Read, 0, kBusy); }
            secondGiven = true;
        } catch (const DatabaseError&) {
        }
        const bool givenWhileWaiting = !waitOver;
        other.release();
        waiter.join();
        QVERIFY(waiting);
        QVERIFY(secondGiven);
        QVERIFY2(givenWhileWaiting, "the second file's lock waited for the first file's wait to end");
        QCOMPARE(waitOutcome, QStringLiteral("given"));
    }

    // A thread of this program reads a file beside another program's read; a second thread asks
    // for the change and waits. The first thread's read ends meanwhile (without waiting for the
    // second thread), and once the other program lets go, the second thread's change is the file's
    // only lock until it ends.
    void aReadEndsWhileAChangeWaits() {
        test::TempDatabase db;
        auto other = std::make_unique<OtherProgramsLock>(db.path(), false);
        QVERIFY(other->held());
        auto read = std::make_unique<SchemaChangeLock>(db.path(), SchemaChangeLock::Kind::Read, 0, kBusy);
        std::atomic<bool> given{false};
        std::atomic<bool> letGo{false};
        QString waitOutcome;
        std::thread waiter([&] {
            try {
                const SchemaChangeLock lock(db.path(), SchemaChangeLock::Kind::Change, 60000, kBusy);
                waitOutcome = QStringLiteral("given");
                given = true;
                while (!letGo)
                    QThread::msleep(5);
            } catch (const DatabaseError& e) {
                waitOutcome = e.message();
                given = true;
            }
        });
        const bool waiting = seenWaiting();
        read.reset();
        other.reset(); // the other program ends
        while (!given)
            QThread::msleep(5);
        const QString readBesideTheChange =
            OtherProgramsLock(db.path(), false, OtherProgramsLock::Wait::No).outcome();
        letGo = true;
        waiter.join();
        QVERIFY(waiting);
        QCOMPARE(waitOutcome, QStringLiteral("given"));
        QCOMPARE(readBesideTheChange, QStringLiteral("refused"));
        // All ended: the file is free.
        QCOMPARE(OtherProgramsLock(db.path(), true, OtherProgramsLock::Wait::No).outcome(),
                 QStringLiteral("held"));
    }
};

QTEST_GUILESS_MAIN(TestSchemaChangeLock)
#include "test_schema_change_lock.moc"
