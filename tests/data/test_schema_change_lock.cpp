// The schema change lock between the programs on one local database file: their statements run
// beside each other, a change of the key trigger alone.

#include "data/engine/SchemaChangeLock.h"
#include "platform/core/Error.h"
#include "platform/core/WaitNotice.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using namespace casefolio;
using data::SchemaChangeLock;

namespace {

// Another program's schema change lock on a database file: a process that holds the lock's byte
// (a POSIX record lock, which the program's open-file locks respect) until it ends.
class OtherProgramsLock {
  public:
    OtherProgramsLock(const QString& database, bool change) {
        m_process.start(QStringLiteral("python3"),
                        {QStringLiteral("-c"),
                         QStringLiteral("import fcntl, sys\n"
                                        "f = open(sys.argv[1], 'rb+')\n"
                                        "fcntl.lockf(f, fcntl.LOCK_EX if sys.argv[2] == 'change' else "
                                        "fcntl.LOCK_SH, 1, (1 << 62) - 1)\n"
                                        "print('held', flush=True)\n"
                                        "sys.stdin.read()\n"),
                         database, change ? QStringLiteral("change") : QStringLiteral("read")});
    }
    ~OtherProgramsLock() { release(); }
    bool held() {
        while (!m_output.contains("held\n")) {
            if (!m_process.waitForReadyRead(30000))
                return false;
            m_output += m_process.readAllStandardOutput();
        }
        return true;
    }
    // The other program ends, and its lock with it.
    void release() {
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
    }

  private:
    QProcess m_process;
    QByteArray m_output;
};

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
        const QString busy = QStringLiteral("順番が来ませんでした");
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
};

QTEST_GUILESS_MAIN(TestSchemaChangeLock)
#include "test_schema_change_lock.moc"
