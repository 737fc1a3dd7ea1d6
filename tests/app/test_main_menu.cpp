/*
 * Drives the live main menu in this test process and checks its layout, what its buttons do, and
 * what the start and end of the program leave behind. initTestCase starts the application once,
 * and the tests then share its windows and globals in the order they are declared, so a test that
 * changes a shared setting puts it back. Boxes are not answered but read afterwards from
 * MessageBox::takeShown(). The shared data module stays unconnected; the one test that writes data
 * builds a second module on a temporary database.
 */
#include "about/varsion1.h"
#include "app/Project1.h"
#include "app/main1.h"
#include "data/program/DM1.h"
#include "entry/toroku_kiji1.h"
#include "list/kiji_ichiran1.h"
#include "platform/core/Settings.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "platform/widgets/WebAddress.h"
#include "support/ApplicationInFolder.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace casefolio;
using platform::MessageBox;

class TestMainMenu : public QObject {
    Q_OBJECT
  private:
    // Declared before the application, so the folder is removed only after the application object
    // is destroyed.
    QTemporaryDir m_dir;
    test::ApplicationInFolder m_application;

  private slots:
    void initTestCase() { m_application.start(m_dir.path()); } // no connect.ini here
    void cleanupTestCase() { m_application.stop(); }
    // Runs before each test and each data row, so the boxes a test counts are those shown since it
    // began.
    void init() { MessageBox::takeShown(); }

    void startUpCreatesEverythingInOrder() {
        QVERIFY(data::DM && app::Form1 && entry::toroku_kiji && list::kiji_ichiran && about::varsion);
        // The global pointer and the owning component must be the same object, not two data
        // modules.
        QCOMPARE(data::DM, m_application.components().dm.get());
        QVERIFY(!data::DM->IBDatabase1->Connected());
        QVERIFY(MessageBox::takeShown().isEmpty()); // the creation handlers ran without error
        // These three must exist from the start yet stay hidden until a button opens them; the
        // main menu is deliberately not in this loop.
        for (QWidget* w :
             std::initializer_list<QWidget*>{entry::toroku_kiji, list::kiji_ichiran, about::varsion})
            QVERIFY(!w->isVisible());
    }

