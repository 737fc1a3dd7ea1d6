// The network to the server goes silent under a window's press (a relay between the program and
// the loopback server stops passing bytes). The entry form gives the wait up, keeps what was
// typed, and on its next press finds out from the database what became of the write and says
// so: nothing is stored twice, nothing is lost. The list gives its reading up and keeps the rows
// it drew, its thread handling events all the while.
//
// Needs the Firebird server on loopback that the test script starts; the server itself is never
// touched, only the relay in front of it.

#include "data/program/DM1.h"
#include "data/program/ProgramAdvice.h"
#include "entry/MemoEdit.h"
#include "entry/toroku_kiji1.h"
#include "list/StringGrid.h"
#include "list/kiji_ichiran1.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/EntryFormFill.h"
#include "support/FreezableRelay.h"
#include "support/SilentServer.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace casefolio;
using entry::Ttoroku_kiji;
using platform::MessageBox;
using test::eventually;
using test::kAnswerTimeoutSeconds;
using test::kEventuallyMs;
using test::kNotHungMs;

namespace {

constexpr int kLongRows = 3000;
const QString kNewTitle = QStringLiteral("N-new");

struct Outcome {
    qint64 elapsedMs = 0;
    int ticks = 0; // of a timer on the window's thread
    QList<MessageBox::Shown> shown;
};

// What the form shows: its mode marker, its texts, and whether 削除 is on.
QStringList formState(const Ttoroku_kiji& f) {
    return {f.Label7->text(),
            f.Edit1->text(),
            f.Edit3->text(),
            f.Edit2->text(),
            f.Edit4->text(),
            f.Memo1->toPlainText(),
            f.Edit5->text(),
            f.Edit6->text(),
            f.Edit7->text(),
            data::kanryoText(f.CheckBox1->isChecked()),
            f.Button4->isEnabled() ? QStringLiteral("削除可") : QStringLiteral("削除不可")};
}

QStringList formStateOf(const QString& marker, const data::ArticleTexts& a, bool deletable) {
    return {marker,
            a.TAITORU,
            a.GAIYOU,
            a.TAIOUSAKI,
            a.AITESAKI,
            a.MEMO,
            a.LYEAR,
            a.LMONTH,
            a.LDAY,
            a.KANRYO,
            deletable ? QStringLiteral("削除可") : QStringLiteral("削除不可")};
}

// The keys the list shows, from its first data row down to the first empty one.
QStringList keysOnGrid(const list::TStringGrid& grid) {
    QStringList keys;
    for (int r = 2; r < grid.RowCount() && !grid.Cells(0, r).isEmpty(); ++r)
        keys.append(grid.Cells(0, r));
    return keys;
}

} // namespace

