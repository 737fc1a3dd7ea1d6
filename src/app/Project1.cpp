#include "Project1.h"

#include "AutomaticBackup.h"
#include "SingleInstance.h"
#include "about/varsion1.h"
#include "data/articles/Schema.h"
#include "data/engine/EngineEnvironment.h"
#include "data/engine/EngineShutdown.h"
#include "data/engine/EngineWarmUp.h"
#include "data/program/ConnectIni.h"
#include "data/program/DM1.h"
#include "data/program/ProgramConnections.h"
#include "entry/toroku_kiji1.h"
#include "list/kiji_ichiran1.h"
#include "main1.h"
#include "platform/core/Settings.h"
#include "platform/core/TerminationSignals.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/MessageBox.h"
#include "platform/widgets/WaitCursor.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QInputDialog>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QTimer>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>

// The program's resources live in a static library: registered by hand (outside any namespace).
static void registerResources() {
    Q_INIT_RESOURCE(casefolio);
}

namespace casefolio::app {

Components::Components() = default;

Components::~Components() {
    engineWarmUp.reset();
    varsion.reset();
    kiji_ichiran.reset();
    toroku_kiji.reset();
    form1.reset();
    dm.reset();
    data::DM = nullptr;
}

void initializeApplication() {
    QCoreApplication::setOrganizationName(QStringLiteral("casefolio"));
    QCoreApplication::setApplicationName(QStringLiteral("casefolio"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CASEFOLIO_VERSION));

    // Standard buttons (はい, いいえ, キャンセル) in Japanese, from Qt's own translations.
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    QApplication::setFont(platform::windowFont());
    // Every window, the message boxes among them, carries the program's icon.
    registerResources();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/casefolio/casefolio.png")));

    platform::installWaitCursor();
    platform::Settings::setPasswordPrompt([](const QString& database) -> std::optional<QString> {
        bool ok = false;
        const QString password = QInputDialog::getText(
            QApplication::activeWindow(), platform::applicationTitle(),
            QStringLiteral("データベース %1 のパスワードを入力してください。").arg(database),
            QLineEdit::Password, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return password;
    });
}

std::unique_ptr<Components> createComponents() {
    auto c = std::make_unique<Components>();
    c->dm = std::make_unique<data::TDM>(); // runs DataModuleCreate
    c->form1 = std::make_unique<TForm1>();
    platform::runHandler([&] { c->form1->FormCreate(); });
    c->toroku_kiji = std::make_unique<entry::Ttoroku_kiji>(c->form1.get());
    platform::runHandler([&] { c->toroku_kiji->FormCreate(); });
    c->kiji_ichiran = std::make_unique<list::Tkiji_ichiran>(c->form1.get());
    platform::runHandler([&] { c->kiji_ichiran->FormCreate(); });
    c->varsion = std::make_unique<about::Tvarsion>(c->form1.get());
    platform::runHandler([&] { c->varsion->FormCreate(); });
    return c;
}

namespace {
// How long the engine may take to end once the windows are gone.
constexpr int kEngineShutdownMs = 15000;

bool haveDisplay() {
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland"))
        return true; // offscreen, vnc, ...: Qt needs no display server
    return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}
} // namespace

int Project1(int argc, char** argv) {
    if (!haveDisplay()) {
        std::fputs(
            "casefolio: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
            "Start casefolio from a desktop session, or under xvfb-run.\n",
            stderr);
        return 2;
    }
    data::useProgramConnections();
    data::prepareFirebirdEnvironment();
    QApplication application(argc, argv);
    initializeApplication();

    const QStringList arguments = QApplication::arguments();
    // The desktop launcher's way to show why a start failed: the message in the error box.
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--show-error")); at > 0) {
        platform::MessageBox::ShowError(arguments.value(at + 1));
        return 1;
    }
    // One window per user and database: a second start brings the running one to the front.
    SingleInstance instance;
    QWidget* mainWindow = nullptr;
    if (!arguments.contains(QStringLiteral("--new-instance")) &&
        !instance.claim(data::readConnectIni(QDir::currentPath()).name, [&] { bringToFront(mainWindow); }))
        return 0;

    std::unique_ptr<Components> components;
    try {
        components = createComponents();
    } catch (...) {
        // Only the data module's own creation can end the program before any window shows.
        platform::showErrorBox(std::current_exception());
        return 1;
    }
    mainWindow = components->form1.get();
    components->form1->show();
    // Logout, shutdown, Ctrl+C and kill end the program as 閉じる does: every event loop ends
    // (the main one and those of open dialogs), then the windows and the data module go as
    // at a normal end, which commits an open transaction.
    platform::installTerminationHandlers([](int) { QCoreApplication::exit(0); });
    // Once the menu is on screen: the engine loads while the user looks at it.
    QTimer::singleShot(0, components->form1.get(), [&components] {
        components->engineWarmUp = std::make_unique<data::EngineWarmUp>(data::DM->IBDatabase1->Connection);
    });
    QTimer::singleShot(0, components->form1.get(), [] { reportLastAutomaticBackup(); });
    const int code = QApplication::exec();
    const QString database = components->dm->IBDatabase1->Connection.DatabaseName;
    components.reset();
    startAutomaticBackup(database);
    // Every connection is closed. The engine's own end can wait forever on a file that a killed
    // program left locked, and a connection given up to a silent server may still be in a call
    // that never returns; the program ends all the same.
    const bool operationLeftBehind = data::DataWorker::anyStillStuck();
    if (operationLeftBehind || !data::shutDownClientLibrary(kEngineShutdownMs)) {
        // Said where the session's log keeps it: the engine's files stay as a killed program
        // leaves them.
        std::fputs(
            operationLeftBehind
                ? "casefolio: a database operation did not stop in time; ended without waiting for it\n"
                : "casefolio: the database engine did not end in time; ended without waiting for it\n",
            stderr);
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}

} // namespace casefolio::app
