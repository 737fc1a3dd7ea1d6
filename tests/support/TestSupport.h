#pragma once

// Shared fixtures of the test suite: fresh database files, a data module on them, and the
// scripted message boxes.

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace casefolio::data {
class TDM;
}

namespace casefolio::test {

// A new article database (the real schema) in a temporary folder, removed afterwards.
class TempDatabase {
  public:
    TempDatabase();
    const QString& path() const { return m_path; }
    const QString& folder() const { return m_folderPath; }

  private:
    QTemporaryDir m_dir;
    QString m_folderPath;
    QString m_path;
};

// A data module whose connection names the given database (connect.ini is not consulted).
std::unique_ptr<data::TDM> makeDataModule(const QString& databaseName);

// Runs one statement on its own connection and transaction and returns the first column of
// every row as text ("<NULL>" for NULL); for checking what is stored, apart from the program.
QStringList queryColumn(const QString& databaseName, const QString& sql);
// Runs one statement that returns no rows on its own connection, and commits.
void execute(const QString& databaseName, const QString& sql);

// The server used by the multi-user tests, when the test script started one: the password
// file's content and a folder the server can write. Empty when no server is available.
// The message of the casefolio error that f throws, or "<no error>".
QString errorOf(const std::function<void()>& f);

QString serverPassword();
QString serverDatabaseFolder();

} // namespace casefolio::test
