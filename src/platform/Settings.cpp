/*
 * Keeps the user name and the manual address in QSettings, and the password in a variable for the
 * run. Stored values are read and written through a store opened for each call, so nothing is
 * cached here between calls.
 */
#include "Settings.h"

#include <QSettings>

namespace casefolio::platform {

namespace {
QString g_password;
std::function<std::optional<QString>(const QString&)> g_prompt;

// QSettings cannot be copied; returning it works because the object is built directly in the
// caller. That temporary ends with the caller's statement, and its destructor writes pending
// changes.
QSettings store() {
    return QSettings(QStringLiteral("casefolio"), QStringLiteral("casefolio"));
}
} // namespace

QString Settings::databaseUserName() {
    return store().value(QStringLiteral("database/user_name"), QStringLiteral("SYSDBA")).toString();
}
void Settings::setDatabaseUserName(const QString& name) {
    store().setValue(QStringLiteral("database/user_name"), name);
}

QString Settings::defaultManualAddress() {
    return QStringLiteral("https://www.larkmoor.example/larkmoor/soft/Manual/casefolio_0001.html");
}
QString Settings::manualAddress() {
    return store().value(QStringLiteral("manual/address"), defaultManualAddress()).toString();
}
void Settings::setManualAddress(const QString& address) {
    store().setValue(QStringLiteral("manual/address"), address);
}

QString Settings::password() {
    return g_password;
}
void Settings::setPassword(const QString& password) {
    g_password = password;
}
void Settings::forgetPassword() {
    // The order matters: after clear() there would be no characters left to overwrite.
    g_password.fill(QChar(0));
    g_password.clear();
}

void Settings::setPasswordPrompt(std::function<std::optional<QString>(const QString&)> prompt) {
    g_prompt = std::move(prompt);
}
std::optional<QString> Settings::askPassword(const QString& database) {
    // Calling an empty std::function would throw, so a missing prompt reads as no password given.
    if (!g_prompt)
        return std::nullopt;
    return g_prompt(database);
}

} // namespace casefolio::platform
