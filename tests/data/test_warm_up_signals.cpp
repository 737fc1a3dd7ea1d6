// The engine's warm-up attaches on a thread of its own while the window's thread may attach as
// well; the client library puts its own SIGINT and SIGTERM handlers in place at its first
// attach, whichever thread that is. After the warm-up the program's handlers must be in
// place, never the library's, or a logout's SIGTERM only shuts the engine down under the
// program.

#include "data/engine/EngineWarmUp.h"
#include "data/firebird/IBComponents.h"
#include "platform/core/TerminationSignals.h"
#include "support/TestSupport.h"

#include <QTest>
#include <atomic>
#include <csignal>

using namespace casefolio;

namespace {
std::atomic<int> g_foreignCalls{0};
extern "C" void foreignHandler(int) {
    g_foreignCalls.fetch_add(1);
}
} // namespace

class TestWarmUpSignals : public QObject {
    Q_OBJECT

  private slots:
    void programHandlersAfterWarmUp_data() {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    // The state a first attach on the window's thread leaves for a moment: the program's
    // handlers installed, the library's in place. A warm-up that starts then must not bring
    // the library's back when it ends.
    void programHandlersAfterWarmUp() {
        QFETCH(int, signal);
        static QList<int> received;
        platform::installTerminationHandlers([](int s) { received.append(s); });
        received.clear();
        g_foreignCalls.store(0);
        struct sigaction foreign {};
        foreign.sa_handler = foreignHandler;
        sigemptyset(&foreign.sa_mask);
        QCOMPARE(sigaction(SIGINT, &foreign, nullptr), 0);
        QCOMPARE(sigaction(SIGTERM, &foreign, nullptr), 0);

        test::TempDatabase database;
        const data::ConnectionSettings like =
            data::ConnectionSettings::localFile(database.path(), QStringLiteral("SYSDBA"));
        {
            data::EngineWarmUp warmUp(like);
            warmUp.wait();
            QVERIFY(warmUp.finished());
        }

        QCOMPARE(std::raise(signal), 0);
        QTRY_COMPARE_WITH_TIMEOUT(received, QList<int>{signal}, 30000);
        QCOMPARE(g_foreignCalls.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestWarmUpSignals)

#include "test_warm_up_signals.moc"
