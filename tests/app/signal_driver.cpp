// signal_driver SITUATION
// Runs the program's real entry (app::Project1) on the database that connect.ini in the
// current folder names, presses the windows' buttons as a user would until SITUATION stands,
// and says so on stdout, so that the termination test can send its signal at that moment:
//   idle        the list was opened and closed again; the main menu waits
//   question    list, double-click on the first article, entry form, 削除: the question is up
//   registered  the entry form for a new article, 登録 pressed: "登録しました。" is up
//   reading     the list reads every article, its progress dialog is up and the read
//               transaction open (a lock of the driver's own on one of the rows holds the
//               reading there, so that it cannot end before its progress shows); the lock
//               goes and the reading goes on after a line on standard input
// Lines, flushed at once:
//   up SITUATION [TEXT]  (the situation stands; TEXT is the text of the box that is up)
//   ended CODE           (the program's entry returned CODE)
#include "app/Project1.h"
#include "app/main1.h"
#include "data/program/ProgramConnections.h"
#include "entry/toroku_kiji1.h"
#include "list/kiji_ichiran1.h"
#include "platform/widgets/LongOperation.h"
#include "support/ArticleSamples.h"
#include "support/DriverOutput.h"
#include "support/EntryFormFill.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

using namespace casefolio;

namespace {

using test::report;

QString g_situation;
// The row lock that holds the list's reading until the signal is on its way.
std::unique_ptr<test::SideConnection> g_heldRow;

// Reacts once to the first showing of a window that matches, on the event loop that then
// runs (a modal window's own, for the windows shown modally).
class Script : public QObject {
  public:
    using Match = std::function<bool(QWidget*)>;
    using Action = std::function<void(QWidget*)>;

    explicit Script(QObject* parent) : QObject(parent) {}

    void onShown(Match match, Action action) { m_reactions.push_back({std::move(match), std::move(action)}); }
    // The same, at once, inside the showing (before the window's own event loop runs).
    void duringShow(Match match, Action action) {
        m_reactions.push_back({std::move(match), std::move(action), true});
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow())
            return false;
        for (auto it = m_reactions.begin(); it != m_reactions.end(); ++it) {
            if (!it->match(window))
                continue;
            const Reaction reaction = *it;
            m_reactions.erase(it);
            if (reaction.atOnce)
                reaction.action(window);
            else
                QTimer::singleShot(0, window, [window, action = reaction.action] { action(window); });
            break;
        }
        return false;
    }

  private:
    struct Reaction {
        Match match;
        Action action;
        bool atOnce = false;
    };
    std::vector<Reaction> m_reactions;
};

template <typename T> bool isA(QWidget* window) {
    return qobject_cast<T*>(window) != nullptr;
}

void reportUp(const QString& text = QString()) {
    report(QStringLiteral("up ") + g_situation + (text.isEmpty() ? QString() : QLatin1Char(' ') + text));
}

void reportBoxUp(QWidget* box) {
    reportUp(static_cast<QMessageBox*>(box)->text());
}

void pressInMainMenu(Script* script) {
    app::TForm1& menu = *app::Form1;
    if (g_situation == QLatin1String("idle")) {
        script->onShown(isA<list::Tkiji_ichiran>, [](QWidget*) { list::kiji_ichiran->Button2->click(); });
        menu.Button4->click(); // returns once the list is closed again
        reportUp();
    } else if (g_situation == QLatin1String("question")) {
        script->onShown(isA<list::Tkiji_ichiran>, [](QWidget*) {
            list::TStringGrid& grid = *list::kiji_ichiran->SGrid1;
            grid.setRow(2);
            list::kiji_ichiran->SGrid1DblClickAt(grid.CellRect(3, 2).center());
        });
        script->onShown(isA<entry::Ttoroku_kiji>, [](QWidget*) { entry::toroku_kiji->Button4->click(); });
        script->onShown(isA<QMessageBox>, reportBoxUp);
        menu.Button4->click();
    } else if (g_situation == QLatin1String("registered")) {
        script->onShown(isA<entry::Ttoroku_kiji>, [](QWidget*) {
            test::fillEntryForm(*entry::toroku_kiji, test::articleFor(QStringLiteral("SIG-registered")));
            entry::toroku_kiji->Button3->click();
        });
        script->onShown(isA<QMessageBox>, reportBoxUp);
        menu.Button1->click();
    } else if (g_situation == QLatin1String("reading")) {
        // The reading waits at this row for the lock's end (its transaction waits for other
        // users' changes), however fast the rest is read: its progress is sure to show.
        g_heldRow = std::make_unique<test::SideConnection>(
            QDir::current().absoluteFilePath(QStringLiteral("data/DATA.FDB")),
            QStringList{QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                        QStringLiteral("nowait")});
        g_heldRow->query.SQL.Clear();
        g_heldRow->query.SQL.Add(QStringLiteral("SELECT KEY1 FROM LIST_TOROKU WHERE KEY1 = 150 WITH LOCK"));
        g_heldRow->query.Open();
        if (g_heldRow->query.Eof())
            test::fail(QStringLiteral("no article under key 150 to hold the reading at"));
        script->duringShow(isA<QProgressDialog>, [](QWidget*) {
            reportUp();
            std::string line;
            std::getline(std::cin, line);
            g_heldRow.reset(); // its end lets the reading go on
        });
        menu.Button4->click();
    } else {
        test::fail(QStringLiteral("unknown situation %1").arg(g_situation));
    }
}

// Called by the application object's constructor, inside the program's entry.
void watchWindows() {
    auto* script = new Script(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(script);
    script->onShown(isA<app::TForm1>, [script](QWidget*) { pressInMainMenu(script); });
}

} // namespace

int main(int argc, char** argv) {
    data::useProgramConnections();
    if (argc != 2)
        return 2;
    g_situation = QString::fromLocal8Bit(argv[1]);
    // The reading's progress dialog at once, and every few rows the events are looked at.
    platform::LongOperation::setTimingForTests(0, 0);
    qAddPreRoutine(watchWindows);
    const int code = app::Project1(argc, argv);
    report(QStringLiteral("ended %1").arg(code));
    return code;
}
