// On a database whose key trigger another program made, register operations take the register
// lock: one that finds the lock, or its article's row, held by another connection waits, and
// goes on once that connection commits. With the program's own key trigger no register takes
// it, and a lock someone holds stops nothing.

#include "data/program/DM1.h"
#include "entry/MemoEdit.h"
#include "entry/toroku_kiji1.h"
#include "platform/core/Settings.h"
#include "platform/core/WaitNotice.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/EntryFormFill.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

using namespace casefolio;
using platform::MessageBox;

namespace {

// Another program's connection with one statement left uncommitted.
struct OtherConnection : test::SideConnection {
    OtherConnection(const QString& name, const QString& sql, bool wait = true)
        : SideConnection(name, {QStringLiteral("read_committed"), QStringLiteral("no_rec_version"),
                                wait ? QStringLiteral("wait") : QStringLiteral("nowait")}) {
        run(sql);
    }
};

// The entry form with the article T-mine to register: new, or typed over article 2 (S-b, as the
// list opens it).
data::ArticleTexts showArticleToRegister(entry::Ttoroku_kiji& form, bool replace) {
    data::ArticleTexts a = test::articleFor(QStringLiteral("T-mine"));
    if (replace) {
        data::ArticleTexts stored = test::articleFor(QStringLiteral("S-b"));
        stored.KEY1 = QStringLiteral("2");
        form.ShowArticleForEdit(stored);
        a.KEY1 = stored.KEY1;
    } else {
        form.PrepareNewArticle(QStringLiteral("2026/12/15"));
    }
    test::fillEntryForm(form, a);
    return a;
}

// The form's question when its article was deleted by another user meanwhile.
bool askedAboutADelete(const QList<MessageBox::Shown>& shown) {
    return shown.size() == 1 && shown.at(0).kind == MessageBox::Shown::Kind::Choice &&
           shown.at(0).text.startsWith(QStringLiteral("記事 2 は、読み込んだ後で")) &&
           shown.at(0).text.contains(QStringLiteral("が削除しました。"));
}

} // namespace

class TestRegisterLock : public QObject {
    Q_OBJECT
    QTemporaryDir m_config; // the program's settings file of this test
    static constexpr int kGenerousWaitSeconds = 300;

    static void setRegisterWait(int seconds) {
        QSettings settings(QStringLiteral("casefolio"), QStringLiteral("casefolio"));
        settings.setValue(QStringLiteral("database/register_wait_seconds"), seconds);
        settings.sync();
    }

