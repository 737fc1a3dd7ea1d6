// Kills a process that is registering, replacing and deleting articles through the entry form
// (crash_driver) with SIGKILL at random moments, over a hundred times, and after every kill
// checks on the database file: every article reported stored is there with its key and texts,
// no key twice, no key 0, the history holds each finished replace's and delete's previous
// version exactly once (and the one under way at the kill once if it took effect, else not at
// all), the key trigger works for the next new article, and Firebird's own validation finds
// nothing wrong.
//
// The test process itself never loads the database engine: it reads the database through a
// short-lived process of its own (this program with --query). A process that has loaded the
// engine keeps the engine's process-wide shared files in the lock folder mapped until it ends,
// and the engine guards them with mutexes that die with their holder: a driver killed while it
// held one would leave it held for every later user for as long as such a process lives. With
// no live user left after a kill, the next one starts those files afresh.

#include "support/ArticleSamples.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

using namespace casefolio;

namespace {

// What may be stored under one key, from the driver's reports.
struct Expected {
    QStringList titles;       // the stored title is one of these
    bool mayBeAbsent = false; // a delete was under way
    bool absent = false;      // a delete was reported
};

// A replace or delete reported as begun and not yet as finished: the history row it adds, and
// what the article is once it took effect (the new title; none for a delete).
struct UnderWay {
    int key = 0;
    QString historyRow;
    QString newTitle;
};

// The first column of every row of a statement on the database, read by a process of its own
// (see above); each value on a line of its own, base64-encoded.
QStringList queryColumn(const QString& database, const QString& sql) {
    const test::Finished child =
        test::runProgram(QCoreApplication::applicationFilePath(), {QStringLiteral("--query"), database, sql});
    if (!child.succeeded()) {
        qWarning("query process: %s", child.err.constData());
        return {QStringLiteral("<query failed>")};
    }
    QStringList values;
    for (const QByteArray& line : child.out.split('\n'))
        if (!line.isEmpty())
            values.append(QString::fromUtf8(QByteArray::fromBase64(line)));
    return values;
}

// This program with --query DATABASE SQL: the work of one such process.
int runQuery(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const QString database = QString::fromLocal8Bit(argv[2]);
    try {
        for (const QString& value : test::queryColumn(database, QString::fromLocal8Bit(argv[3]))) {
            std::fputs(value.toUtf8().toBase64().constData(), stdout);
            std::fputc('\n', stdout);
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// This program with --another-programs-trigger DATABASE: gives the database a key trigger as
// another program would write it, in a process of its own.
int runAnotherProgramsTrigger(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    try {
        test::useAnotherProgramsKeyTrigger(QString::fromLocal8Bit(argv[2]));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

} // namespace

class TestCrash : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_database;
    std::map<int, Expected> m_expected;
    QStringList m_history; // every row the history must hold, as test::historyRows reads them
    std::optional<UnderWay> m_underWay;
    int m_kills = 0;
    int m_triggerFoundInactive = 0;
    int m_replacesCutShort = 0;
    int m_deletesCutShort = 0;
    int m_newArticlesCutShort = 0;
    int m_validatedAfterSweep = 0;
    int m_warningsMended = 0;

    // The stored rows: key -> texts joined.
    std::map<int, QString> storedRows(QString* problem) {
        std::map<int, QString> rows;
        for (const QString& line : test::storedRows(m_database, queryColumn)) {
            const qsizetype cut = line.indexOf(QLatin1Char('#'));
            const int key = line.left(cut).toInt();
            if (cut < 0 || key <= 0)
                *problem += QStringLiteral("row with key %1; ").arg(line.left(cut));
            if (rows.count(key))
                *problem += QStringLiteral("key %1 twice; ").arg(key);
            rows[key] = line.mid(cut + 1);
        }
        return rows;
    }

    void applyReport(const QString& line) {
        const QStringList parts = line.split(QLatin1Char(' '));
        const QString what = parts.value(0);
        const int key = parts.value(1).toInt();
        const auto finish = [&] {
            if (m_underWay && m_underWay->key == key)
                m_history.append(m_underWay->historyRow);
            m_underWay.reset();
        };
        if (what == QLatin1String("stored")) {
            finish();
            m_expected[key] = Expected{{parts.value(2)}, false, false};
        } else if (what == QLatin1String("replacing")) {
            m_underWay =
                UnderWay{key, QStringLiteral("REPLACE %1 %2").arg(key).arg(m_expected[key].titles.value(0)),
                         parts.value(2)};
            m_expected[key].titles.append(parts.value(2));
        } else if (what == QLatin1String("deleting")) {
            m_underWay = UnderWay{
                key, QStringLiteral("DELETE %1 %2").arg(key).arg(m_expected[key].titles.value(0)), QString()};
            m_expected[key].mayBeAbsent = true;
        } else if (what == QLatin1String("deleted")) {
            finish();
            m_expected[key] = Expected{{}, true, true};
        }
    }

    // Checks the database against the reports, then takes what is stored as the new truth.
    void checkAfterKill(const QString& lastLine) {
        QString problem;
        const std::map<int, QString> rows = storedRows(&problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        int unknown = 0;
        for (const auto& [key, text] : rows) {
            const QString title = text.section(QLatin1Char('|'), 0, 0);
            QVERIFY2(text == test::rowText(test::articleFor(title)),
                     qPrintable(QStringLiteral("key %1: texts not as registered: %2").arg(key).arg(text)));
            const auto it = m_expected.find(key);
            if (it == m_expected.end() || it->second.absent) {
                // Only the new article under way when the process died may have appeared.
                QVERIFY2(it == m_expected.end() && title.startsWith(QLatin1Char('N')),
                         qPrintable(
                             QStringLiteral("unexpected row %1 %2 after %3").arg(key).arg(title, lastLine)));
                ++unknown;
                ++m_newArticlesCutShort;
                continue;
            }
            QVERIFY2(it->second.titles.contains(title),
                     qPrintable(QStringLiteral("key %1 holds %2, expected one of %3")
                                    .arg(key)
                                    .arg(title, it->second.titles.join(QLatin1Char(',')))));
            if (it->second.titles.size() > 1)
                ++m_replacesCutShort;
        }
        QVERIFY2(unknown <= 1, "more than one unreported new article");
        for (const auto& [key, expected] : m_expected) {
            if (expected.absent || expected.mayBeAbsent) {
                if (expected.mayBeAbsent && !expected.absent)
                    ++m_deletesCutShort;
                if (expected.absent)
                    QVERIFY2(!rows.count(key), qPrintable(QStringLiteral("deleted key %1 is back").arg(key)));
                continue;
            }
            QVERIFY2(
                rows.count(key),
                qPrintable(QStringLiteral("stored key %1 is lost (last report: %2)").arg(key).arg(lastLine)));
        }
        // A replace or delete cut short has written its history row exactly when it took effect.
        QStringList history = m_history;
        if (m_underWay) {
            const auto row = rows.find(m_underWay->key);
            const bool tookEffect = m_underWay->newTitle.isEmpty()
                                        ? row == rows.end()
                                        : row != rows.end() && row->second.section(QLatin1Char('|'), 0, 0) ==
                                                                   m_underWay->newTitle;
            if (tookEffect)
                history.append(m_underWay->historyRow);
        }
        const QStringList storedHistory = test::historyRows(m_database, queryColumn);
        QVERIFY2(storedHistory == history,
                 qPrintable(QStringLiteral("history after %1:\n  stored   %2\n  expected %3")
                                .arg(lastLine, storedHistory.mid(history.size() - 3).join(QLatin1Char(',')),
                                     history.mid(history.size() - 3).join(QLatin1Char(',')))));

        if (test::keyTriggerInactive(m_database, queryColumn) == QLatin1String("1"))
            ++m_triggerFoundInactive;

        // Firebird's own validation. A kill inside an uncommitted ALTER TRIGGER can leave a
        // system-table record version of the dead transaction whose index entries were never
        // written; the 3.0 validator reports it as index page errors (on RDB$DEPENDENCIES) until
        // the engine's garbage collection removes the version. A kill inside an uncommitted
        // insert can leave the same on LIST_TOROKU: a record of the dead transaction written
        // before its index entries ("missing entries for record"). A kill between a data page
        // write and its pointer page write leaves a pointer page warning, and a kill between a
        // page's allocation and its first use an orphan page (a database page warning): the
        // careful write order allows both. Nothing else may be found. A sweep must leave no
        // error; a warning left after it must go with gfix's own mend. No article may change on
        // the way.
        const qint64 logStart = engineLogSize();
        QString out = validate();
        if (!out.isEmpty()) {
            ++m_validatedAfterSweep;
            const Findings before = findings(out);
            QVERIFY2(before.unknown.isEmpty(), qPrintable(QStringLiteral("gfix: ") + out));
            for (const QString& kind : before.counts.keys())
                QVERIFY2(kind == QLatin1String("index page errors") ||
                             kind == QLatin1String("pointer page warnings") ||
                             kind == QLatin1String("database page warnings"),
                         qPrintable(QStringLiteral("gfix: ") + out));
            // The summary only counts; the engine's log (when this user can read it) names the
            // index errors' table.
            for (const QString& error : loggedErrors(logStart))
                QVERIFY2(error.contains(QLatin1String("in table RDB$DEPENDENCIES")) ||
                             (error.contains(QLatin1String("in table LIST_TOROKU")) &&
                              error.contains(QLatin1String("{missing entries for record "))),
                         qPrintable(QStringLiteral("gfix logged: ") + error));
            QVERIFY2(runGfix({QStringLiteral("-sweep")}), "gfix -sweep failed");
            out = validate();
            const Findings afterSweep = findings(out);
            QVERIFY2(afterSweep.unknown.isEmpty(), qPrintable(QStringLiteral("gfix after a sweep: ") + out));
            for (const QString& kind : afterSweep.counts.keys())
                QVERIFY2(kind.endsWith(QLatin1String(" warnings")),
                         qPrintable(QStringLiteral("gfix after a sweep: ") + out));
            if (!out.isEmpty()) {
                ++m_warningsMended;
                QVERIFY2(runGfix({QStringLiteral("-v"), QStringLiteral("-full")}), "gfix -v -full failed");
                out = validate();
                // That mends pointer page bits; an orphan page is released only by -mend.
                if (findings(out).counts.keys() == QStringList{QStringLiteral("database page warnings")}) {
                    QVERIFY2(runGfix({QStringLiteral("-mend"), QStringLiteral("-full")}),
                             "gfix -mend failed");
                    out = validate();
                }
                QVERIFY2(out.isEmpty(), qPrintable(QStringLiteral("gfix after its mend: ") + out));
            }
            const std::map<int, QString> afterValidation = storedRows(&problem);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
            QVERIFY(afterValidation == rows);
        }
        m_history = storedHistory;
        m_underWay.reset();
        m_expected.clear();
        for (const auto& [key, text] : rows)
            m_expected[key] = Expected{{text.section(QLatin1Char('|'), 0, 0)}, false, false};
    }

    // What gfix -v reported: its summary lines "Number of <kind> : <count>" with a count
    // above zero, and any other line it printed. gfix exits 0 whatever it finds.
    struct Findings {
        QMap<QString, int> counts;
        QStringList unknown;
    };
    static Findings findings(const QString& out) {
        static const QRegularExpression countLine(QStringLiteral("^Number of (.+\\S)\\s*:\\s*(\\d+)$"));
        Findings result;
        for (const QString& raw : out.split(QLatin1Char('\n'))) {
            const QString line = raw.trimmed();
            if (line.isEmpty() || line == QLatin1String("Summary of validation errors"))
                continue;
            const QRegularExpressionMatch match = countLine.match(line);
            if (!match.hasMatch())
                result.unknown.append(line);
            else if (match.captured(2).toInt() > 0)
                result.counts[match.captured(1)] = match.captured(2).toInt();
        }
        return result;
    }

    // gfix with the engine settings the program uses (the lock folder of this test).
    bool runGfix(const QStringList& arguments) {
        const std::optional<QString> out = test::gfix(m_database, arguments);
        if (out && !out->isEmpty())
            qInfo("gfix %s: %s", qPrintable(arguments.join(QLatin1Char(' '))), qPrintable(*out));
        return out.has_value();
    }

    // The engine's log, where validation writes each finding with the database's name.
    static QString engineLogPath() {
        for (const QString& path :
             {QStringLiteral("/var/log/firebird/firebird3.0.log"),
              QString::fromLocal8Bit(qgetenv("FIREBIRD")) + QStringLiteral("/firebird.log")})
            if (QFileInfo(path).isReadable())
                return path;
        return {};
    }
    static qint64 engineLogSize() {
        const QString path = engineLogPath();
        return path.isEmpty() ? -1 : QFileInfo(path).size();
    }
    // The "Error:" lines logged for this database since the log had the given size. Entries of
    // other programs may be interleaved; each entry names its database.
    QStringList loggedErrors(qint64 from) const {
        QFile log(engineLogPath());
        if (from < 0 || !log.open(QIODevice::ReadOnly) || !log.seek(from))
            return {};
        QStringList errors;
        for (const QString& entry : QString::fromUtf8(log.readAll()).split(QStringLiteral("\n\n"))) {
            if (!entry.contains(QStringLiteral("Database: ") + m_database + QLatin1Char('\n')))
                continue;
            for (const QString& line : entry.split(QLatin1Char('\n')))
                if (line.trimmed().startsWith(QLatin1String("Error:")))
                    errors.append(line.trimmed());
        }
        return errors;
    }

    // gfix -v -full, read-only: its findings as text, empty when it finds nothing.
    QString validate() {
        const std::optional<QString> out =
            test::gfix(m_database, {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-n")});
        return out ? *out : QStringLiteral("gfix -v -full -n did not finish with exit code 0");
    }

  private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // A lock folder of its own: whatever a killed driver leaves in the engine's shared
        // state stays with this test's processes (the drivers and gfix inherit it).
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("lock"))));
        qputenv("FIREBIRD_LOCK", QFile::encodeName(m_dir.filePath(QStringLiteral("lock"))));
    }

    // The oracle reads gfix's summary as gfix prints it.
    void gfixSummaryRead_data() {
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("kinds");
        QTest::addColumn<QString>("unknown");
        QTest::newRow("pointer page warning")
            << QStringLiteral("Summary of validation errors\n\n\tNumber of pointer page warnings\t: 1")
            << QStringLiteral("pointer page warnings=1") << QString();
        QTest::newRow("index errors and a record error")
            << QStringLiteral("Summary of validation errors\n\n\tNumber of record level errors\t: 2\n"
                              "\tNumber of index page errors\t: 12")
            << QStringLiteral("index page errors=12,record level errors=2") << QString();
        QTest::newRow("other text") << QStringLiteral("I/O error during \"open\" operation") << QString()
                                    << QStringLiteral("I/O error during \"open\" operation");
        QTest::newRow("nothing") << QString() << QString() << QString();
    }
    void gfixSummaryRead() {
        QFETCH(QString, out);
        QFETCH(QString, kinds);
        QFETCH(QString, unknown);
        const Findings found = findings(out);
        QStringList counted;
        for (auto it = found.counts.cbegin(); it != found.counts.cend(); ++it)
            counted.append(it.key() + QLatin1Char('=') + QString::number(it.value()));
        QCOMPARE(counted.join(QLatin1Char(',')), kinds);
        QCOMPARE(found.unknown.join(QLatin1Char('|')), unknown);
    }

    // The program's own key trigger keeps a replaced article's key within the replace's
    // transaction; another program's is switched off and on around it, the riskier way.
    void killedAtRandomMoments_data() {
        QTest::addColumn<bool>("switched");
        QTest::newRow("own key trigger") << false;
        QTest::newRow("another program's key trigger") << true;
    }
    void killedAtRandomMoments() {
        QFETCH(bool, switched);
        const QString folder = m_dir.filePath(switched ? QStringLiteral("switched") : QStringLiteral("own"));
        QVERIFY(QDir().mkpath(folder));
        m_database = test::prepareLocalFolder(folder);
        if (switched) {
            const test::Finished made =
                test::runProgram(QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("--another-programs-trigger"), m_database});
            QVERIFY2(made.succeeded(), made.err.constData());
        }
        m_expected.clear();
        m_history.clear();
        m_underWay.reset();
        m_kills = m_triggerFoundInactive = m_replacesCutShort = m_deletesCutShort = m_newArticlesCutShort =
            m_validatedAfterSweep = m_warningsMended = 0;
        const QString driver = QCoreApplication::applicationDirPath() + QStringLiteral("/crash_driver");
        QVERIFY(QFileInfo(driver).isExecutable());
        QRandomGenerator random(20261215);
        int runs = 0;
        int reports = 0;
        while (m_kills < 105 && runs < 400) {
            ++runs;
            QProcess process;
            QVERIFY(test::startProgram(process, driver, {QString::number(runs), QStringLiteral("40")},
                                       {.folder = folder}));

            // Where to strike: some runs while starting up, most after a few finished reports,
            // each a few milliseconds into the next operation.
            const int afterReports = random.bounded(10) == 0 ? -1 : random.bounded(6);
            QByteArray pending;
            QString lastLine = QStringLiteral("(none)");
            int seen = -1; // "ready" is not counted
            auto takeLines = [&] {
                pending += process.readAllStandardOutput();
                qsizetype nl;
                while ((nl = pending.indexOf('\n')) >= 0) {
                    const QString line = QString::fromUtf8(pending.left(nl));
                    pending.remove(0, nl + 1);
                    lastLine = line;
                    if (line != QLatin1String("ready") && line != QLatin1String("done"))
                        ++reports;
                    applyReport(line);
                    ++seen;
                }
            };
            while (seen < afterReports && process.state() == QProcess::Running) {
                process.waitForReadyRead(30000);
                takeLines();
            }
            QThread::usleep(random.bounded(afterReports < 0 ? 300000u : 120000u));
            const bool killed = process.state() == QProcess::Running;
            if (killed) {
                ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
                ++m_kills;
            }
            QVERIFY(process.waitForFinished(30000));
            // The next users come once the kernel has let go of the killed driver's engine
            // files, as a program started again a moment later does.
            QVERIFY2(test::waitUntilEngineFilesFree(m_dir.filePath(QStringLiteral("lock"))),
                     "the driver's engine files were still in use 10 s after its end");
            takeLines();
            if (!killed || process.exitStatus() == QProcess::NormalExit)
                QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
            checkAfterKill(lastLine);
            if (QTest::currentTestFailed())
                return;
        }
        qInfo("%d runs, %d kills, %d reports; after a kill: trigger found off %d times, %d replaces, %d "
              "deletes "
              "and %d new articles cut short; %d validations needed a sweep, %d also gfix's mend",
              runs, m_kills, reports, m_triggerFoundInactive, m_replacesCutShort, m_deletesCutShort,
              m_newArticlesCutShort, m_validatedAfterSweep, m_warningsMended);
        QVERIFY(m_kills >= 100);

        // A last run that is not killed: the first thing it does is a new article, which must
        // get a key from the trigger even if the last kill left it switched off.
        const test::Finished last = test::runProgram(driver, {QStringLiteral("9999"), QStringLiteral("1")},
                                                     {.folder = folder}, 60000);
        QVERIFY(last.ended);
        QCOMPARE(last.exitCode, 0);
        const QStringList lines = QString::fromUtf8(last.out).split(QLatin1Char('\n'));
        QVERIFY2(lines.value(1).startsWith(QStringLiteral("stored ")),
                 qPrintable(lines.join(QLatin1Char('|'))));
        QVERIFY(lines.value(1).section(QLatin1Char(' '), 1, 1).toInt() > 0);
        applyReport(lines.value(1));
        checkAfterKill(lines.value(1));
        QCOMPARE(test::keyTriggerInactive(m_database, queryColumn), QStringLiteral("0"));
    }
};

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--query") == 0)
        return runQuery(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--another-programs-trigger") == 0)
        return runAnotherProgramsTrigger(argc, argv);
    QCoreApplication application(argc, argv);
    TestCrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_crash.moc"
