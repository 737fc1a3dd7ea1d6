#include "Settings.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSettings>
#include <QThread>
#include <QVariant>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>

namespace casefolio::platform {

namespace {
QString g_password;
// The password is read on the data module's worker and its checks' threads too.
std::mutex g_passwordGuard;
std::function<std::optional<QString>(const QString&)> g_prompt;

QSettings store() {
    return QSettings(QStringLiteral("casefolio"), QStringLiteral("casefolio"));
}

// Each row stands at its setting's place, so that info() is an index.
constexpr bool tableInOrder() {
    for (std::size_t i = 0; i < std::size(kSettings); ++i)
        if (static_cast<std::size_t>(kSettings[i].setting) != i)
            return false;
    return true;
}
static_assert(tableInOrder());

QString keyOf(Setting setting) {
    const SettingInfo& row = Settings::info(setting);
    return QLatin1String(row.group) + QLatin1Char('/') + QLatin1String(row.key);
}

QVariant stored(Setting setting) {
    return store().value(keyOf(setting), Settings::defaultText(setting));
}

// The stored whole number when it passes the check; otherwise nullopt.
std::optional<int> storedNumber(Setting setting, bool (*acceptable)(int)) {
    bool ok = false;
    const int value = stored(setting).toInt(&ok);
    return ok && acceptable(value) ? std::optional<int>(value) : std::nullopt;
}
} // namespace

const SettingInfo& Settings::info(Setting setting) {
    return kSettings[static_cast<std::size_t>(setting)];
}
QString Settings::defaultText(Setting setting) {
    return QString::fromUtf8(info(setting).defaultValue);
}
int Settings::defaultNumber(Setting setting) {
    return defaultText(setting).toInt();
}
bool Settings::defaultSwitch(Setting setting) {
    return QVariant(defaultText(setting)).toBool();
}

QString Settings::databaseUserName() {
    return stored(Setting::DatabaseUserName).toString();
}
void Settings::setDatabaseUserName(const QString& name) {
    store().setValue(keyOf(Setting::DatabaseUserName), name);
}
QString Settings::databaseRole() {
    return stored(Setting::DatabaseRole).toString().trimmed();
}
void Settings::setDatabaseRole(const QString& role) {
    store().setValue(keyOf(Setting::DatabaseRole), role);
}

QString Settings::defaultManualAddress() {
    return defaultText(Setting::ManualAddress);
}
QString Settings::manualAddress() {
    return stored(Setting::ManualAddress).toString();
}
void Settings::setManualAddress(const QString& address) {
    store().setValue(keyOf(Setting::ManualAddress), address);
}

bool Settings::backupAutomatic() {
    return stored(Setting::BackupAutomatic).toBool();
}
int Settings::backupMinimumAgeHours() {
    return storedNumber(Setting::BackupMinimumAgeHours, [](int hours) { return hours >= 0; })
        .value_or(defaultNumber(Setting::BackupMinimumAgeHours));
}
bool Settings::backupOnlyWhenChanged() {
    return stored(Setting::BackupOnlyWhenChanged).toBool();
}
int Settings::backupKeep() {
    return storedNumber(Setting::BackupKeep, [](int keep) { return keep >= 1; })
        .value_or(defaultNumber(Setting::BackupKeep));
}

int Settings::exportRemovalAgeDays() {
    return storedNumber(Setting::ExportRemovalAgeDays, [](int days) { return days > 0; }).value_or(0);
}
void Settings::setExportRemovalAgeDays(int days) {
    store().setValue(keyOf(Setting::ExportRemovalAgeDays), days);
}

int Settings::connectTimeoutSeconds() {
    return storedNumber(Setting::ConnectTimeoutSeconds, [](int seconds) { return seconds > 0; })
        .value_or(defaultNumber(Setting::ConnectTimeoutSeconds));
}
int Settings::registerWaitSeconds() {
    return storedNumber(Setting::RegisterWaitSeconds, [](int seconds) { return seconds > 0; })
        .value_or(defaultNumber(Setting::RegisterWaitSeconds));
}
int Settings::answerTimeoutSeconds() {
    return storedNumber(Setting::AnswerTimeoutSeconds, [](int seconds) { return seconds > 0; })
        .value_or(defaultNumber(Setting::AnswerTimeoutSeconds));
}

QString Settings::password() {
    const std::lock_guard<std::mutex> lock(g_passwordGuard);
    return g_password;
}
void Settings::setPassword(const QString& password) {
    const std::lock_guard<std::mutex> lock(g_passwordGuard);
    g_password = password;
}
void Settings::forgetPassword() {
    const std::lock_guard<std::mutex> lock(g_passwordGuard);
    g_password.fill(QChar(0));
    g_password.clear();
}

void Settings::setPasswordPrompt(std::function<std::optional<QString>(const QString&)> prompt) {
    g_prompt = std::move(prompt);
}
std::optional<QString> Settings::askPassword(const QString& database) {
    if (!g_prompt)
        return std::nullopt;
    // The prompt is a dialog: asked from the data module's worker, it is shown on the window's
    // thread, which meanwhile waits for the worker in an event loop of its own. The answer comes
    // back under a mutex of our own (a blocking queued call's semaphore is invisible to the
    // thread sanitizer); the call's object tells the worker when it goes, asked or not (a
    // call dropped at the program's end answers "no password").
    struct Handoff {
        std::mutex guard;
        std::condition_variable ended;
        bool done = false;
        std::optional<QString> answer;
    };
    struct EndOfCall {
        explicit EndOfCall(std::shared_ptr<Handoff> shared) : handoff(std::move(shared)) {}
        EndOfCall(const EndOfCall&) = delete;
        EndOfCall& operator=(const EndOfCall&) = delete;
        std::shared_ptr<Handoff> handoff;
        ~EndOfCall() {
            const std::lock_guard<std::mutex> lock(handoff->guard);
            handoff->done = true;
            handoff->ended.notify_all();
        }
    };
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() == application->thread())
        return g_prompt(database);
    const auto handoff = std::make_shared<Handoff>();
    QMetaObject::invokeMethod(
        application,
        [end = std::make_shared<const EndOfCall>(handoff), database] {
            std::optional<QString> answer = g_prompt(database);
            const std::lock_guard<std::mutex> lock(end->handoff->guard);
            end->handoff->answer = std::move(answer);
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(handoff->guard);
    handoff->ended.wait(lock, [&] { return handoff->done; });
    return std::move(handoff->answer);
}

} // namespace casefolio::platform
