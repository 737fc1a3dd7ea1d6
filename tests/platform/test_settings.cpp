// The settings' defaults live in one table (platform::kSettings): the getters and the backup
// policy read them from there, a value out of range reads as the default, and the README's
// settings table states the same rows.

#include "data/articles/Backup.h"
#include "platform/core/Settings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace casefolio;
using platform::Setting;
using platform::Settings;

// Makes Setting a type QVariant can hold, which QTest::addColumn<Setting> and QFETCH need to carry
// it through the data tables.
Q_DECLARE_METATYPE(platform::Setting)

namespace {

// The settings file of this test; cleared before each test.
QSettings settingsFile() {
    // QSettings can't be copied, so the object has to be built in the return statement itself; a
    // named local returned from here would not compile.
    return QSettings(QStringLiteral("casefolio"), QStringLiteral("casefolio"));
}

// Both sides of the README comparison pass through this one format, so a mismatch prints as a
// readable line. The four texts go into a single arg call, so a "%1" inside a value is not
// replaced in turn.
QString rowOf(const QString& group, const QString& key, const QString& value, const QString& meaning) {
    return QStringLiteral("[%1] %2 = %3: %4").arg(group, key, value, meaning);
}

// Each setting's getter, its value written as the file would hold it.
QString read(Setting setting) {
    const auto number = [](int n) { return QString::number(n); };
    // Spells switches as the table's text must: a default written "True" or "1" would not equal
    // "true".
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    // A new setting needs its own case here, as one without a case falls through to the empty
    // string at the end.
    switch (setting) {
    case Setting::DatabaseUserName:
        return Settings::databaseUserName();
    case Setting::DatabaseRole:
        return Settings::databaseRole();
    case Setting::ConnectTimeoutSeconds:
        return number(Settings::connectTimeoutSeconds());
    case Setting::AnswerTimeoutSeconds:
        return number(Settings::answerTimeoutSeconds());
    case Setting::RegisterWaitSeconds:
        return number(Settings::registerWaitSeconds());
    case Setting::ManualAddress:
        return Settings::manualAddress();
    case Setting::ExportRemovalAgeDays:
        return number(Settings::exportRemovalAgeDays());
    case Setting::BackupAutomatic:
        return flag(Settings::backupAutomatic());
    case Setting::BackupMinimumAgeHours:
        return number(Settings::backupMinimumAgeHours());
    case Setting::BackupOnlyWhenChanged:
        return flag(Settings::backupOnlyWhenChanged());
    case Setting::BackupKeep:
        return number(Settings::backupKeep());
    }
    return {};
}

void store(Setting setting, const QString& value) {
    const platform::SettingInfo& row = Settings::info(setting);
    // The key is the path "group/key". The temporary QSettings is destroyed at the end of the
    // statement, which writes its changes out, so a getter called next finds the value.
    settingsFile().setValue(QLatin1String(row.group) + QLatin1Char('/') + QLatin1String(row.key), value);
}

} // namespace

// The temporary folder is a member so that it outlasts all the test functions; it is deleted with
// the test object.
class TestSettings : public QObject {
    Q_OBJECT
    QTemporaryDir m_config;

