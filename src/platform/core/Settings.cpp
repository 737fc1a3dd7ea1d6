#include "Settings.h"

#include <QSettings>

namespace casefolio::platform {

namespace {
QString g_password;
std::function<std::optional<QString>(const QString&)> g_prompt;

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

bool Settings::backupAutomatic() {
    return store().value(QStringLiteral("backup/automatic"), true).toBool();
}
int Settings::backupMinimumAgeHours() {
    bool ok = false;
    const int hours = store().value(QStringLiteral("backup/minimum_age_hours"), 24).toInt(&ok);
    return ok && hours >= 0 ? hours : 24;
}
bool Settings::backupOnlyWhenChanged() {
    return store().value(QStringLiteral("backup/only_when_changed"), true).toBool();
}
int Settings::backupKeep() {
    bool ok = false;
    const int keep = store().value(QStringLiteral("backup/keep"), 7).toInt(&ok);
    return ok && keep >= 1 ? keep : 7;
}

int Settings::exportRemovalAgeDays() {
    bool ok = false;
    const int days = store().value(QStringLiteral("exports/offer_removal_after_days"), 30).toInt(&ok);
    return ok && days > 0 ? days : 0;
}
void Settings::setExportRemovalAgeDays(int days) {
    store().setValue(QStringLiteral("exports/offer_removal_after_days"), days);
}

namespace {
int positiveSeconds(const QString& key, int fallback) {
    bool ok = false;
    const int seconds = store().value(key, fallback).toInt(&ok);
    return ok && seconds > 0 ? seconds : fallback;
}
} // namespace

int Settings::connectTimeoutSeconds() {
    return positiveSeconds(QStringLiteral("database/connect_timeout_seconds"), 10);
}
int Settings::registerWaitSeconds() {
    return positiveSeconds(QStringLiteral("database/register_wait_seconds"), 10);
}

QString Settings::password() {
    return g_password;
}
void Settings::setPassword(const QString& password) {
    g_password = password;
}
void Settings::forgetPassword() {
    g_password.fill(QChar(0));
    g_password.clear();
}

void Settings::setPasswordPrompt(std::function<std::optional<QString>(const QString&)> prompt) {
    g_prompt = std::move(prompt);
}
std::optional<QString> Settings::askPassword(const QString& database) {
    if (!g_prompt)
        return std::nullopt;
    return g_prompt(database);
}

} // namespace casefolio::platform
