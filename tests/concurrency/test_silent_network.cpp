// The network to the server goes silent under an operation of the data module (a pulled cable:
// a relay between the two stops passing bytes, every connection stays open). The window's wait
// must end anyway, with words on what happened, its thread going on with its events meanwhile;
// once the network is back, the operation left behind ends and the database holds what the
// words said: nothing changed by a read, and a write whole or not at all.
//
// Needs the Firebird server on loopback that the test script starts; the server itself is never
// touched, only the relay in front of it.

#include "data/articles/ArticleStore.h"
#include "data/program/DM1.h"
#include "data/program/ProgramAdvice.h"
#include "platform/core/Error.h"
#include "platform/core/OperationWatch.h"
#include "platform/core/Settings.h"
#include "support/ArticleSamples.h"
#include "support/FreezableRelay.h"
#include "support/SilentServer.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace casefolio;
using data::OperationKind;
using test::eventually;
using test::kAnswerTimeoutSeconds;
using test::kEventuallyMs;
using test::kNotHungMs;

namespace {

// Long list rows: the result does not fit into the client's first batch of rows.
constexpr int kLongRows = 3000;
const QString kReplacedKey = QStringLiteral("2");

// The person's キャンセル, pressed once the relay froze.
class CancelWhenFrozen : public platform::OperationWatch {
  public:
    explicit CancelWhenFrozen(std::shared_ptr<test::FreezableRelay> relay) : m_relay(std::move(relay)) {}
    bool poll(size_t) override {
        if (!m_pressed.isValid() && m_relay->frozen())
            m_pressed.start();
        return m_pressed.isValid();
    }
    QElapsedTimer m_pressed;

  private:
    std::shared_ptr<test::FreezableRelay> m_relay;
};

struct Outcome {
    bool threw = false;
    QString message;
    QString advice;
    qint64 elapsedMs = 0;
    int ticks = 0; // of a timer on the waiting thread
};

} // namespace