  private slots:
    void initTestCase() {
        QVERIFY(m_config.isValid());
        // On Unix, QSettings takes the user's configuration folder from this variable when it
        // first needs it. It must therefore be set before the first settingsFile() call, or the
        // tests would clear and overwrite the user's own settings.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    }
    // QtTest calls this before every data row too, so a value stored by one row can't reach the
    // next.
    void init() { settingsFile().clear(); }

    // The README's table, row for row, as the code's table.
    void readmeStatesTheDefaults() {
        // CASEFOLIO_README has to expand to a string literal, since QStringLiteral accepts nothing
        // else.
        QFile readme(QStringLiteral(CASEFOLIO_README));
        QVERIFY2(readme.open(QIODevice::ReadOnly), CASEFOLIO_README);
        QStringList stated;
        for (const QString& line : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
            // Only lines whose first cell opens with a backtick and a bracket count as settings,
            // which passes over the header and the separator line.
            if (!line.startsWith(QLatin1String("| `[")))
                continue;
            // The outer bars give an empty first and last part, hence six parts for four cells. A
            // bar inside a cell, even between backticks, would make seven and fail the check.
            QStringList cells = line.split(QLatin1Char('|'));
            QVERIFY2(cells.size() == 6, qPrintable(line)); // "| a | b | c | d |"
            for (QString& cell : cells)
                cell = cell.trimmed().remove(QLatin1Char('`'));
            // The first cell reads "[x]" by now: mid(1) leaves "x]" and chopped(1) leaves "x".
            stated.append(rowOf(cells[1].mid(1).chopped(1), cells[2], cells[3], cells[4]));
        }
        QStringList code;
        for (const platform::SettingInfo& row : platform::kSettings)
            code.append(rowOf(QLatin1String(row.group), QLatin1String(row.key),
                              QString::fromUtf8(row.defaultValue), QString::fromUtf8(row.meaning)));
        // The lists are compared in order, so swapping two rows in the README alone fails as well.
        QCOMPARE(stated, code);
    }

    // With nothing in the file, every getter gives its row's default.
    void gettersGiveTheTableDefaults_data() {
        QTest::addColumn<Setting>("setting");
        for (const platform::SettingInfo& row : platform::kSettings)
            QTest::newRow(row.key) << row.setting;
    }
    void gettersGiveTheTableDefaults() {
        QFETCH(Setting, setting);
        // The comparison is of texts, so a numeric default must be in plain form: "030" would be
        // read as 30 and come back as "30".
        QCOMPARE(read(setting), QString::fromUtf8(Settings::info(setting).defaultValue));
    }

    // What the file holds, and what the program reads ("<default>": the row's default).
    void storedValues_data() {
        QTest::addColumn<Setting>("setting");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        // A marker instead of the value itself, resolved in storedValues(), so these rows stay
        // right when a default in the table changes.
        const QString byDefault = QStringLiteral("<default>");
        QTest::newRow("user name") << Setting::DatabaseUserName << "APP"
                                   << "APP";
        QTest::newRow("role") << Setting::DatabaseRole << "CASEFOLIO_USER"
                              << "CASEFOLIO_USER";
        QTest::newRow("timeout") << Setting::ConnectTimeoutSeconds << "3"
                                 << "3";
        QTest::newRow("timeout 0") << Setting::ConnectTimeoutSeconds << "0" << byDefault;
        QTest::newRow("timeout no number") << Setting::ConnectTimeoutSeconds << "ten" << byDefault;
        QTest::newRow("register wait") << Setting::RegisterWaitSeconds << "300"
                                       << "300";
        QTest::newRow("register wait below 0") << Setting::RegisterWaitSeconds << "-2" << byDefault;
        QTest::newRow("export age") << Setting::ExportRemovalAgeDays << "5"
                                    << "5";
        // Exports are never offered for removal rather than after the default age.
        QTest::newRow("export age 0") << Setting::ExportRemovalAgeDays << "0"
                                      << "0";
        // Expects a literal 0, not the marker, so this row also fails if the fallback for
        // unreadable text ever becomes another number.
        QTest::newRow("export age no number") << Setting::ExportRemovalAgeDays << "x"
                                              << "0";
        QTest::newRow("automatic off") << Setting::BackupAutomatic << "false"
                                       << "false";
        // Zero is a valid age here, unlike for the connect timeout above; the next row, -1, is the
        // first value refused.
        QTest::newRow("minimum age 0") << Setting::BackupMinimumAgeHours << "0"
                                       << "0";
        QTest::newRow("minimum age below 0") << Setting::BackupMinimumAgeHours << "-1" << byDefault;
        QTest::newRow("only when changed off") << Setting::BackupOnlyWhenChanged << "false"
                                               << "false";
        QTest::newRow("keep 1") << Setting::BackupKeep << "1"
                                << "1";
        QTest::newRow("keep 0") << Setting::BackupKeep << "0" << byDefault;
        // The key is present but its text is empty, which is a different case from a missing key.
        QTest::newRow("keep no number") << Setting::BackupKeep << "" << byDefault;
    }
    void storedValues() {
        QFETCH(Setting, setting);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        store(setting, stored);
        QCOMPARE(read(setting), expected == QLatin1String("<default>")
                                    ? QString::fromUtf8(Settings::info(setting).defaultValue)
                                    : expected);
    }

    // The backup policy's own defaults are the table's, and the file's values reach it.
    void backupPolicyFollowsTheTable() {
        const data::BackupPolicy byDefault;
        // Must run before the store() calls below: init() has emptied the file, so this policy
        // shows what a missing key gives.
        const data::BackupPolicy fromFile = data::BackupPolicy::fromSettings();
        for (const data::BackupPolicy& policy : {byDefault, fromFile}) {
            QCOMPARE(policy.automatic, Settings::defaultSwitch(Setting::BackupAutomatic));
            QCOMPARE(policy.minimumAgeHours, Settings::defaultNumber(Setting::BackupMinimumAgeHours));
            QCOMPARE(policy.onlyWhenChanged, Settings::defaultSwitch(Setting::BackupOnlyWhenChanged));
            QCOMPARE(policy.keep, Settings::defaultNumber(Setting::BackupKeep));
        }
        store(Setting::BackupAutomatic, QStringLiteral("false"));
        store(Setting::BackupMinimumAgeHours, QStringLiteral("2"));
        store(Setting::BackupOnlyWhenChanged, QStringLiteral("false"));
        store(Setting::BackupKeep, QStringLiteral("3"));
        // A second call in the same process has to see the values stored since the first, so
        // fromSettings() may not keep its earlier result.
        const data::BackupPolicy changed = data::BackupPolicy::fromSettings();
        QCOMPARE(changed.automatic, false);
        QCOMPARE(changed.minimumAgeHours, 2);
        QCOMPARE(changed.onlyWhenChanged, false);
        QCOMPARE(changed.keep, 3);
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
