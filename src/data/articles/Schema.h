#pragma once

#include <QString>
#include <QStringList>

namespace casefolio::data {

// The article database's schema file, and creating a new empty database from it.

// Splits a schema script into statements: ";" ends a statement, "SET TERM x ;" changes the
// terminator (as isql does), comments and blank statements are dropped.
QStringList splitSqlScript(const QString& script);

// The article database's schema script, built into the program: the one source of the schema
// for casefolio-initdb, the tests and the benchmark.
QString schemaScript();

// Creates a new database file (or server database) with default character set UTF8 and runs
// the schema script in it. Refuses to overwrite an existing file. Throws DatabaseError.
void createDatabase(const QString& databaseName, const QString& userName, const QString& password,
                    const QString& schemaScript);

} // namespace casefolio::data