    void windowLayout() {
        app::TForm1& f = *app::Form1;
        QCOMPARE(f.windowTitle(), QStringLiteral("案件、記事管理ソフト"));
        // Equal minimum and maximum sizes fix the window, which is what lets the controls below
        // have fixed positions.
        QCOMPARE(f.minimumSize(), QSize(434, 181));
        QCOMPARE(f.maximumSize(), QSize(434, 181));
        struct Expected {
            QPushButton* button;
            QRect geometry;
            const char* caption;
        };
        // Button3 and Button4 end on the same right edge: 301 + 125 and 154 + 272 are both 426,
        // which leaves 8 of the 434 pixels, the same margin as on the left.
        const Expected buttons[] = {
            {f.Button1, QRect(8, 48, 121, 57), "記事　案件登録"},
            {f.Button2, QRect(8, 111, 121, 57), "ヘルプボタン"},
            {f.Button3, QRect(301, 111, 125, 57), "閉じる"},
            {f.Button4, QRect(154, 48, 272, 57), "記事　案件一覧"},
            {f.Button5, QRect(154, 143, 125, 26), "バージョン情報"},
        };
        for (const auto& e : buttons) {
            QCOMPARE(e.button->geometry(), e.geometry);
            QCOMPARE(e.button->text(), QString::fromUtf8(e.caption));
        }
        // The panel overhangs the window on purpose: it runs from -88 to 793, past both sides, and
        // down to y 33, so it forms a coloured band above the buttons, which begin at 48.
        QCOMPARE(f.Panel1->geometry(), QRect(-88, -8, 881, 41));
        QCOMPARE(f.Panel1->palette().color(QPalette::Window), QColor(192, 220, 192));
        QCOMPARE(f.Label1->text(), QStringLiteral("メインメニュー"));
        QCOMPARE(f.Label1->pos(), QPoint(104, 16));
        QCOMPARE(f.Label1->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        // Tab order in reading order: the top row, then the bottom row left to right.
        QCOMPARE(f.Button1->nextInFocusChain(), f.Button4);
        // nextInFocusChain gives the direct neighbour even if that takes no focus, so a widget
        // slipped in between two buttons fails here too.
        QCOMPARE(f.Button4->nextInFocusChain(), f.Button2);
        QCOMPARE(f.Button2->nextInFocusChain(), f.Button5);
        QCOMPARE(f.Button5->nextInFocusChain(), f.Button3);
    }

    void creationHandlerChangesNothing() {
        // Called by hand on the running menu; it must not open the database as a side effect.
        app::Form1->FormCreate();
        QVERIFY(!data::DM->IBDatabase1->Connected());
    }

    void manualOpensOnlyItsWebAddress() {
        // Filled by the handler during the click itself, so it can be read as soon as mouseClick
        // returns.
        QList<QUrl> opened;
        platform::setWebAddressHandlerForTests([&](const QUrl& url) {
            opened.append(url);
            return false; // as with no browser: the menu reports nothing
        });
        QTest::mouseClick(app::Form1->Button2, Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        // Only the path and the start of the scheme are compared, so http and https both pass and
        // the host is left open.
        QCOMPARE(opened.at(0).path(), QStringLiteral("/larkmoor/soft/Manual/casefolio_0001.html"));
        QVERIFY(opened.at(0).scheme().startsWith(QStringLiteral("http")));
        QVERIFY(MessageBox::takeShown().isEmpty());

        // A manual address that is no web address is never handed on.
        platform::Settings::setManualAddress(QStringLiteral("/usr/bin/xterm"));
        QTest::mouseClick(app::Form1->Button2, Qt::LeftButton);
        // The address is a shared setting, so the default is restored before the comparison, which
        // leaves the function if it fails.
        platform::Settings::setManualAddress(platform::Settings::defaultManualAddress());
        // Still the single address from the first click: the second click added nothing.
        QCOMPARE(opened.size(), 1);
        // An empty handler replaces the one that holds a reference to opened, a local of this
        // function.
        platform::setWebAddressHandlerForTests({});
    }

    // Without connect.ini the program starts, and the first database operation reports the
    // missing name through the error box; the menu goes on working.
    void firstDatabaseOperationReportsMissingName() {
        QTimer::singleShot(0, [] {}); // keep the event loop honest
        // Had the list opened, this click would return only once it was closed again; here the
        // failed database access comes first.
        QTest::mouseClick(app::Form1->Button4, Qt::LeftButton);
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).kind, MessageBox::Shown::Kind::Error);
        // What to do first, naming the connect.ini looked for; the engine's words below.
        QVERIFY2(shown.at(0).text.startsWith(QStringLiteral("接続先のデータベースが決まっていません。") +
                                             QDir::current().filePath(QStringLiteral("connect.ini"))),
                 qPrintable(shown.at(0).text));
        // The start and the end are checked separately, which leaves the wording between the file
        // name and the blank line free.
        QVERIFY2(shown.at(0).text.endsWith(QStringLiteral("。\n\nDatabase name is missing.")),
                 qPrintable(shown.at(0).text));
        // The failed attempt must leave neither an empty list window nor a half-open connection.
        QVERIFY(!list::kiji_ichiran->isVisible());
        QVERIFY(!data::DM->IBDatabase1->Connected());
    }

