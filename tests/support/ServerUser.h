#pragma once

// A user of the loopback server made for one test, removed when the object goes, however the
// test ended.

#include "data/articles/OfficeUsers.h"
#include "data/articles/Schema.h"
#include "platform/core/Error.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QString>

namespace casefolio::test {

struct ServerUser {
    // Named after the tag and the process, so that runs side by side never meet; holding the
    // role CASEFOLIO_USER in the database (as the administrator's --add-user makes them), or a
    // plain server user.
    ServerUser(const QString& databaseName, const QString& tag, bool holdsRole)
        : name(QStringLiteral("T%1_%2").arg(QCoreApplication::applicationPid()).arg(tag).toUpper()),
          password(QStringLiteral("pw-%1-%2").arg(tag).arg(QCoreApplication::applicationPid())),
          database(databaseName) {
        if (holdsRole)
            data::addOfficeUser(connectionTo(database), name, password);
        else
            execute(database, QStringLiteral("CREATE USER %1 PASSWORD %2 USING PLUGIN Srp")
                                  .arg(name, sqlLiteral(password)));
    }
    ~ServerUser() {
        if (removed)
            return;
        try {
            execute(database, QStringLiteral("DROP USER %1 USING PLUGIN Srp").arg(name));
        } catch (const Error& e) {
            qWarning("could not remove the test user %s: %s", qPrintable(name), e.what());
        }
    }
    ServerUser(const ServerUser&) = delete;
    ServerUser& operator=(const ServerUser&) = delete;

    // How the program connects as this user, with the role or without.
    data::ConnectionSettings connection(const QString& role = data::kUserRole) const {
        return data::ConnectionSettings::onServer(database, name, password, role);
    }
    // The settings file of a program run as this user.
    QByteArray settings(const QString& role = data::kUserRole) const {
        return QStringLiteral("[database]\nuser_name=%1\nrole=%2\n[backup]\nautomatic=false\n")
            .arg(name, role)
            .toUtf8();
    }

    QString name;
    QString password;
    QString database;
    bool removed = false; // by the test itself
};

} // namespace casefolio::test