  private slots:
    void initTestCase() {
        QVERIFY(m_config.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        // The tests that wait for another connection see their register waiting before they let
        // it go on, which may take a while on a busy machine: the register waits long enough.
        setRegisterWait(kGenerousWaitSeconds);
        MessageBox::setTestMode(true);
    }

    void waitsForTheOtherConnection_data() {
        QTest::addColumn<QString>("held");    // the other connection's uncommitted statement
        QTest::addColumn<QString>("waiting"); // how the register is seen waiting on it
        QTest::addColumn<bool>("replace");
        QTest::newRow("new article, lock held")
            << QStringLiteral("UPDATE REGISTER_LOCK SET ID = ID WHERE ID = 1")
            << QStringLiteral("MON$STATE = 1 AND MON$SQL_TEXT LIKE 'UPDATE REGISTER_LOCK%'") << false;
        QTest::newRow("replace, lock held")
            << QStringLiteral("UPDATE REGISTER_LOCK SET ID = ID WHERE ID = 1")
            << QStringLiteral("MON$STATE = 1 AND MON$SQL_TEXT LIKE 'UPDATE REGISTER_LOCK%'") << true;
        // Another user deletes the article being replaced and commits while the replace waits:
        // the replace writes nothing and asks (its default: back to the form).
        QTest::newRow("replace, row deleted by another user")
            << QStringLiteral("DELETE FROM LIST_TOROKU WHERE KEY1 = 2")
            << QStringLiteral("MON$STATE = 1 AND MON$SQL_TEXT LIKE 'DELETE FROM LIST_TOROKU%'") << true;
    }

    void waitsForTheOtherConnection() {
        QFETCH(QString, held);
        QFETCH(QString, waiting);
        QFETCH(bool, replace);
        test::TempDatabase db;
        test::useAnotherProgramsKeyTrigger(db.path());
        for (const QString& title : {QStringLiteral("S-a"), QStringLiteral("S-b")}) {
            test::writeArticle(db.path(), test::articleFor(title));
        }
        auto dm = test::makeDataModule(db.path());
        entry::Ttoroku_kiji form;
        form.FormCreate();
        const data::ArticleTexts a = showArticleToRegister(form, replace);

        // The other connection commits once the register is seen waiting on it.
        OtherConnection other(db.path(), held);
        std::atomic<bool> sawWaiting{false};
        std::thread committer([&] {
            const QString sql =
                QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID <> %1 AND %2")
                    .arg(other.id)
                    .arg(waiting);
            for (int i = 0; i < 400 && !sawWaiting; ++i) {
                try {
                    sawWaiting = test::queryColumn(db.path(), sql) == QStringList{QStringLiteral("1")};
                } catch (...) {
                }
                if (!sawWaiting)
                    QThread::msleep(25);
            }
            other.database.setConnected(false); // commits
        });
        platform::runHandler([&] { form.Button3Click(); });
        committer.join();
        QVERIFY(sawWaiting);

        QStringList expected{test::storedRow(1, test::articleFor(QStringLiteral("S-a"))),
                             test::storedRow(2, test::articleFor(QStringLiteral("S-b")))};
        if (held.startsWith(QLatin1String("DELETE"))) {
            const QList<MessageBox::Shown> shown = MessageBox::takeShown();
            QVERIFY2(askedAboutADelete(shown), qPrintable(shown.value(0).text));
            QCOMPARE(test::storedRows(db.path()), QStringList{expected.at(0)});
            QCOMPARE(form.Edit1->text(), a.TAITORU);
            QCOMPARE(test::keyTriggerInactive(db.path()), QStringLiteral("0"));
            return;
        }
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        if (replace)
            expected[1] = test::storedRow(2, test::articleFor(a.TAITORU));
        else
            expected.append(test::storedRow(3, test::articleFor(a.TAITORU)));
        QCOMPARE(test::storedRows(db.path()), expected);
        QCOMPARE(test::keyTriggerInactive(db.path()), QStringLiteral("0"));
        // The lock is free again: another connection takes it without waiting.
        OtherConnection next(db.path(), QStringLiteral("UPDATE REGISTER_LOCK SET ID = ID WHERE ID = 1"),
                             false);
    }

    // Another user's register holds the lock and does not end: the register waits the time set,
    // with the busy cursor, then asks the user to press again; nothing is stored, the form keeps
    // the article, and once the other user is done the same press goes through.
    void waitForTheLockIsBounded_data() {
        QTest::addColumn<bool>("server");
        QTest::addColumn<bool>("replace");
        QTest::newRow("local file, new article") << false << false;
        QTest::newRow("local file, replace") << false << true;
        QTest::newRow("server, new article") << true << false;
        QTest::newRow("server, replace") << true << true;
    }
    void waitForTheLockIsBounded() {
        QFETCH(bool, server);
        QFETCH(bool, replace);
        constexpr int kWaitSeconds = 2;
        setRegisterWait(kWaitSeconds);
        const auto restore = qScopeGuard([] {
            setRegisterWait(kGenerousWaitSeconds);
            platform::Settings::forgetPassword();
        });
        QCOMPARE(platform::Settings::registerWaitSeconds(), kWaitSeconds);

        test::TempDatabase local;
        QString name = local.path();
        if (server) {
            name = test::newServerDatabase(QStringLiteral("register-lock-") +
                                           QString::fromLatin1(QTest::currentDataTag())
                                               .replace(QLatin1Char(' '), QLatin1Char('-'))
                                               .remove(QLatin1Char(',')));
            if (name.isEmpty())
                QSKIP("no Firebird server on loopback (scripts/test.sh starts one)");
            platform::Settings::setPassword(test::serverPassword());
        }
        test::useAnotherProgramsKeyTrigger(name);
        for (const QString& title : {QStringLiteral("S-a"), QStringLiteral("S-b")})
            test::writeArticle(name, test::articleFor(title));
        const QStringList before = test::storedRows(name);

        auto dm = test::makeDataModule(name);
        dm->IBDatabase1->Connection.EmbeddedOnly = !server;
        entry::Ttoroku_kiji form;
        form.FormCreate();
        const data::ArticleTexts a = showArticleToRegister(form, replace);

        auto other = std::make_unique<OtherConnection>(
            name, QStringLiteral("UPDATE REGISTER_LOCK SET ID = ID WHERE ID = 1"));
        std::atomic<bool> done{false};
        std::atomic<bool> sawWaiting{false};
        bool released = false; // the other user gave up the lock
        QElapsedTimer clock;
        clock.start();
        std::thread watcher([&] {
            while (!done) {
                if (platform::WaitNotice::depth() > 0)
                    sawWaiting = true;
                // A register that waits on and on is the fault this test is about: end the
                // other user's lock, so that it fails by its time rather than hangs.
                if (!released && clock.elapsed() > 90000) {
                    other->database.setConnected(false);
                    released = true;
                }
                QThread::msleep(20);
            }
        });
        platform::runHandler([&] { form.Button3Click(); });
        const qint64 elapsed = clock.elapsed();
        done = true;
        watcher.join();
        qInfo("gave up after %lld ms", static_cast<long long>(elapsed));
        QVERIFY2(elapsed < 60000, qPrintable(QString::number(elapsed)));
        QVERIFY2(elapsed >= (kWaitSeconds - 1) * 1000, qPrintable(QString::number(elapsed)));
        QVERIFY(sawWaiting);

        const QStringList shown = MessageBox::takeShownTexts();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.at(0).startsWith(QStringLiteral("他の利用者が同時に記事を登録しているため")),
                 qPrintable(shown.at(0)));
        QVERIFY2(shown.at(0).contains(QStringLiteral("もう一度「登録」を押してください。")),
                 qPrintable(shown.at(0)));
        QCOMPARE(form.Edit1->text(), a.TAITORU);
        QCOMPARE(form.Memo1->toPlainText(), a.MEMO);
        QCOMPARE(form.Label7->text(), replace ? QStringLiteral("2") : QStringLiteral("---"));
        QCOMPARE(test::storedRows(name), before);
        QCOMPARE(test::keyTriggerInactive(name), QStringLiteral("0"));

        // The other user is done: pressing again goes through.
        if (!released)
            other->database.setConnected(false);
        other.reset();
        platform::runHandler([&] { form.Button3Click(); });
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        QStringList expected = before;
        if (replace)
            expected[1] = test::storedRow(2, test::articleFor(a.TAITORU));
        else
            expected.append(test::storedRow(3, test::articleFor(a.TAITORU)));
        QCOMPARE(test::storedRows(name), expected);
    }