    void standardButtonsAreJapanese() {
        QMessageBox box(QMessageBox::Warning, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
        // The box is only built, not shown. startsWith allows a shortcut mark such as (&Y) after
        // the word.
        QVERIFY2(box.button(QMessageBox::Yes)->text().startsWith(QStringLiteral("はい")),
                 qPrintable(box.button(QMessageBox::Yes)->text()));
        QVERIFY(box.button(QMessageBox::No)->text().startsWith(QStringLiteral("いいえ")));
    }

    // The about box is shown modally above the menu, and closing it returns to the menu.
    void aboutBoxIsModal() {
        // Queued before the box opens, because Button5Click blocks until it closes: the timer
        // fires in the box's own event loop, and Close() there lets the call return.
        QTimer::singleShot(0, [] {
            QTRY_VERIFY(about::varsion->isVisible());
            QVERIFY(about::varsion->isModal());
            about::varsion->Close();
        });
        app::Form1->Button5Click();
        QVERIFY(!about::varsion->isVisible());
    }

    void closeEndsTheProgram() {
        app::Form1->show();
        // The window must really be up before the click, or the last check would hold without the
        // button doing anything.
        QVERIFY(QTest::qWaitForWindowExposed(app::Form1));
        QTest::mouseClick(app::Form1->Button3, Qt::LeftButton);
        QVERIFY(!app::Form1->isVisible());
    }

    // Destroying everything commits an open transaction (the data module goes last).
    void endOfProgramCommits() {
        test::TempDatabase db;
        {
            // The inner block destroys these components before the database is read again below.
            auto components = std::make_unique<app::Components>();
            components->dm = test::makeDataModule(db.path());
            auto& dm = *components->dm;
            dm.IBTransaction1->setDefaultDatabase(dm.IBDatabase1.get());
            dm.IBQuery1->SQL.Clear();
            dm.IBQuery1->SQL.Add(
                QStringLiteral("INSERT INTO LIST_TOROKU (KEY1, TAITORU) VALUES (0, 'left open')"));
            dm.IBQuery1->ExecSQL();
            // Shows that ExecSQL left its transaction open, so the row found later can only have
            // been stored by the destruction.
            QVERIFY(dm.IBTransaction1->InTransaction());
        }
        // The second data module is gone, so the global goes back to the application's own. This
        // comes before the comparison, which would leave the function on failure.
        data::DM = m_application.components().dm.get();
        // Reads by path after the module is gone; a row that was rolled back would be missing
        // here.
        QCOMPARE(test::queryColumn(db.path(), QStringLiteral("SELECT TAITORU FROM LIST_TOROKU")),
                 QStringList{QStringLiteral("left open")});
    }

    // The error box's text: "." added after a last character above ".", unless it is Japanese.
    void errorBoxText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << QStringLiteral("abc") << QStringLiteral("abc.");
        QTest::newRow("period") << QStringLiteral("abc.") << QStringLiteral("abc.");
        // The comparison is by character code: the comma is 44, below the period's 46, so nothing
        // is added, while the digit 0 is 48 and gets one.
        QTest::newRow("comma is lower") << QStringLiteral("abc,") << QStringLiteral("abc,");
        QTest::newRow("digit") << QStringLiteral("160") << QStringLiteral("160.");
        // The program's own Japanese sentences are shown as written.
        QTest::newRow("japanese full stop") << QStringLiteral("失敗。") << QStringLiteral("失敗。");
        QTest::newRow("japanese without stop")
            << QStringLiteral("保存してあります") << QStringLiteral("保存してあります");
        // The bracket's code is far above the period's, so only the exception for Japanese, which
        // covers full-width punctuation too, keeps it unchanged.
        QTest::newRow("full-width bracket")
            << QStringLiteral("（100 行まで）") << QStringLiteral("（100 行まで）");
        // Only the last character decides: Japanese inside the text does not matter, and the final
        // y gets its period.
        QTest::newRow("engine text naming a japanese file")
            << QStringLiteral("I/O error for file \"/home/太郎/記事\"\n-No such file or directory")
            << QStringLiteral("I/O error for file \"/home/太郎/記事\"\n-No such file or directory.");
        // With no last character to look at, the text stays empty and no lone period appears.
        QTest::newRow("empty") << QString() << QString();
    }
    void errorBoxText() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(platform::errorBoxText(message), shown);
        // Advice goes above, as written, and never changes how the engine's text is shown.
        const QString advice = QStringLiteral("もう一度「登録」を押してください。");
        // With advice, "160" becomes the advice, a blank line and "160."; an empty message gives
        // the advice alone, without trailing line breaks.
        QCOMPARE(platform::errorBoxText(advice, message),
                 message.isEmpty() ? advice : advice + QStringLiteral("\n\n") + shown);
    }
};

QTEST_MAIN(TestMainMenu)
#include "test_main_menu.moc"
