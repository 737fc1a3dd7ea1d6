#pragma once

#include "data/firebird/Connection.h"

#include <QList>
#include <QString>

namespace casefolio::data {

// The people of an office on one Firebird server: the server's users (its security database,
// SRP logins) and, in one article database, who holds the role CASEFOLIO_USER (kUserRole). Each
// call runs as the connection's user, which must be the server's administrator (SYSDBA, or a
// user with the RDB$ADMIN role) for the users and the database's owner for the role; the
// engine's refusal comes back as DatabaseError.

struct OfficeUser {
    QString name;
    bool holdsRole = false; // in this database
};

// A user name as Firebird keeps it (upper case), or throws Error when it is no plain name
// (letters, digits, "_" and "$", starting with a letter; at most 31 characters).
QString officeUserName(const QString& name);

// Creates the server user with the password and grants them the role in the database.
void addOfficeUser(const ConnectionSettings& admin, const QString& name, const QString& password);
// Revokes the role (when held), removes the user from the server and ends the user's open
// sessions in the database; returns how many it ended. A session keeps the rights it attached
// with until it ends, so without this a removed person would go on reading and writing.
// Their sessions in other databases of the server are not touched.
int removeOfficeUser(const ConnectionSettings& admin, const QString& name);
void grantOfficeRole(const ConnectionSettings& admin, const QString& name);
// Revokes the role (when held) and ends the user's open sessions in the database, as above;
// returns how many it ended.
int revokeOfficeRole(const ConnectionSettings& admin, const QString& name);
// The server's users, by name, each with whether they hold the role in this database.
QList<OfficeUser> listOfficeUsers(const ConnectionSettings& admin);

} // namespace casefolio::data
