#pragma once

#include "platform/core/Error.h"

#include <QString>

namespace casefolio::data {

// What is known about the database a failed operation worked on, for the words to the user.
struct FailureContext {
    QString databaseName; // as named in connect.ini, or the local file's path
    QString userName;     // the database user of the connection
    QString settingsFile; // the connect.ini that named the database (empty when none was read)
};

// The program's own Japanese line on a common database failure, recognised by the engine's
// error codes: what happened and what the user can do about it. Empty for any other failure,
// which the error box then shows with the engine's text alone.
QString failureAdvice(const DatabaseError& error, const FailureContext& context);

// Sets the advice on the error unless it carries advice already.
void adviseOn(DatabaseError& error, const FailureContext& context);

// The line for a server that took no connection, or gave no answer, within the time set.
QString unansweredServerAdvice(const FailureContext& context);

// The line for a connection without a database name (no connect.ini, no Mode=local_SYS and no
// Server_SYS).
QString missingDatabaseNameAdvice(const QString& settingsFile);

} // namespace casefolio::data
