// SIGTERM, SIGINT and SIGHUP (logout, shutdown, Ctrl+C, kill) end a real program process as
// 閉じる does, after it has used the database and whatever window or box is up: the process
// returns from the program's entry with exit code 0, soon, and the database holds everything
// that was confirmed, with nothing left half-done for the engine's validation to find.

#include "support/ArticleSamples.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <optional>

using namespace casefolio;

namespace {

constexpr int kStartMs = 120000; // to the situation, on a busy machine
constexpr int kEndMs = 60000;    // from the signal to the end of the process

const QString kReadingCount = QStringLiteral("300");

QString signalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QString::number(signal);
    }
}

} // namespace

class TestTerminationSignals : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    int m_run = 0;

  private slots:
    void initTestCase() {
        QVERIFY(m_root.isValid());
        // One lock folder for this test, its programs and gfix: the test looks at each database
        // only after its program has ended, and a database of its own per case.
        QVERIFY(QDir().mkpath(m_root.filePath(QStringLiteral("lock"))));
        qputenv("FIREBIRD_LOCK", QFile::encodeName(m_root.filePath(QStringLiteral("lock"))));
    }

    void endsAsClosing_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("situation");
        // The articles the database holds before the program starts, and afterwards.
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        // The box that is up when the signal comes.
        QTest::addColumn<QString>("boxText");
        const QStringList one{QStringLiteral("SIG-first")};
        QStringList many;
        for (int i = 0; i < kReadingCount.toInt(); ++i)
            many.append(QStringLiteral("SIG-%1").arg(i, 3, 10, QLatin1Char('0')));
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            const QByteArray name = signalName(signal).toLatin1();
            // The database used and left: the list opened and closed.
            QTest::newRow(name + " idle") << signal << QStringLiteral("idle") << one << one << QString();
            // Three modal loops deep: list, entry form, the delete question. The question is
            // not answered Yes: the article stays.
            QTest::newRow(name + " delete question")
                << signal << QStringLiteral("question") << one << one << QStringLiteral("削除しますか？");
            // The register is confirmed: the article is stored whole.
            QTest::newRow(name + " register confirmed")
                << signal << QStringLiteral("registered") << one
                << QStringList{QStringLiteral("SIG-first"), QStringLiteral("SIG-registered")}
                << QStringLiteral("登録しました。");
            // In the middle of the list's reading: its transaction open, its progress up.
            QTest::newRow(name + " reading the list")
                << signal << QStringLiteral("reading") << many << many << QString();
        }
    }

    void endsAsClosing() {
        QFETCH(int, signal);
        QFETCH(QString, situation);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, boxText);

        // A folder as the program is started in: connect.ini for the local file, the database,
        // and a home of its own whose settings leave out the automatic backup at the end (a
        // process of its own that would outlive the program).
        const QString folder = m_root.filePath(QStringLiteral("run%1").arg(++m_run));
        const QString database = test::prepareLocalFolder(folder);
        const QString home = test::homeWithoutEndBackup(folder);
        if (before.size() == 1) {
            test::writeArticle(database, test::articleFor(before.at(0)));
        } else {
            // Many articles at once, keys in title order.
            test::writeArticles(test::connectionTo(database), before.size(), [&](qsizetype n) {
                return test::articleOf({before.at(n),
                                        {},
                                        {},
                                        {},
                                        {},
                                        QStringLiteral("2026"),
                                        QStringLiteral("12"),
                                        QStringLiteral("15"),
                                        QStringLiteral("2")});
            });
        }
        const QStringList storedBefore = test::storedRows(database);
        QCOMPARE(storedBefore.size(), before.size());

        QProcess program;
        QVERIFY2(test::startProgram(program,
                                    QCoreApplication::applicationDirPath() + QStringLiteral("/signal_driver"),
                                    {situation}, {.folder = folder, .home = home, .keepInputOpen = true}),
                 qPrintable(program.errorString()));

        // Until the driver says the situation stands.
        QByteArray out;
        QByteArray err;
        const QByteArray upLine = (QStringLiteral("up ") + situation).toUtf8();
        test::waitForLine(program, out, upLine, kStartMs);
        const auto diagnosis = [&] {
            err += program.readAllStandardError();
            return QStringLiteral("stdout: %1\nstderr: %2")
                .arg(QString::fromUtf8(out), QString::fromUtf8(err));
        };
        QVERIFY2(program.state() == QProcess::Running, qPrintable(diagnosis()));
        QVERIFY2(out.contains(upLine), qPrintable(diagnosis()));
        if (!boxText.isEmpty())
            QVERIFY2(out.contains(upLine + ' ' + boxText.toUtf8() + '\n'), qPrintable(diagnosis()));

        QElapsedTimer sinceSignal;
        sinceSignal.start();
        QCOMPARE(::kill(static_cast<pid_t>(program.processId()), signal), 0);
        if (situation == QLatin1String("reading"))
            program.write("go\n"); // the signal is on its way: the reading goes on
        const bool finished = program.waitForFinished(kEndMs);
        if (!finished) {
            program.kill();
            program.waitForFinished(30000);
        }
        out += program.readAllStandardOutput();
        QVERIFY2(
            finished,
            qPrintable(
                QStringLiteral("still running %1 s after %2\n").arg(kEndMs / 1000).arg(signalName(signal)) +
                diagnosis()));
        qInfo("%s ended the program in %lld ms", qPrintable(signalName(signal)), sinceSignal.elapsed());
        QVERIFY2(program.exitStatus() == QProcess::NormalExit, qPrintable(diagnosis()));
        QVERIFY2(program.exitCode() == 0, qPrintable(diagnosis()));
        // Out of the program's entry as at a normal end (windows and data module destroyed).
        // A reading may still be inside the engine when the signal comes (connecting, or
        // preparing its statement, which a slow machine stretches past the grace): then the
        // program ends without waiting for it, as it must, and says so. Nothing was to be
        // written, and the checks below find the database as it was.
        const bool leftTheReading =
            situation == QLatin1String("reading") &&
            diagnosis().contains(QStringLiteral("a database operation did not stop in time"));
        QVERIFY2(out.endsWith("ended 0\n") || leftTheReading, qPrintable(diagnosis()));
        if (leftTheReading)
            qInfo("the reading was still in the engine: the program ended without waiting for it");

        // Everything confirmed is stored, nothing else changed; the key trigger is on.
        const QStringList stored = test::storedRows(database);
        QStringList titles;
        for (const QString& row : stored)
            titles.append(row.section(QLatin1Char('#'), 1).section(QLatin1Char('|'), 0, 0));
        QCOMPARE(titles, after);
        QCOMPARE(stored.mid(0, storedBefore.size()), storedBefore);
        if (after.contains(QStringLiteral("SIG-registered"))) {
            const QString registered = stored.value(after.indexOf(QStringLiteral("SIG-registered")));
            QCOMPARE(registered.section(QLatin1Char('#'), 1),
                     test::rowText(test::articleFor(QStringLiteral("SIG-registered"))));
        }
        QCOMPARE(test::keyTriggerInactive(database), QStringLiteral("0"));
        // The engine's own validation finds nothing: no transaction left in limbo, no page.
        const std::optional<QString> validation =
            test::gfix(database, {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-n")});
        QVERIFY2(validation.has_value(), "gfix -v -full -n did not finish with exit code 0");
        QVERIFY2(validation->isEmpty(), qPrintable(QStringLiteral("gfix: ") + *validation));
    }
};

QTEST_GUILESS_MAIN(TestTerminationSignals)

#include "test_termination_signals.moc"
