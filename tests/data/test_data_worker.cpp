// The worker's wait, on an operation that stops only when asked between its steps (as the
// list's reading does between rows): whenever the wait gives the operation up, by the person's
// キャンセル or because the program is closing, the operation is asked to stop that way too, and
// so ends within the grace instead of being left behind on its thread.

#include "data/program/DataWorker.h"
#include "platform/core/Error.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace casefolio;

namespace {

// Steps until the watch asks it to stop (then fails as a stopped reading does), or a minute.
std::function<void()> stepsUntilAsked(std::shared_ptr<std::atomic<bool>> stopAsked) {
    return [stopAsked] {
        QElapsedTimer running;
        running.start();
        while (!stopAsked->load()) {
            if (running.elapsed() > 60000)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        throw Cancelled(QStringLiteral("stopped between steps"));
    };
}

// Presses キャンセル 100 ms in when told to; asked to stop, it tells the operation.
struct Watch : platform::OperationWatch {
    std::shared_ptr<std::atomic<bool>> stopAsked = std::make_shared<std::atomic<bool>>(false);
    bool press = false;
    QElapsedTimer since;
    bool poll(size_t) override { return press && since.elapsed() > 100; }
    void stop() override { stopAsked->store(true); }
};

} // namespace

class TestDataWorker : public QObject {
    Q_OBJECT

  private slots:
    void givenUpOperationIsAskedToStop_data() {
        QTest::addColumn<bool>("press");
        QTest::addColumn<QString>("expected");
        QTest::newRow("キャンセル") << true << QStringLiteral("cancelled");
        // Last: once the program is closing, every later event loop of this thread ends at once.
        QTest::newRow("the program closing") << false << QStringLiteral("stopped as the program ends");
    }
    void givenUpOperationIsAskedToStop() {
        QFETCH(bool, press);
        QFETCH(QString, expected);
        data::DataWorker worker;
        Watch watch;
        watch.press = press;
        watch.since.start();
        if (!press)
            QTimer::singleShot(100, [] { QCoreApplication::exit(0); });
        data::WaitRules rules;
        // Long enough for any busy machine: an operation left to run its minute overstays it.
        rules.cancelGraceMs = 10000;
        QString outcome;
        try {
            worker.run(stepsUntilAsked(watch.stopAsked), &watch, rules);
            outcome = QStringLiteral("finished");
        } catch (const Cancelled&) {
            outcome = QStringLiteral("cancelled");
        } catch (const data::OperationStopped& e) {
            outcome = e.why() == data::WaitOutcome::ProgramEnding
                          ? QStringLiteral("stopped as the program ends")
                          : QStringLiteral("stopped");
        } catch (const data::OperationAbandoned&) {
            outcome = QStringLiteral("left behind");
        }
        QCOMPARE(outcome, expected);
        QVERIFY(!worker.leftBehind());
        QVERIFY(!data::DataWorker::anyStillStuck());
    }
};

QTEST_GUILESS_MAIN(TestDataWorker)
#include "test_data_worker.moc"