class TestSilentWindows : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;
    QString m_password;
    QString m_serverPath;
    QString m_direct; // the test's own way to the database, around the relay
    std::shared_ptr<test::FreezableRelay> m_relay;
    std::unique_ptr<data::TDM> m_dm;
    std::unique_ptr<Ttoroku_kiji> m_form;
    QStringList m_seeded;
    test::ServerGate m_gate;
    std::thread m_freezer;
    std::atomic<bool> m_frozeAtGate{false};
    int m_databases = 0;

    QString throughRelay() const { return m_relay->databaseName(m_serverPath); }
    QStringList stored() const { return test::storedRows(m_direct); }
    int countOf(const QString& title) const {
        return test::queryColumn(m_direct,
                                 QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU WHERE TAITORU = ") +
                                     test::sqlLiteral(title))
            .value(0)
            .toInt();
    }

    // Arms the gate of the commit (commit) or of the article's INSERT (statement): the next one
    // waits there, the network goes silent then; at the statement the gate opens again at once,
    // so that the server has done the INSERT and only its answer is held up.
    void armGate(const QString& at) {
        const bool atCommit = at == QLatin1String("commit");
        m_gate.hold(m_direct);
        test::execute(m_direct, QStringLiteral("ALTER SEQUENCE %1 RESTART WITH 1")
                                    .arg(atCommit ? QStringLiteral("TEST_ARMED")
                                                  : QStringLiteral("TEST_ARMED_INSERT")));
        m_frozeAtGate = false;
        const std::shared_ptr<test::FreezableRelay> relay = m_relay;
        const QString direct = m_direct;
        m_freezer = std::thread([this, relay, direct, atCommit] {
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < kEventuallyMs) {
                if (test::queryColumn(direct,
                                      QStringLiteral("SELECT GEN_ID(TEST_INSIDE, 0) FROM RDB$DATABASE")) ==
                    QStringList{QStringLiteral("1")}) {
                    relay->freeze();
                    m_frozeAtGate = true;
                    if (!atCommit)
                        m_gate.release();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }

    // Clicks the button as a person does, with a timer ticking on this thread meanwhile; returns
    // what the press showed.
    Outcome press(QPushButton* button, const std::function<void()>& onTick = {}) {
        Outcome outcome;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, [&] {
            ++outcome.ticks;
            if (onTick)
                onTick();
        });
        ticker.start();
        const std::shared_ptr<test::FreezableRelay> relay = m_relay;
        const test::Rescue rescue([relay, this] {
            relay->thaw();
            m_gate.release();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        button->click();
        outcome.elapsedMs = elapsed.elapsed();
        outcome.shown = MessageBox::takeShown();
        if (m_freezer.joinable())
            m_freezer.join();
        return outcome;
    }

    // The press ended in time with the words on a wait given up, its thread going on with its
    // events meanwhile.
    void checkGivenUp(const Outcome& outcome, bool write) {
        qInfo("the press ended after %lld ms, %d ticks", outcome.elapsedMs, outcome.ticks);
        QVERIFY2(outcome.elapsedMs < kNotHungMs, "the press on a silent network did not end");
        QCOMPARE(outcome.shown.size(), 1);
        QCOMPARE(outcome.shown[0].kind, MessageBox::Shown::Kind::Error);
        QVERIFY2(outcome.shown[0].text.contains(data::abandonedOperationMessage(throughRelay(), write)),
                 qPrintable(outcome.shown[0].text));
        QVERIFY2(outcome.shown[0].text.contains(data::abandonedOperationAdvice(throughRelay(), true)),
                 qPrintable(outcome.shown[0].text));
        if (!write) // a read says nothing about what may be stored
            QVERIFY2(!outcome.shown[0].text.contains(data::abandonedOperationMessage(throughRelay(), true)),
                     qPrintable(outcome.shown[0].text));
        QVERIFY2(outcome.ticks >= 5, qPrintable(QString::number(outcome.ticks)));
    }

    static QStringList texts(const Outcome& outcome) {
        QStringList all;
        for (const MessageBox::Shown& shown : outcome.shown)
            all.append(shown.text);
        return all;
    }

    // The thread left behind with the press ends once the network is back.
    void thawAndSettle() {
        m_relay->thaw();
        m_gate.release();
        QVERIFY2(eventually([] { return !data::DataWorker::anyStillStuck(); }),
                 "the operation left behind never ended after the network came back");
    }

  private slots:
    void initTestCase() {
        m_password = test::serverPassword();
        if (m_password.isEmpty())
            QSKIP("no Firebird server on loopback (scripts/test.sh starts one)");
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        QSettings settings(QStringLiteral("casefolio"), QStringLiteral("casefolio"));
        settings.setValue(QStringLiteral("database/answer_timeout_seconds"), kAnswerTimeoutSeconds);
        settings.setValue(QStringLiteral("database/register_wait_seconds"), 600);
        settings.sync();
        QVERIFY(QDir::setCurrent(m_config.path())); // no connect.ini here
        MessageBox::setTestMode(true);
    }

    void init() {
        m_direct = test::newServerDatabase(QStringLiteral("silent-windows-%1").arg(++m_databases));
        m_serverPath = m_direct.section(QLatin1Char(':'), 1);
        for (const QString& title : {QStringLiteral("S-a"), QStringLiteral("S-b"), QStringLiteral("S-c")})
            test::writeArticle(m_direct, test::articleFor(title));
        test::installServerGates(m_direct);
        m_seeded = stored();
        QCOMPARE(m_seeded.size(), 3);

        m_relay = std::make_shared<test::FreezableRelay>();
        QVERIFY(m_relay->isListening());
        m_dm = std::make_unique<data::TDM>();
        m_dm->IBDatabase1->Connection =
            data::ConnectionSettings::onServer(throughRelay(), QStringLiteral("SYSDBA"), m_password);
        m_form = std::make_unique<Ttoroku_kiji>();
        m_form->FormCreate();
        m_form->show();
        MessageBox::takeShown();
    }

    void cleanup() {
        if (m_relay)
            m_relay->thaw();
        m_gate.release();
        if (m_freezer.joinable())
            m_freezer.join();
        eventually([] { return !data::DataWorker::anyStillStuck(); });
        m_form.reset();
        m_dm.reset();
        m_relay.reset();
        MessageBox::takeShown();
        if (!m_serverPath.isEmpty())
            QFile::remove(m_serverPath);
    }

    // A new article whose register's answer never came.
    void registerUnconfirmed_data() {
        QTest::addColumn<QString>("freezeAt"); // statement, commit
        QTest::newRow("before the commit's answer") << QStringLiteral("commit");
        QTest::newRow("before the statement's answer") << QStringLiteral("statement");
    }
    void registerUnconfirmed() {
        QFETCH(QString, freezeAt);
        const bool atCommit = freezeAt == QLatin1String("commit");
        Ttoroku_kiji& f = *m_form;
        const data::ArticleTexts added = test::articleFor(kNewTitle);
        f.PrepareNewArticle(QStringLiteral("2026/01/02"));
        test::fillEntryForm(f, added);
        const QStringList typed = formState(f);
        QCOMPARE(typed, formStateOf(QStringLiteral("---"), added, false));

        armGate(freezeAt);
        const Outcome givenUp = press(f.Button3);
        QVERIFY(m_frozeAtGate);
        checkGivenUp(givenUp, true);
        // Nothing typed is lost.
        QCOMPARE(formState(f), typed);
        QVERIFY(f.unconfirmedWrite().has_value());

        if (atCommit) {
            // The server commits once the gate opens, unheard by the program.
            m_gate.release();
            QVERIFY(eventually([&] { return countOf(kNewTitle) == 1; }));
        }
        thawAndSettle();
        if (!atCommit) {
            // The connection was closed from the program's side: the INSERT whose answer was held
            // up is rolled back, and the thread left behind commits nothing once it hears again.
            QCOMPARE(stored(), m_seeded);
        }

        const Outcome next = press(f.Button3);
        QCOMPARE(countOf(kNewTitle), 1);
        QVERIFY(!f.unconfirmedWrite().has_value());
        const QStringList rows = stored();
        QCOMPARE(rows.size(), m_seeded.size() + 1);
        QCOMPARE(rows.mid(0, 3), m_seeded);
        const QString key = rows.last().section(QLatin1Char('#'), 0, 0);
        QCOMPARE(rows.last(), test::storedRow(key.toInt(), added));
        if (atCommit) {
            QCOMPARE(key, QStringLiteral("4"));
            QCOMPARE(texts(next),
                     QStringList{QStringLiteral("応答のなかった前回の登録は、保存されていました（キー "
                                                "4）。同じ記事をもう一度は登録しません。")});
            // The form stands for the stored article now.
            QCOMPARE(formState(f), formStateOf(key, added, true));

            // A further 登録 replaces it: still one article.
            const Outcome again = press(f.Button3);
            QCOMPARE(texts(again), QStringList{QStringLiteral("登録しました。")});
            QCOMPARE(stored(), rows);
        } else {
            QCOMPARE(texts(next),
                     (QStringList{QStringLiteral("応答のなかった前回の登録は、保存されていませんでした。"),
                                  QStringLiteral("登録しました。")}));
            QCOMPARE(f.Label7->text(), QStringLiteral("---"));
            QCOMPARE(f.Edit1->text(), QString());
        }
        QVERIFY(!m_dm->IBDatabase1->Connected());
    }

    // A delete whose commit's answer never came: the next 登録 finds it done and the form turns
    // into a new article's, its texts kept.
    void deleteUnconfirmed() {
        Ttoroku_kiji& f = *m_form;
        data::ArticleTexts shown = test::articleFor(QStringLiteral("S-b"));
        shown.KEY1 = QStringLiteral("2");
        QCOMPARE(test::storedRow(2, shown), m_seeded[1]);
        m_dm->IBTransaction1->setDefaultDatabase(m_dm->IBDatabase1.get());
        f.ShowArticleForEdit(shown);

        armGate(QStringLiteral("commit"));
        MessageBox::setNextAnswer(MessageBox::Answer::Yes);
        Outcome givenUp = press(f.Button4);
        QVERIFY(m_frozeAtGate);
        // The question first, then the error.
        QVERIFY(!givenUp.shown.isEmpty());
        QCOMPARE(givenUp.shown.takeFirst().kind, MessageBox::Shown::Kind::Question);
        checkGivenUp(givenUp, true);
        QVERIFY(f.isVisible());
        QCOMPARE(formState(f), formStateOf(QStringLiteral("2"), shown, true));

        m_gate.release();
        QVERIFY(eventually([&] { return countOf(QStringLiteral("S-b")) == 0; }));
        thawAndSettle();
        const QStringList afterDelete{m_seeded[0], m_seeded[2]};
        QCOMPARE(stored(), afterDelete);

        const Outcome next = press(f.Button3);
        QCOMPARE(texts(next),
                 QStringList{QStringLiteral("応答のなかった前回の削除（キー 2）は、済んでいました。")});
        QCOMPARE(stored(), afterDelete);
        QCOMPARE(formState(f), formStateOf(QStringLiteral("---"), shown, false));

        // The next 登録 stores the texts openly, as a new article.
        const Outcome again = press(f.Button3);
        QCOMPARE(texts(again), QStringList{QStringLiteral("登録しました。")});
        const QStringList rows = stored();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.last().section(QLatin1Char('#'), 1), test::rowText(shown));
    }

    // The list's opening: the network goes silent once the first rows are on screen.
    void listGivenUp() {
        test::execute(m_direct,
                      QStringLiteral("INSERT INTO LIST_TOROKU (KEY1, TAITORU, GAIYOU, MEMO, KANRYO) "
                                     "WITH RECURSIVE N AS (SELECT 0 AS V FROM RDB$DATABASE UNION ALL "
                                     "SELECT V + 1 FROM N WHERE V < 99) "
                                     "SELECT 0, 'L-' || (A.V * 100 + B.V), 'G', RPAD('M', 2000, 'x'), '2' "
                                     "FROM N A CROSS JOIN N B WHERE A.V * 100 + B.V < %1 "
                                     "ORDER BY A.V, B.V")
                          .arg(kLongRows));
        const int all = kLongRows + 3;
        list::Tkiji_ichiran window;
        window.FormCreate();
        window.show();
        // Another user's change to a row halfway down holds the reading there (the program reads
        // committed rows only), so that the network goes silent in the middle of the list.
        m_gate.hold(m_direct, QStringLiteral("UPDATE LIST_TOROKU SET GAIYOU = 'H' WHERE TAITORU = 'L-1500'"));

        const std::shared_ptr<test::FreezableRelay> relay = m_relay;
        int drawnAtFreeze = -1;
        const auto freezeOnceDrawn = [&] {
            if (drawnAtFreeze >= 0)
                return;
            const auto drawn = static_cast<int>(keysOnGrid(*window.SGrid1).size());
            if (drawn >= 64) {
                relay->freeze();
                drawnAtFreeze = drawn;
                m_gate.release();
            }
        };
        QPushButton opener; // the main menu's 記事　案件一覧
        connect(&opener, &QPushButton::clicked,
                [&] { platform::runHandler([&] { window.OpenWithAllArticles(); }); });
        const Outcome givenUp = press(&opener, freezeOnceDrawn);
        qInfo("%d rows drawn when the network went silent", drawnAtFreeze);
        QVERIFY(drawnAtFreeze >= 64);
        checkGivenUp(givenUp, false);
        // What was drawn stays.
        const QStringList kept = keysOnGrid(*window.SGrid1);
        QVERIFY2(kept.size() >= drawnAtFreeze && kept.size() < all, qPrintable(QString::number(kept.size())));
        for (int i = 0; i < kept.size(); ++i)
            QCOMPARE(kept[i], QString::number(i + 1));

        thawAndSettle();
        const Outcome again = press(window.Button1);
        QCOMPARE(texts(again), QStringList{});
        QCOMPARE(keysOnGrid(*window.SGrid1).size(), all);
        QVERIFY(!m_dm->IBDatabase1->Connected());
    }
};

QTEST_MAIN(TestSilentWindows)
#include "test_silent_windows.moc"
