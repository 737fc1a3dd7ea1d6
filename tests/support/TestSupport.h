#pragma once

// Shared fixtures of the test suite: fresh database files, a data module on them, and reading
// back what a database holds, apart from the program.

#include "data/firebird/IBComponents.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace casefolio::data {
class TDM;
}

namespace casefolio::test {

// The tests' own connection to a database apart from the program's: SYSDBA, with the loopback
// server's password (which a local file does not check), UTF-8 texts.
data::ConnectionSettings connectionTo(const QString& databaseName);

// A connection of the test's own beside the program's, with its transaction's parameters: it
// holds what its statements lock until its transaction ends (database.setConnected(false)
// commits). `id` is its CURRENT_CONNECTION, to find its statements in the monitoring tables.
struct SideConnection {
    SideConnection(const QString& databaseName, const QStringList& transactionParams);
    // Runs a statement that returns no rows, in the open transaction.
    void run(const QString& sql);

    data::IBDatabase database;
    data::IBTransaction transaction;
    data::IBQuery query;
    QString id;
};

// A new article database (the real schema) in a temporary folder, removed afterwards; or one
// made by an older program (the schema up to the version: 1 has no REGISTER_LOCK).
class TempDatabase {
  public:
    TempDatabase();
    explicit TempDatabase(int schemaVersion);
    const QString& path() const { return m_path; }
    const QString& folder() const { return m_folderPath; }

  private:
    QTemporaryDir m_dir;
    QString m_folderPath;
    QString m_path;
};

// Makes the database's key trigger one as another program would write it (keys from the same
// generator, no way to keep a key in a transaction): the program then switches it off and on
// for a replace, under the register lock, as on databases other programs made. The role keeps
// the right to switch it.
void useAnotherProgramsKeyTrigger(const QString& databaseName);

// A data module whose connection names the given database (connect.ini is not consulted).
std::unique_ptr<data::TDM> makeDataModule(const QString& databaseName);

// Runs one statement on its own connection and transaction and returns the first column of
// every row as text ("<NULL>" for NULL); for checking what is stored, apart from the program.
QStringList queryColumn(const QString& databaseName, const QString& sql);
// Runs one statement that returns no rows on its own connection, and commits.
void execute(const QString& databaseName, const QString& sql);
// The same on a connection made from the value (another user, a role), the texts filling the
// statement's named parameters: a refused statement leaves nothing behind.
QStringList queryColumnAs(const data::ConnectionSettings& connection, const QString& sql,
                          const QList<std::pair<QString, QString>>& texts = {});
void executeAs(const data::ConnectionSettings& connection, const QString& sql);

// The text as an SQL string literal: in quotes, a quote inside doubled.
inline QString sqlLiteral(const QString& text) {
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

// How a check reads a database: the first column of every row of a statement, as text
// ("<NULL>" for NULL). queryColumn by default; a test that must not load the engine itself
// passes one that asks another process.
using ColumnQuery = std::function<QStringList(const QString& databaseName, const QString& sql)>;

// Every stored article in key order, each one text: "KEY#TAITORU|GAIYOU|TAIOUSAKI|AITESAKI|MEMO|
// LYEAR|LMONTH|LDAY|KANRYO", a NULL column as "<NULL>" (storedRow makes the same of an
// article, in ArticleSamples.h).
QStringList storedRows(const QString& databaseName, const ColumnQuery& query = queryColumn);
// The articles' history as "ACTION KEY1 TAITORU", oldest first, read apart from the program.
QStringList historyRows(const QString& databaseName, const ColumnQuery& query = queryColumn);
// The key trigger's RDB$TRIGGER_INACTIVE: "0" while it gives keys, "1" when switched off.
QString keyTriggerInactive(const QString& databaseName, const ColumnQuery& query = queryColumn);

// The message of the casefolio error that f throws, or "<no error>".
QString errorOf(const std::function<void()>& f);

// The server used by the multi-user tests, when the test script started one: the password
// file's content and a folder the server can write. Empty when no server is available.
QString serverPassword();
QString serverDatabaseFolder();
// A new article database on that server (127.0.0.1), its file named after the name and this
// process; empty when no server is available.
QString newServerDatabase(const QString& name);

} // namespace casefolio::test
