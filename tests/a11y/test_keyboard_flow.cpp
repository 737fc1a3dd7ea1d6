// A person without a mouse: the program's real windows, modal as the program shows them, driven
// by key events alone (no mouse event at all) from the main menu to its close. Each step waits,
// bounded, for its outcome in the database or on screen before the next key: a statement may
// run on another thread while its window waits, so nothing is there merely because the key
// event returned.

#include "app/Project1.h"
#include "app/main1.h"
#include "data/program/DM1.h"
#include "entry/MemoEdit.h"
#include "entry/toroku_kiji1.h"
#include "list/SheetExport.h"
#include "list/kiji_ichiran1.h"
#include "platform/widgets/LongOperation.h"
#include "platform/widgets/MessageBox.h"
#include "support/ApplicationInFolder.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace casefolio;
using platform::MessageBox;

namespace {

// How long one step may take to show its outcome: generous, for a busy machine (the whole flow
// takes a few seconds), and the whole flow within Qt Test's five minutes for a test function.
constexpr qint64 kStepBoundMs = 60000;
constexpr int kFlowBoundMs = 250000;

QWidget* keyTarget() {
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    return QApplication::activeWindow();
}

// One key, where the keyboard sends it: to the widget with the focus.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(keyTarget(), key, modifiers);
}

// Typed text, a key event per character as a keyboard or an input method delivers it.
void type(const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, keyTarget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Tab (or Shift+Tab) until the control has the focus; false when it is not reached within a
// round of the window's controls.
bool tabTo(QWidget* control, bool backwards = false) {
    for (int i = 0; i < 30 && QApplication::focusWidget() != control; ++i)
        press(backwards ? Qt::Key_Backtab : Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
    return QApplication::focusWidget() == control;
}

QString nameOf(const QObject* object) {
    return object ? object->objectName() : QStringLiteral("nothing");
}

// The steps of the flow, each run once the one before has shown its outcome. A step's action
// may open a modal window: the steps after it then run inside that window's event loop, as a
// person's next keys do.
class KeyDriver : public QObject {
  public:
    struct Step {
        QString outcome;             // what the step waits for, named in a failure
        std::function<bool()> ready; // the outcome of the step before is there
        std::function<void()> keys;  // the keys of this step
    };

    KeyDriver(QWidget* mainWindow, QList<Step> steps) : m_mainWindow(mainWindow), m_steps(std::move(steps)) {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &KeyDriver::tick);
    }
    void start() {
        m_waiting.start();
        m_timer.start();
    }
    bool finished() const { return m_next >= m_steps.size() || !m_failure.isEmpty(); }
    const QString& failure() const { return m_failure; }

  private:
    void tick() {
        if (m_next >= m_steps.size()) {
            m_timer.stop();
            return;
        }
        if (!m_failure.isEmpty()) {
            // Unwinds the modal windows that a failed flow left open.
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
            else
                m_timer.stop();
            return;
        }
        // The window manager's part (the offscreen platform has none): when a window closes,
        // the one below it becomes active again, with the focus where it was.
        if (!QApplication::activeWindow()) {
            QWidget* top = QApplication::activeModalWidget();
            if (!top)
                top = m_mainWindow;
            if (top && top->isVisible())
                top->activateWindow();
        }
        const Step& step = m_steps.at(m_next);
        if (!step.ready()) {
            if (m_waiting.elapsed() > kStepBoundMs)
                m_failure = QStringLiteral("step %1: no %2 (active window %3, focus on %4)")
                                .arg(m_next)
                                .arg(step.outcome, nameOf(QApplication::activeWindow()),
                                     nameOf(QApplication::focusWidget()));
            return;
        }
        // Counted first, and the keys sent once this timer's turn has ended: they may open a
        // modal window, whose loop runs the next steps, and a timer does not fire again while
        // its own timeout is being handled.
        ++m_next;
        m_waiting.restart();
        QTimer::singleShot(0, this, step.keys);
    }

    QWidget* m_mainWindow;
    QList<Step> m_steps;
    qsizetype m_next = 0;
    QString m_failure;
    QTimer m_timer;
    QElapsedTimer m_waiting;
};

QString accessibleText(QWidget* widget, QAccessible::Text text) {
    QAccessibleInterface* accessible = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return accessible ? accessible->text(text) : QString();
}

// Every message and question shown so far, in order.
QStringList shownSoFar() {
    static QStringList shown;
    shown.append(MessageBox::takeShownTexts());
    return shown;
}
qsizetype timesShown(const QString& text) {
    return shownSoFar().count(text);
}

} // namespace