class TestSilentNetwork : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;
    QString m_password;
    QString m_serverPath; // the database as the server names it
    QString m_direct;     // the test's own way to it, around the relay
    std::shared_ptr<test::FreezableRelay> m_relay;
    std::unique_ptr<data::TDM> m_dm;
    QStringList m_seeded;
    test::ServerGate m_gate;
    int m_databases = 0;

    QString throughRelay() const { return m_relay->databaseName(m_serverPath); }

    // Runs the operation on the data module as a window does, with a timer ticking on this thread
    // meanwhile.
    Outcome runWatched(OperationKind kind, std::function<void(data::ArticleStore&)> operation,
                       platform::OperationWatch* watch = nullptr) {
        Outcome outcome;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, [&] { ++outcome.ticks; });
        ticker.start();
        const std::shared_ptr<test::FreezableRelay> relay = m_relay;
        const test::Rescue rescue([relay, this] {
            relay->thaw();
            m_gate.release();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        try {
            m_dm->run(kind, std::move(operation), watch);
        } catch (const Error& e) {
            outcome.threw = true;
            outcome.message = e.message();
            outcome.advice = e.advice();
        }
        outcome.elapsedMs = elapsed.elapsed();
        return outcome;
    }

    // Every article in key order, read around the relay.
    QStringList stored() const { return test::storedRows(m_direct); }

    // What the write stores, and a quick look at whether it is stored (on a database that is
    // either as seeded or as written).
    struct Write {
        OperationKind kind;
        std::function<void(data::ArticleStore&)> operation;
        std::function<QStringList(const QStringList&)> written;
        // A query whose one value is 1 once the write is stored.
        QString storedWhen;
    };
    Write writeNamed(const QString& name) const {
        const data::ArticleTexts added = test::articleFor(QStringLiteral("N-new"));
        const data::ArticleTexts changed = test::articleFor(QStringLiteral("R-changed"));
        const int replaced = kReplacedKey.toInt();
        const int next = static_cast<int>(m_seeded.size()) + 1;
        if (name == QLatin1String("register"))
            return {OperationKind::Write,
                    [added](data::ArticleStore& store) {
                        store.connect();
                        store.registerNew(added);
                    },
                    [added, next](QStringList rows) {
                        rows.append(test::storedRow(next, added));
                        return rows;
                    },
                    QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU WHERE TAITORU = 'N-new'")};
        if (name == QLatin1String("import"))
            return {OperationKind::Write,
                    [](data::ArticleStore& store) {
                        store.connect();
                        auto left = std::make_shared<int>(2);
                        store.registerNewArticles([left](data::ArticleTexts& article) {
                            if (*left == 0)
                                return false;
                            article = test::articleFor(QStringLiteral("I-%1").arg((*left)--));
                            return true;
                        });
                    },
                    [next](QStringList rows) {
                        rows.append(test::storedRow(next, test::articleFor(QStringLiteral("I-2"))));
                        rows.append(test::storedRow(next + 1, test::articleFor(QStringLiteral("I-1"))));
                        return rows;
                    },
                    QStringLiteral("SELECT COUNT(*) / 2 FROM LIST_TOROKU WHERE TAITORU STARTING WITH 'I-'")};
        if (name == QLatin1String("replace"))
            return {OperationKind::Write,
                    [changed, replaced](data::ArticleStore& store) {
                        store.connect();
                        store.replace(replaced, changed);
                    },
                    [changed, replaced](QStringList rows) {
                        rows[replaced - 1] = test::storedRow(replaced, changed);
                        return rows;
                    },
                    QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU WHERE TAITORU = 'R-changed'")};
        return {OperationKind::Write,
                [replaced](data::ArticleStore& store) {
                    store.connect();
                    store.remove(replaced);
                },
                [replaced](QStringList rows) {
                    rows.removeAt(replaced - 1);
                    return rows;
                },
                QStringLiteral("SELECT 1 - COUNT(*) FROM LIST_TOROKU WHERE KEY1 = ") + kReplacedKey};
    }

    // The thread left behind with the operation ends once the network is back.
    void thawAndSettle() {
        m_relay->thaw();
        m_gate.release();
        QVERIFY2(eventually([] { return !data::DataWorker::anyStillStuck(); }),
                 "the operation left behind never ended after the network came back");
    }

    // The same data module works again: the whole list through the relay.
    void listsAgain(int expectedRows) {
        const auto rows = std::make_shared<std::atomic<int>>(0);
        const Outcome again = runWatched(OperationKind::Read, [rows](data::ArticleStore& store) {
            store.connect();
            store.listAll([rows](data::ArticleTexts&) { ++*rows; });
            store.disconnect();
        });
        QVERIFY2(!again.threw, qPrintable(again.message));
        QCOMPARE(rows->load(), expectedRows);
    }

    void checkAbandoned(const Outcome& outcome, bool write, bool serverSilent) {
        qInfo("the wait ended after %lld ms, %d ticks", outcome.elapsedMs, outcome.ticks);
        QVERIFY2(outcome.elapsedMs < kNotHungMs, "the wait for a silent server did not end");
        QVERIFY(outcome.threw);
        QCOMPARE(outcome.message, data::abandonedOperationMessage(throughRelay(), write));
        QCOMPARE(outcome.advice, data::abandonedOperationAdvice(throughRelay(), serverSilent));
        // The waiting thread went on with its events all the while (the wait lasts seconds).
        QVERIFY2(outcome.ticks >= 5, qPrintable(QString::number(outcome.ticks)));
        QVERIFY(!m_dm->IBDatabase1->Connected());
    }

    static void setAnswerTimeout(int seconds) {
        QSettings settings(QStringLiteral("casefolio"), QStringLiteral("casefolio"));
        settings.setValue(QStringLiteral("database/answer_timeout_seconds"), seconds);
        settings.sync();
    }

  private slots:
    void initTestCase() {
        m_password = test::serverPassword();
        if (m_password.isEmpty())
            QSKIP("no Firebird server on loopback (scripts/test.sh starts one)");
        QVERIFY(m_config.isValid());
        // The program's settings, before anything reads them: a short answer time, and a
        // register that waits for the commit gate as long as the test does.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        setAnswerTimeout(kAnswerTimeoutSeconds);
        QSettings settings(QStringLiteral("casefolio"), QStringLiteral("casefolio"));
        settings.setValue(QStringLiteral("database/register_wait_seconds"), 600);
        settings.sync();
        QVERIFY(QDir::setCurrent(m_config.path())); // no connect.ini here
    }

    void init() {
        m_direct = test::newServerDatabase(QStringLiteral("silent-network-%1").arg(++m_databases));
        m_serverPath = m_direct.section(QLatin1Char(':'), 1);
        for (const QString& title : {QStringLiteral("S-a"), QStringLiteral("S-b"), QStringLiteral("S-c")})
            test::writeArticle(m_direct, test::articleFor(title));
        test::execute(m_direct,
                      QStringLiteral("INSERT INTO LIST_TOROKU (KEY1, TAITORU, GAIYOU, MEMO, KANRYO) "
                                     "WITH RECURSIVE N AS (SELECT 0 AS V FROM RDB$DATABASE UNION ALL "
                                     "SELECT V + 1 FROM N WHERE V < 99) "
                                     "SELECT 0, 'L-' || (A.V * 100 + B.V), 'G', RPAD('M', 2000, 'x'), '2' "
                                     "FROM N A CROSS JOIN N B WHERE A.V * 100 + B.V < %1 "
                                     "ORDER BY A.V, B.V")
                          .arg(kLongRows));
        test::installServerGates(m_direct);
        m_seeded = stored();
        QCOMPARE(m_seeded.size(), kLongRows + 3);

        m_relay = std::make_shared<test::FreezableRelay>();
        QVERIFY(m_relay->isListening());
        m_dm = std::make_unique<data::TDM>();
        m_dm->IBDatabase1->Connection =
            data::ConnectionSettings::onServer(throughRelay(), QStringLiteral("SYSDBA"), m_password);
    }

    void cleanup() {
        if (m_relay)
            m_relay->thaw();
        m_gate.release();
        eventually([] { return !data::DataWorker::anyStillStuck(); });
        m_dm.reset();
        m_relay.reset();
        if (!m_serverPath.isEmpty())
            QFile::remove(m_serverPath);
    }

    void readWhileSilent_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("freezeAt"); // connecting, statement, fetch
        for (const char* operation : {"list", "search", "load"}) {
            QTest::addRow("%s, before connecting", operation)
                << QString::fromLatin1(operation) << QStringLiteral("connecting");
            QTest::addRow("%s, before the statement", operation)
                << QString::fromLatin1(operation) << QStringLiteral("statement");
        }
        // An article is one row: only the lists have a fetch to stop in.
        QTest::newRow("list, during the fetch") << QStringLiteral("list") << QStringLiteral("fetch");
        QTest::newRow("search, during the fetch") << QStringLiteral("search") << QStringLiteral("fetch");
    }

    void readWhileSilent() {
        QFETCH(QString, operation);
        QFETCH(QString, freezeAt);
        const bool duringFetch = freezeAt == QLatin1String("fetch");
        const bool beforeStatement = freezeAt == QLatin1String("statement");
        const std::shared_ptr<test::FreezableRelay> relay = m_relay;
        if (freezeAt == QLatin1String("connecting"))
            relay->freeze();
        const auto rows = std::make_shared<std::atomic<int>>(0);
        const auto row = [relay, rows, duringFetch](data::ArticleTexts&) {
            if (++*rows == 1 && duringFetch)
                relay->freeze();
        };
        const Outcome outcome = runWatched(
            OperationKind::Read, [operation, relay, row, beforeStatement](data::ArticleStore& store) {
                store.connect();
                if (beforeStatement)
                    relay->freeze();
                if (operation == QLatin1String("list"))
                    store.listAll(row);
                else if (operation == QLatin1String("search"))
                    store.search({.field = data::SearchField::Title, .text = QStringLiteral("L-")}, row);
                else
                    store.load(1);
                store.disconnect();
            });
        checkAbandoned(outcome, false, true);
        if (duringFetch)
            QVERIFY(rows->load() < kLongRows);

        thawAndSettle();
        QCOMPARE(stored(), m_seeded);
        listsAgain(kLongRows + 3);
    }

    void writeWhileSilent_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("freezeAt"); // connecting, statement, commit
        for (const char* operation : {"register", "import", "replace", "delete"}) {
            QTest::addRow("%s, before connecting", operation)
                << QString::fromLatin1(operation) << QStringLiteral("connecting");
            QTest::addRow("%s, before the statement", operation)
                << QString::fromLatin1(operation) << QStringLiteral("statement");
            QTest::addRow("%s, before the commit's answer", operation)
                << QString::fromLatin1(operation) << QStringLiteral("commit");
        }
    }

    void writeWhileSilent() {
        QFETCH(QString, operation);
        QFETCH(QString, freezeAt);
        const bool atCommit = freezeAt == QLatin1String("commit");
        const bool beforeStatement = freezeAt == QLatin1String("statement");
        const Write write = writeNamed(operation);
        const QStringList written = write.written(m_seeded);
        const std::shared_ptr<test::FreezableRelay> relay = m_relay;

        // At the commit: the commit reaches the server and waits at the gate; the network goes
        // silent then, and the server's answer never comes.
        std::thread freezer;
        std::atomic<bool> frozeAtGate{false};
        if (atCommit) {
            m_gate.hold(m_direct);
            test::execute(m_direct, QStringLiteral("ALTER SEQUENCE TEST_ARMED RESTART WITH 1"));
            const QString direct = m_direct;
            freezer = std::thread([relay, direct, &frozeAtGate] {
                QElapsedTimer waited;
                waited.start();
                while (waited.elapsed() < kEventuallyMs) {
                    if (test::queryColumn(direct, QStringLiteral("SELECT GEN_ID(TEST_INSIDE, 0) FROM "
                                                                 "RDB$DATABASE")) ==
                        QStringList{QStringLiteral("1")}) {
                        relay->freeze();
                        frozeAtGate = true;
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            });
        }
        const auto operationThen = write.operation;
        if (freezeAt == QLatin1String("connecting"))
            relay->freeze();
        const Outcome outcome =
            runWatched(write.kind, [operationThen, relay, beforeStatement](data::ArticleStore& store) {
                if (beforeStatement) {
                    store.connect();
                    relay->freeze();
                }
                operationThen(store);
            });
        if (freezer.joinable())
            freezer.join();
        if (atCommit)
            QVERIFY(frozeAtGate);
        checkAbandoned(outcome, true, true);

        if (atCommit) {
            // The server commits once the gate opens, unheard by the program: stored, whole.
            m_gate.release();
            QVERIFY(eventually([&] {
                return test::queryColumn(m_direct, write.storedWhen) == QStringList{QStringLiteral("1")};
            }));
            thawAndSettle();
            QCOMPARE(stored(), written);
        } else {
            // The statements reach the server when the network is back, and the request to stop
            // after them (or the connection never came about): stored whole or not at all.
            thawAndSettle();
            const QStringList rows = stored();
            QVERIFY2(rows == m_seeded || rows == written, qPrintable(rows.mid(0, 5).join(QLatin1Char('\n'))));
            qInfo("after the network came back: %s", rows == written ? "stored" : "not stored");
        }
        listsAgain(static_cast<int>(stored().size()));
    }

    // A server that takes long over a commit (it waits at the gate) but answers a fresh
    // connection is working: the wait goes on for as long as it takes, and the article is
    // stored and reported as stored.
    void slowServerIsWaitedFor() {
        // The fresh connection must answer within the answer time, also on a busy machine.
        setAnswerTimeout(8);
        const auto restore = qScopeGuard([this] { setAnswerTimeout(kAnswerTimeoutSeconds); });
        const Write write = writeNamed(QStringLiteral("register"));
        const std::shared_ptr<test::FreezableRelay> relay = m_relay;
        m_gate.hold(m_direct);
        test::execute(m_direct, QStringLiteral("ALTER SEQUENCE TEST_ARMED RESTART WITH 1"));
        // Opens the gate once the commit waits there and the wait has asked the server twice
        // whether it is still there (each time over a fresh connection through the relay).
        std::atomic<bool> askedTwice{false};
        const QString direct = m_direct;
        std::thread opener([this, relay, direct, &askedTwice] {
            QElapsedTimer waited;
            waited.start();
            int connectionsAtGate = -1;
            while (waited.elapsed() < kEventuallyMs) {
                if (connectionsAtGate < 0 &&
                    test::queryColumn(direct,
                                      QStringLiteral("SELECT GEN_ID(TEST_INSIDE, 0) FROM RDB$DATABASE")) ==
                        QStringList{QStringLiteral("1")})
                    connectionsAtGate = relay->connectionsTaken();
                if (connectionsAtGate >= 0 && relay->connectionsTaken() >= connectionsAtGate + 2) {
                    askedTwice = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            m_gate.release();
        });
        const Outcome outcome = runWatched(write.kind, write.operation);
        opener.join();
        QVERIFY(askedTwice);
        QVERIFY2(!outcome.threw, qPrintable(outcome.message + QLatin1Char('\n') + outcome.advice));
        QVERIFY(!data::DataWorker::anyStillStuck());
        QCOMPARE(stored(), write.written(m_seeded));
    }

    // The network stays silent: the next operation, on the data module's new connection, is
    // given up as well, and both threads left behind end once the network is back.
    void stillSilentAfterwards() {
        const std::shared_ptr<test::FreezableRelay> relay = m_relay;
        const auto list = [relay](bool freezing) {
            return [relay, freezing](data::ArticleStore& store) {
                store.connect();
                if (freezing)
                    relay->freeze();
                store.listAll([](data::ArticleTexts&) {});
                store.disconnect();
            };
        };
        checkAbandoned(runWatched(OperationKind::Read, list(true)), false, true);
        QVERIFY(relay->frozen());
        checkAbandoned(runWatched(OperationKind::Read, list(false)), false, true);
        thawAndSettle();
        QCOMPARE(stored(), m_seeded);
        listsAgain(kLongRows + 3);
    }

    // A password the program does not know yet is asked for on the waiting thread (the window's:
    // a dialog can only be shown there), never on the worker's, and once.
    void passwordAskedOnTheWaitingThread() {
        platform::Settings::forgetPassword();
        const std::thread::id waiting = std::this_thread::get_id();
        std::mutex asked;
        QList<bool> onWaitingThread;
        const QString password = m_password;
        platform::Settings::setPasswordPrompt([&, password](const QString&) -> std::optional<QString> {
            const std::lock_guard<std::mutex> lock(asked);
            onWaitingThread.append(std::this_thread::get_id() == waiting);
            return password;
        });
        const auto forget = qScopeGuard([] {
            platform::Settings::setPasswordPrompt({});
            platform::Settings::forgetPassword();
        });
        m_dm->IBDatabase1->Connection =
            data::ConnectionSettings::onServer(throughRelay(), QStringLiteral("SYSDBA"), QString());
        listsAgain(kLongRows + 3);
        listsAgain(kLongRows + 3);
        const std::lock_guard<std::mutex> lock(asked);
        QCOMPARE(onWaitingThread, QList<bool>{true});
    }

    // キャンセル while the network is silent in the middle of the list: the wait ends within the
    // cancel's grace, not after the silence is noticed.
    void cancelWhileSilent() {
        const std::shared_ptr<test::FreezableRelay> relay = m_relay;
        CancelWhenFrozen cancel(relay);
        const Outcome outcome = runWatched(
            OperationKind::Read,
            [relay](data::ArticleStore& store) {
                store.connect();
                auto rows = std::make_shared<int>(0);
                store.listAll([relay, rows](data::ArticleTexts&) {
                    if (++*rows == 1)
                        relay->freeze();
                });
                store.disconnect();
            },
            &cancel);
        QVERIFY(cancel.m_pressed.isValid());
        const qint64 sincePressed = cancel.m_pressed.elapsed();
        qInfo("answered %lld ms after キャンセル", sincePressed);
        QVERIFY2(sincePressed < 1500 + 30000, "キャンセル on a silent network was not answered");
        checkAbandoned(outcome, false, false);

        thawAndSettle();
        QCOMPARE(stored(), m_seeded);
        listsAgain(kLongRows + 3);
    }
};

QTEST_GUILESS_MAIN(TestSilentNetwork)
#include "test_silent_network.moc"