    // The program's own key trigger keeps a replaced article's key in the replace's own
    // transaction: no register takes the register lock, so another connection holding it (a
    // member who means harm, or an older program) stops none.
    void aHeldLockStopsNothingWithTheProgramsOwnTrigger_data() {
        QTest::addColumn<bool>("replace");
        QTest::newRow("new article") << false;
        QTest::newRow("replace") << true;
    }
    void aHeldLockStopsNothingWithTheProgramsOwnTrigger() {
        QFETCH(bool, replace);
        constexpr int kWaitSeconds = 2;
        setRegisterWait(kWaitSeconds);
        const auto restore = qScopeGuard([] { setRegisterWait(kGenerousWaitSeconds); });
        test::TempDatabase db;
        for (const QString& title : {QStringLiteral("S-a"), QStringLiteral("S-b")})
            test::writeArticle(db.path(), test::articleFor(title));
        auto dm = test::makeDataModule(db.path());
        entry::Ttoroku_kiji form;
        form.FormCreate();
        const data::ArticleTexts a = showArticleToRegister(form, replace);
        OtherConnection other(db.path(), QStringLiteral("UPDATE REGISTER_LOCK SET ID = ID WHERE ID = 1"));

        platform::runHandler([&] { form.Button3Click(); });
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        QStringList expected{test::storedRow(1, test::articleFor(QStringLiteral("S-a"))),
                             test::storedRow(2, test::articleFor(QStringLiteral("S-b")))};
        if (replace)
            expected[1] = test::storedRow(2, test::articleFor(a.TAITORU));
        else
            expected.append(test::storedRow(3, test::articleFor(a.TAITORU)));
        QCOMPARE(test::storedRows(db.path()), expected);
        other.database.setConnected(false);
    }