class TestKeyboardFlow : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir m_dir;
    QString m_database;
    test::ApplicationInFolder m_application;
    QStringList m_opened;

    QStringList rows() const { return test::storedRows(m_database); }

  private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // Exports go to the documents folder of a home of this test's own.
        const QString home = m_dir.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/.config")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home + QStringLiteral("/.local/share")));
        const QString folder = m_dir.filePath(QStringLiteral("program"));
        QDir().mkpath(folder);
        m_database = test::prepareLocalFolder(folder);
        m_application.start(folder);
        list::setWorkbookOpenerForTests([this](const QString& path) {
            m_opened.append(path);
            return true;
        });
    }
    void cleanupTestCase() {
        list::setWorkbookOpenerForTests({});
        m_application.stop();
    }

    void everyActionByKeys() {
        auto& menu = *app::Form1;
        auto& form = *entry::toroku_kiji;
        auto& list = *list::kiji_ichiran;
        const auto active = [](QWidget* window) { return QApplication::activeWindow() == window; };
        const auto focused = [](QWidget* control) { return QApplication::focusWidget() == control; };
        const auto gridTitles = [&list] {
            QStringList titles;
            for (int r = list.SGrid1->FixedRows(); r < list.SGrid1->RowCount(); ++r)
                if (!list.SGrid1->Cells(0, r).isEmpty())
                    titles.append(list.SGrid1->Cells(3, r));
            return titles;
        };
        const QString alpha = QStringLiteral("Alpha 記事");

        KeyDriver driver(
            &menu,
            {
                {QStringLiteral("entry form with the focus on the title"),
                 [&] {
                     return active(&form) && focused(form.Edit1) &&
                            form.Label7->text() == QStringLiteral("---");
                 },
                 [&] {
                     type(alpha);
                     press(Qt::Key_Tab);
                     type(QStringLiteral("概要A"));
                     press(Qt::Key_Tab);
                     type(QStringLiteral("https://example.com/a"));
                     press(Qt::Key_Tab); // ブラウザを開く
                     press(Qt::Key_Tab);
                     type(QStringLiteral("相手A"));
                     press(Qt::Key_Tab);
                     type(QStringLiteral("メモA"));
                     press(Qt::Key_Return, Qt::ControlModifier); // 登録
                 }},
                {QStringLiteral("first article stored, the form ready for the next"),
                 [&] {
                     const QStringList stored = rows();
                     return stored.size() == 1 &&
                            stored.at(0).startsWith(
                                QStringLiteral("1#Alpha 記事|概要A|https://example.com/a|相手A|メモA|")) &&
                            stored.at(0).endsWith(QStringLiteral("|2")) &&
                            timesShown(QStringLiteral("登録しました。")) == 1 &&
                            form.Label7->text() == QStringLiteral("---") && form.Edit1->text().isEmpty();
                 },
                 [&] {
                     QVERIFY(tabTo(form.Edit1, true));
                     type(QStringLiteral("Beta"));
                     press(Qt::Key_Tab, Qt::NoModifier);
                     press(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier); // 登録, keypad Enter
                 }},
                {QStringLiteral("second article stored"),
                 [&] {
                     const QStringList stored = rows();
                     return stored.size() == 2 && stored.at(1).startsWith(QStringLiteral("2#Beta|")) &&
                            timesShown(QStringLiteral("登録しました。")) == 2;
                 },
                 [&] {
                     // Escape keeps the form (and what is typed in it); Ctrl+W closes it.
                     type(QStringLiteral("unsaved"));
                     press(Qt::Key_Escape);
                     QVERIFY(form.isVisible());
                     press(Qt::Key_W, Qt::ControlModifier);
                 }},
                {QStringLiteral("main menu back, the entry form closed"),
                 [&] {
                     return !form.isVisible() && active(&menu) &&
                            QApplication::activeModalWidget() == nullptr;
                 },
                 [&] {
                     QVERIFY(tabTo(menu.Button4)); // 記事　案件一覧
                     press(Qt::Key_Space);
                 }},
                {QStringLiteral("list of both articles with the focus on the grid"),
                 [&] {
                     return active(&list) && focused(list.SGrid1) &&
                            gridTitles() == QStringList{alpha, QStringLiteral("Beta")};
                 },
                 [&] { press(Qt::Key_F, Qt::ControlModifier); }},
                {QStringLiteral("focus on the search text"), [&] { return focused(list.Edit1); },
                 [&] {
                     type(QStringLiteral("alpha"));
                     press(Qt::Key_Return); // 表示
                 }},
                {QStringLiteral("the search's one article"),
                 [&] { return gridTitles() == QStringList{alpha}; },
                 [&] {
                     QVERIFY(tabTo(list.SGrid1));
                     press(Qt::Key_Return); // opens the current row's article
                 }},
                {QStringLiteral("the article in the entry form, edit mode"),
                 [&] {
                     return active(&form) && form.Label7->text() == QStringLiteral("1") &&
                            form.Edit1->text() == alpha && focused(form.Edit1) && form.Button4->isEnabled();
                 },
                 [&] {
                     type(QStringLiteral("Gamma")); // over the selected title
                     press(Qt::Key_Return, Qt::ControlModifier);
                 }},
                {QStringLiteral("the article replaced under its key"),
                 [&] {
                     const QStringList stored = rows();
                     return stored.size() == 2 && stored.at(0).startsWith(QStringLiteral("1#Gamma|概要A|")) &&
                            timesShown(QStringLiteral("登録しました。")) == 3 &&
                            form.Label7->text() == QStringLiteral("---");
                 },
                 [&] { press(Qt::Key_W, Qt::ControlModifier); }},
                {QStringLiteral("the list showing the replaced article"),
                 [&] {
                     return active(&list) && focused(list.SGrid1) &&
                            gridTitles() == QStringList{QStringLiteral("Gamma")};
                 },
                 [&] { press(Qt::Key_Space); }},
                {QStringLiteral("the replaced article in the entry form"),
                 [&] {
                     return active(&form) && form.Label7->text() == QStringLiteral("1") &&
                            focused(form.Edit1);
                 },
                 [&] {
                     MessageBox::setNextAnswer(MessageBox::Answer::Yes);
                     QVERIFY(tabTo(form.Button4)); // 削除
                     press(Qt::Key_Space);
                 }},
                {QStringLiteral("the article deleted, the list without it"),
                 [&] {
                     const QStringList stored = rows();
                     return stored.size() == 1 && stored.at(0).startsWith(QStringLiteral("2#Beta|")) &&
                            timesShown(QStringLiteral("削除しました。")) == 1 && active(&list) &&
                            gridTitles().isEmpty();
                 },
                 [&] {
                     press(Qt::Key_F, Qt::ControlModifier);
                     press(Qt::Key_A, Qt::ControlModifier);
                     press(Qt::Key_Backspace);
                     press(Qt::Key_F5); // 表示 with no search text: every article
                 }},
                {QStringLiteral("every article listed again"),
                 [&] { return gridTitles() == QStringList{QStringLiteral("Beta")}; },
                 [&] { press(Qt::Key_E, Qt::ControlModifier); }},
                {QStringLiteral("the list exported and opened"),
                 [&] {
                     // The export's progress dialog (shown when the writing takes longer) tells a
                     // screen reader what it counts.
                     const auto* progress =
                         list.findChild<QProgressDialog*>(QStringLiteral("ExportProgress"));
                     return !list.exportRunning() && m_opened.size() == 1 &&
                            QFileInfo(m_opened.at(0)).size() > 0 &&
                            m_opened.at(0).startsWith(list::exportFolder()) && progress &&
                            accessibleText(progress->findChild<QProgressBar*>(), QAccessible::Name) ==
                                QStringLiteral("書き出した行の件数");
                 },
                 [&] { press(Qt::Key_Escape); }},
                {QStringLiteral("the list closed by Escape"),
                 [&] {
                     return !list.isVisible() && active(&menu) &&
                            QApplication::activeModalWidget() == nullptr;
                 },
                 [&] {
                     // The main menu's Escape would end the program without asking: it does nothing.
                     press(Qt::Key_Escape);
                     QVERIFY(menu.isVisible());
                     press(Qt::Key_W, Qt::ControlModifier);
                 }},
                {QStringLiteral("the main menu closed"), [&] { return !menu.isVisible(); }, [] {}},
            });

        menu.show();
        menu.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&menu));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(menu.Button1));
        driver.start();
        press(Qt::Key_Space); // 記事　案件登録: the entry form, whose loop runs the first steps
        QVERIFY(QTest::qWaitFor([&] { return driver.finished() && !QApplication::activeModalWidget(); },
                                kFlowBoundMs));
        QVERIFY2(driver.failure().isEmpty(), qPrintable(driver.failure()));
        QVERIFY(driver.finished());
        const QString registered = QStringLiteral("登録しました。");
        QCOMPARE(shownSoFar(),
                 (QStringList{registered, registered, registered, QStringLiteral("削除しますか？"),
                              QStringLiteral("削除しました。")}));
    }

    // The progress dialog of a long operation on the window's thread tells a screen reader what
    // it counts, and the count itself, which an indeterminate bar has no value for.
    void progressDialogSaysWhatItCounts() {
        platform::LongOperation::setTimingForTests(0, 0);
        QWidget parent;
        {
            platform::LongOperation operation(&parent, QStringLiteral("記事の読み込み"), 0,
                                              QStringLiteral("読み込んだ記事の件数"));
            QProgressDialog* dialog = nullptr;
            for (int i = 0; i < 64 * 4 && !dialog; ++i) {
                operation.step(1234);
                dialog = parent.findChild<QProgressDialog*>(QStringLiteral("LongOperationProgress"));
            }
            QVERIFY(dialog);
            auto* bar = dialog->findChild<QProgressBar*>();
            QCOMPARE(accessibleText(bar, QAccessible::Name), QStringLiteral("読み込んだ記事の件数"));
            QCOMPARE(accessibleText(bar, QAccessible::Description),
                     QStringLiteral("記事の読み込み…（1234 件）"));
            QCOMPARE(accessibleText(dialog->findChild<QPushButton*>(), QAccessible::Description),
                     QStringLiteral("記事の読み込みを取り消します（Esc）"));
        }
        platform::LongOperation::setTimingForTests(-1, -1);
    }
};

QTEST_MAIN(TestKeyboardFlow)
#include "test_keyboard_flow.moc"
