#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace casefolio::platform {

// The settings the program reads from its settings file, each [group] key=value.
enum class Setting {
    DatabaseUserName,
    DatabaseRole,
    ConnectTimeoutSeconds,
    RegisterWaitSeconds,
    AnswerTimeoutSeconds,
    ManualAddress,
    ExportRemovalAgeDays,
    BackupAutomatic,
    BackupMinimumAgeHours,
    BackupOnlyWhenChanged,
    BackupKeep,
};

struct SettingInfo {
    Setting setting;
    const char* group;
    const char* key;
    const char* defaultValue; // as the file would hold it
    const char* meaning;
};

// Every setting with its default: the one place the defaults are written. The README's
// settings table states the same rows (tests/platform/test_settings checks it).
inline constexpr SettingInfo kSettings[] = {
    {Setting::DatabaseUserName, "database", "user_name", "SYSDBA", "the database user name"},
    {Setting::DatabaseRole, "database", "role", "",
     "the SQL role the connection takes (CASEFOLIO_USER for a named user on a server); empty: none"},
    {Setting::ConnectTimeoutSeconds, "database", "connect_timeout_seconds", "10",
     "how long a database server may take to take the connection and answer"},
    {Setting::RegisterWaitSeconds, "database", "register_wait_seconds", "10",
     "how long a register waits while another user's register holds the register lock"},
    {Setting::AnswerTimeoutSeconds, "database", "answer_timeout_seconds", "15",
     "how long a server may leave a statement unanswered before the program checks whether it is still "
     "there"},
    {Setting::ManualAddress, "manual", "address",
     "https://www.larkmoor.example/larkmoor/soft/Manual/casefolio_0001.html", "the manual's web address"},
    {Setting::ExportRemovalAgeDays, "exports", "offer_removal_after_days", "30",
     "exports older than this many days are offered for removal when an export starts; 0 never offers"},
    {Setting::BackupAutomatic, "backup", "automatic", "true",
     "back the local database up at the program's end at all"},
    {Setting::BackupMinimumAgeHours, "backup", "minimum_age_hours", "24",
     "only when the newest backup is at least this many hours old"},
    {Setting::BackupOnlyWhenChanged, "backup", "only_when_changed", "true",
     "only when the articles changed since the newest backup"},
    {Setting::BackupKeep, "backup", "keep", "7", "how many backups stay; older ones are removed"},
};

// The program's settings outside connect.ini, kept where a Linux desktop program keeps them
// (QSettings: ~/.config/casefolio/casefolio.conf). The database password is a secret and is
// never written there: it lives in memory for the run, entered by the user when a server
// connection needs it.
class Settings {
  public:
    // A setting's row of kSettings, and its default read as the getter reads the setting.
    static const SettingInfo& info(Setting setting);
    static QString defaultText(Setting setting);
    static int defaultNumber(Setting setting);
    static bool defaultSwitch(Setting setting);

    static QString databaseUserName();
    static void setDatabaseUserName(const QString& name);
    static QString databaseRole();
    static void setDatabaseRole(const QString& role);
    static QString manualAddress();
    static void setManualAddress(const QString& address);

    static QString defaultManualAddress();

    // 0 (also for a value that is no number above 0) never offers.
    static int exportRemovalAgeDays();
    static void setExportRemovalAgeDays(int days);

    // Automatic backups of the local database at the program's end. A value that is no number
    // in range reads as the default.
    static bool backupAutomatic();
    static int backupMinimumAgeHours(); // 0 and above
    static bool backupOnlyWhenChanged();
    static int backupKeep(); // 1 and above

    // Whole seconds above 0; anything else reads as the default.
    static int connectTimeoutSeconds();
    static int registerWaitSeconds();
    static int answerTimeoutSeconds();

    // The password of this run; empty until entered.
    static QString password();
    static void setPassword(const QString& password);
    static void forgetPassword();

    // Asks the user for the password (the GUI installs a dialog); std::nullopt when cancelled.
    static void setPasswordPrompt(std::function<std::optional<QString>(const QString& database)> prompt);
    static std::optional<QString> askPassword(const QString& database);
};

} // namespace casefolio::platform
