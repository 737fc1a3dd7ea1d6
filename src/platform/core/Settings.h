#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace casefolio::platform {

// The program's settings outside connect.ini, kept where a Linux desktop program keeps them
// (QSettings: ~/.config/casefolio/casefolio.conf). The database password is a secret and is
// never written there: it lives in memory for the run, entered by the user when a server
// connection needs it.
class Settings {
  public:
    static QString databaseUserName(); // default "SYSDBA"
    static void setDatabaseUserName(const QString& name);
    static QString manualAddress(); // default the maker's manual page
    static void setManualAddress(const QString& address);

    static QString defaultManualAddress();

    // Exports older than this many days are offered for removal when the next export starts
    // ([exports] offer_removal_after_days, default 30); 0 never offers.
    static int exportRemovalAgeDays();
    static void setExportRemovalAgeDays(int days);

    // Automatic backups of the local database at the program's end ([backup] section).
    static bool backupAutomatic();       // automatic=true
    static int backupMinimumAgeHours();  // minimum_age_hours=24: the newest backup's age
    static bool backupOnlyWhenChanged(); // only_when_changed=true
    static int backupKeep();             // keep=7: how many backups stay

    // How long a connection to a database server may take before the program gives up and
    // says so ([database] connect_timeout_seconds, default 10).
    static int connectTimeoutSeconds();
    // How long a register waits while another user's register has the turn before it asks the
    // user to press again ([database] register_wait_seconds, default 10).
    static int registerWaitSeconds();

    // The password of this run; empty until entered.
    static QString password();
    static void setPassword(const QString& password);
    static void forgetPassword();

    // Asks the user for the password (the GUI installs a dialog); std::nullopt when cancelled.
    static void setPasswordPrompt(std::function<std::optional<QString>(const QString& database)> prompt);
    static std::optional<QString> askPassword(const QString& database);
};

} // namespace casefolio::platform
