#pragma once

// One action of a Firebird service manager (a backup, a restore) run to its end: the embedded
// engine's in this process, or a server's over the encrypted wire.

#include "Connection.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <firebird/Interface.h>
#include <functional>

namespace casefolio::data {

// Adds items to a service parameter block (the attach's identity, or the action and its
// arguments).
using SpbFiller = std::function<void(Firebird::IXpbBuilder*, Firebird::ThrowStatusWrapper*)>;

// Attaches to the service manager named `manager` as `identify` says, starts the action and
// waits until it has finished. Its output is read to the end and returned, one line an item;
// its failure comes back as DatabaseError.
QStringList runServiceManager(const QByteArray& manager, const SpbFiller& identify, const SpbFiller& action);

// The embedded engine's service manager in this process, as `userName`, with the process's
// engine settings and lock folder.
QStringList runEmbeddedService(const QString& userName, const SpbFiller& action);

// The server's service manager of the connection's database, as the connection's user and
// password, over the same encrypted wire as the connection.
QStringList runServerService(const ConnectionSettings& connection, const SpbFiller& action);

// The service does not always report a failure as an error (a backup file that ends early is only
// said on the console), so success is what its own closing line says: throws DatabaseError with
// the output's last lines when no line holds `closingLine`.
void requireClosingLine(const QStringList& output, const QString& closingLine);

} // namespace casefolio::data