    // With the program's own key trigger too, a replace waits for another user's uncommitted
    // delete of its article, and goes on once that is committed: it finds the article deleted,
    // writes nothing and asks, as with a switched trigger.
    void aReplaceWaitsForAnotherUsersDeleteOfItsArticle() {
        test::TempDatabase db;
        for (const QString& title : {QStringLiteral("S-a"), QStringLiteral("S-b")})
            test::writeArticle(db.path(), test::articleFor(title));
        auto dm = test::makeDataModule(db.path());
        entry::Ttoroku_kiji form;
        form.FormCreate();
        showArticleToRegister(form, true);
        OtherConnection other(db.path(), QStringLiteral("DELETE FROM LIST_TOROKU WHERE KEY1 = 2"));
        std::atomic<bool> sawWaiting{false};
        std::thread committer([&] {
            const QString sql =
                QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID <> %1 "
                               "AND MON$STATE = 1 AND MON$SQL_TEXT LIKE 'DELETE FROM LIST_TOROKU%'")
                    .arg(other.id);
            for (int i = 0; i < 400 && !sawWaiting; ++i) {
                try {
                    sawWaiting = test::queryColumn(db.path(), sql) == QStringList{QStringLiteral("1")};
                } catch (...) {
                }
                if (!sawWaiting)
                    QThread::msleep(25);
            }
            other.database.setConnected(false); // commits the delete
        });
        platform::runHandler([&] { form.Button3Click(); });
        committer.join();
        QVERIFY(sawWaiting);
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QVERIFY2(askedAboutADelete(shown), qPrintable(shown.value(0).text));
        QCOMPARE(test::storedRows(db.path()),
                 QStringList{test::storedRow(1, test::articleFor(QStringLiteral("S-a")))});
        QCOMPARE(form.Edit1->text(), QStringLiteral("T-mine"));
    }

    // An operation that stopped without its clean-up left its transaction open, holding the
    // register lock: the replace must not wait for its own connection.
    void replaceAfterATransactionLeftOpen() {
        test::TempDatabase db;
        data::ArticleTexts stored; // the title alone, every other column NULL
        stored.TAITORU = QStringLiteral("S-a");
        test::writeArticle(db.path(), stored);
        auto dm = test::makeDataModule(db.path());
        entry::Ttoroku_kiji form;
        form.FormCreate();
        dm->IBDatabase1->setConnected(true);
        dm->IBTransaction1->setDefaultDatabase(dm->IBDatabase1.get());
        dm->IBQuery1->SQL.Add(QStringLiteral("UPDATE REGISTER_LOCK SET ID = ID WHERE ID = 1"));
        dm->IBQuery1->ExecSQL();

        data::ArticleTexts loaded = stored;
        loaded.KEY1 = QStringLiteral("1");
        form.ShowArticleForEdit(loaded);
        const data::ArticleTexts a = test::articleFor(QStringLiteral("T-mine"));
        test::fillEntryForm(form, a);
        platform::runHandler([&] { form.Button3Click(); });
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        QCOMPARE(test::storedRows(db.path()), QStringList{test::storedRow(1, test::articleFor(a.TAITORU))});
    }
};

QTEST_MAIN(TestRegisterLock)
#include "test_register_lock.moc"
