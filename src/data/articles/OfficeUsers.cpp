#include "OfficeUsers.h"

#include "Schema.h"
#include "data/firebird/QuerySession.h"
#include "platform/core/Error.h"

#include <QRegularExpression>

namespace casefolio::data {

namespace {

// The administrator's statements, each committed on its own.
class AdminSession {
  public:
    // The session attaches at its first statement, after the program's attach rules are in place.
    explicit AdminSession(const ConnectionSettings& admin) : m_session(admin) {}

    int run(const QString& sql, const QList<std::pair<QString, QString>>& texts = {}) {
        const int rows = m_session.execute(sql, texts);
        m_session.commit();
        return rows;
    }
    QStringList column(const QString& sql) {
        QStringList values = m_session.column(sql);
        m_session.commit();
        return values;
    }
    bool holdsRole(const QString& name) {
        return !column(
                    QStringLiteral("SELECT RDB$USER FROM RDB$USER_PRIVILEGES WHERE RDB$RELATION_NAME = '%1' "
                                   "AND RDB$PRIVILEGE = 'M' AND RDB$USER_TYPE = 8 AND RDB$USER = '%2'")
                        .arg(kUserRole, name))
                    .isEmpty();
    }
    void close() { m_session.close(); }

  private:
    QuerySession m_session;
};

// Takes the role from the user when they hold it (a REVOKE of a role not held fails).
void revokeRoleIfHeld(AdminSession& session, const QString& user) {
    if (session.holdsRole(user))
        session.run(QStringLiteral("REVOKE %1 FROM USER %2").arg(kUserRole, user));
}

// Ends the user's sessions in the database, all but this one: the engine ends each at its
// next call with "connection shutdown". Runs after the change of rights has been committed, so
// a session the person opens again meets the new rights. The name is compared as Firebird keeps
// it (officeUserName's upper case); the monitoring table pads it, which the comparison ignores.
int endSessions(AdminSession& session, const QString& user) {
    return session.run(QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$USER = :USER_NAME "
                                      "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION"),
                       {{QStringLiteral("USER_NAME"), user}});
}

QString literal(const QString& text) {
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

} // namespace

QString officeUserName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,30}$"));
    if (!plain.match(name).hasMatch())
        throw Error(QStringLiteral("ユーザー名「%1」は使えません。英字で始まる 31 文字以内の英数字と _ "
                                   "で書いてください。")
                        .arg(name));
    return name.toUpper();
}

void addOfficeUser(const ConnectionSettings& admin, const QString& name, const QString& password) {
    const QString user = officeUserName(name);
    if (password.isEmpty())
        throw Error(QStringLiteral("ユーザー %1 のパスワードが空です。").arg(user));
    AdminSession session(admin);
    // The statement carries the password to the server: over the encrypted wire only.
    session.run(QStringLiteral("CREATE USER %1 PASSWORD %2 USING PLUGIN Srp").arg(user, literal(password)));
    session.run(QStringLiteral("GRANT %1 TO USER %2").arg(kUserRole, user));
    session.close();
}

int removeOfficeUser(const ConnectionSettings& admin, const QString& name) {
    const QString user = officeUserName(name);
    AdminSession session(admin);
    revokeRoleIfHeld(session, user);
    session.run(QStringLiteral("DROP USER %1 USING PLUGIN Srp").arg(user));
    const int ended = endSessions(session, user);
    session.close();
    return ended;
}

void grantOfficeRole(const ConnectionSettings& admin, const QString& name) {
    const QString user = officeUserName(name);
    AdminSession session(admin);
    if (!session.holdsRole(user))
        session.run(QStringLiteral("GRANT %1 TO USER %2").arg(kUserRole, user));
    session.close();
}

int revokeOfficeRole(const ConnectionSettings& admin, const QString& name) {
    const QString user = officeUserName(name);
    AdminSession session(admin);
    revokeRoleIfHeld(session, user);
    const int ended = endSessions(session, user);
    session.close();
    return ended;
}

QList<OfficeUser> listOfficeUsers(const ConnectionSettings& admin) {
    AdminSession session(admin);
    QList<OfficeUser> users;
    for (const QString& name : session.column(QStringLiteral(
             "SELECT SEC$USER_NAME FROM SEC$USERS WHERE SEC$PLUGIN = 'Srp' ORDER BY SEC$USER_NAME")))
        users.append({name, session.holdsRole(name)});
    session.close();
    return users;
}

} // namespace casefolio::data
