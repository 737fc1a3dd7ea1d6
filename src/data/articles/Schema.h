#pragma once

#include "data/firebird/Connection.h"
#include "platform/core/Error.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace casefolio::data {

// The article database's schema and its versions.
//
// The schema script (schema/casefolio.sql, built into the program) is a list of versions, each
// a section that starts with a line "--@version N what it adds"; a section's statements after a
// line "--@rows" are the rows its tables start with, and may run again. A database is at
// version N when it holds what the sections up to N make. Versions 1 and 2 recorded nothing and
// are recognised by their tables (LIST_TOROKU, REGISTER_LOCK); from version 3 on the view
// CASEFOLIO_SCHEMA says it.
//
// createDB and updateDB are one code path: a new database is an empty one brought up from
// version 0. An upgrade runs the DDL of every missing version in one transaction (the version
// recorded with it), then the rows of every version in a second one: Firebird does not let a
// transaction write into a table it created itself.

// The role whose members may use the articles (the program's rights and no more).
inline const QString kUserRole = QStringLiteral("CASEFOLIO_USER");

// Splits a schema script into statements: ";" ends a statement, "SET TERM x ;" changes the
// terminator (as isql does), comments and blank statements are dropped.
QStringList splitSqlScript(const QString& script);

// The article database's schema script, built into the program: the one source of the schema
// for the administrator's command, the program's upgrade of its local file, the tests and the
// benchmark.
QString schemaScript();

struct SchemaVersion {
    int version = 0;
    QString what;     // from the section's marker line
    QStringList ddl;  // run in the upgrade's first transaction
    QStringList rows; // run in its second
};

// The script's versions in order; empty for a script without version markers.
QList<SchemaVersion> schemaVersions(const QString& script);
// The version the built-in script makes (its last section's).
int currentSchemaVersion();
// The built-in script cut after the version (an older program's schema).
QString schemaScriptUpTo(int version);

// The version of the database that the connection opens (a copy of the whole value is used);
// 0 for a database without the articles. Needs no right beyond attaching.
int databaseSchemaVersion(const ConnectionSettings& connection);

// What an upgrade found and did.
struct SchemaUpgrade {
    int from = 0;
    int to = 0;
    QStringList done; // one line per version added ("3: the role ..."); empty when current
};

// Brings the database up to the built-in script's version (updateDB): as its administrator or
// owner. Nothing changes when the DDL fails; the rows are put in again in any case, so that
// running it again finishes an upgrade that stopped between its two transactions. Refuses a
// database newer than this program. Throws DatabaseError.
SchemaUpgrade upgradeSchema(const ConnectionSettings& connection);

// How a new database is made: the program's own are dialect 3 with default character set UTF8;
// databases made by other programs (the tests' fixtures) may differ.
struct DatabaseFormat {
    int dialect = 3;
    QString characterSet = QStringLiteral("UTF8");
};

// Creates a new database file (or server database) in the format and runs the schema script in
// it (createDB: for a script with version markers, the upgrade from version 0; otherwise
// statement by statement, each committed). Refuses to overwrite an existing file. Throws
// DatabaseError.
void createDatabase(const QString& databaseName, const QString& userName, const QString& password,
                    const QString& schemaScript, const DatabaseFormat& format = {});

// The first version with the register lock (REGISTER_LOCK).
inline constexpr int kRegisterLockVersion = 2;

// The event a trigger on LIST_TOROKU posts at every committed insert, replace or delete of any
// writer (schema version 9): open lists wait for it. A database without the trigger never posts
// it, and its lists do not hear of other users' changes.
inline constexpr int kChangeEventVersion = 9;
inline constexpr const char* kArticlesChangedEvent = "CASEFOLIO_ARTICLES_CHANGED";

// What the user of a server database too old for this program is told: nothing was written,
// and which command the database's administrator runs on the server.
QString schemaUpgradeNeededMessage(const QString& databaseName);

// What the user of a local file too old for this program is told when the program could not
// bring it up to date: nothing was written, and what to do (the file's rights, or the upgrade
// run by whoever made the database). `cause` is the program's word on the failure itself (a
// read-only file), when it has one.
QString schemaUpgradeFailedMessage(const QString& databaseName, const QString& cause);

// When the engine refused a right (isc_no_priv) on an article statement: the database is older
// than the role (the upgrade's message), or the user lacks the role or did not take it (which
// right is missing and who grants it). Other errors are left as they are.
void adviseOnRefusedRight(const ConnectionSettings& connection, DatabaseError& error);

} // namespace casefolio::data
