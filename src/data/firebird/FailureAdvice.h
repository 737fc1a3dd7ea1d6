#pragma once

#include "platform/core/Error.h"

#include <QString>

namespace casefolio::data {

// What the words on a failed operation need to know: what went wrong (the engine's error, or one
// of the components' own failures that carry no engine code) and about which database.
struct FailureContext {
    enum class Situation {
        EngineError,    // the error carries the engine's codes
        NoDatabaseName, // the connection names no database
        ServerSilent,   // a server took no connection, or gave no answer, within the time set
    };
    Situation situation = Situation::EngineError;
    QString databaseName; // as its settings name it, or the local file's path
    QString userName;     // the database user of the connection
    QString namedIn;      // where the name was read (ConnectionSettings::NamedIn)
};

// Sets the words on a failure (AttachHooks::advice: the components know none of their own) on
// the error, unless it carries advice already.
void adviseOn(DatabaseError& error, const FailureContext& context);

} // namespace casefolio::data
