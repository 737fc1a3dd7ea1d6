// casefolio-initdb: creates a new, empty article database from the built-in schema, or from
// the SQL script named after the database (casefolio-initdb DATABASE [SCHEMA.sql]); and the
// administrator's commands for an office on one server.
//   casefolio-initdb PATH              a local file (refuses to overwrite one)
//   casefolio-initdb HOST:/PATH        a database on a server
//   casefolio-initdb --upgrade DATABASE
//                                       brings an older database up to the program's schema
//                                       version and says what it did
//   casefolio-initdb --prune-history DAYS DATABASE
//                                       deletes the articles' history kept more than DAYS days
//                                       ago (0: all of it); without it the history keeps
//                                       everything. As the administrator only
//   casefolio-initdb --add-user NAME DATABASE [--password-fd N]
//                                       a new server user who holds the role CASEFOLIO_USER in
//                                       the database; their password from file descriptor N,
//                                       else asked twice on the terminal without echo
//   casefolio-initdb --remove-user NAME DATABASE
//   casefolio-initdb --grant NAME DATABASE / --revoke NAME DATABASE
//                                       gives an existing user the role, or takes it away;
//                                       --remove-user and --revoke also end the user's open
//                                       sessions in the database and say how many
//   casefolio-initdb --list-users DATABASE
//                                       the server's users, and who holds the role
//   casefolio-initdb --connect DATABASE NAME [FOLDER]
//                                       on a person's desktop: FOLDER's connect.ini (default: the
//                                       current folder; an existing one is kept as connect.ini.bak)
//                                       names the server's database, and the settings name the user
//                                       and the role CASEFOLIO_USER
//   casefolio-initdb --local-path [FOLDER]
//                                       asks the program's own connect.ini rule whether FOLDER
//                                       (default: the current one) uses the local database:
//                                       prints its path and exits 0 if so, exits 3 if not
// The commands run as the user ISC_USER (default SYSDBA); a server's password is ISC_PASSWORD,
// else asked on the terminal without echo. No password is ever taken from the command line.
#include "data/articles/ArticleHistory.h"
#include "data/articles/OfficeUsers.h"
#include "data/articles/Schema.h"
#include "data/engine/EngineEnvironment.h"
#include "data/program/ConnectIni.h"
#include "data/program/ProgramConnections.h"
#include "platform/core/Error.h"
#include "platform/core/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace casefolio;

namespace {

int usage() {
    std::fputs("usage: casefolio-initdb DATABASE [SCHEMA.sql]\n"
               "       casefolio-initdb --upgrade DATABASE\n"
               "       casefolio-initdb --prune-history DAYS DATABASE\n"
               "       casefolio-initdb --add-user NAME DATABASE [--password-fd N]\n"
               "       casefolio-initdb --remove-user NAME DATABASE\n"
               "       casefolio-initdb --grant NAME DATABASE\n"
               "       casefolio-initdb --revoke NAME DATABASE\n"
               "       casefolio-initdb --list-users DATABASE\n"
               "       casefolio-initdb --connect DATABASE NAME [FOLDER]\n"
               "       casefolio-initdb --local-path [FOLDER]\n",
               stderr);
    return 2;
}

// One line from the file descriptor, without its line end.
QString lineFrom(int fd) {
    QByteArray line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line.append(c);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

// Asks on the terminal with echo off; throws when there is no terminal.
QString askWithoutEcho(const QString& prompt) {
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        throw Error(
            QStringLiteral("パスワードを尋ねる端末がありません（--password-fd N で渡してください）。"));
    // Echo off before the prompt shows: an answer typed at once is never shown.
    termios saved{};
    const bool terminal = ::tcgetattr(tty, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(tty, TCSANOW, &quiet);
    }
    const QByteArray text = prompt.toLocal8Bit();
    [[maybe_unused]] const auto written = ::write(tty, text.constData(), static_cast<size_t>(text.size()));
    const QString answer = lineFrom(tty);
    if (terminal)
        ::tcsetattr(tty, TCSANOW, &saved);
    [[maybe_unused]] const auto newline = ::write(tty, "\n", 1);
    ::close(tty);
    return answer;
}

QString adminUser() {
    return qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA"));
}

// How the administrator's commands open the database: a server's with the administrator's
// password; a local file through the embedded engine, in the file's own lock space.
data::ConnectionSettings adminConnection(const QString& database) {
    if (!data::DatabaseLocation::parse(database).server) {
        const QString path = QFileInfo(database).absoluteFilePath();
        data::useLockFolderOf(path);
        return data::ConnectionSettings::localFile(path, adminUser());
    }
    QString password = qEnvironmentVariable("ISC_PASSWORD");
    if (password.isEmpty())
        password = askWithoutEcho(QStringLiteral("%1 のパスワード: ").arg(adminUser()));
    return data::ConnectionSettings::onServer(database, adminUser(), password);
}

// The new user's password: from the file descriptor, or twice on the terminal.
QString newUserPassword(const QString& user, int fd) {
    if (fd >= 0)
        return lineFrom(fd);
    const QString first = askWithoutEcho(QStringLiteral("%1 の新しいパスワード: ").arg(user));
    if (askWithoutEcho(QStringLiteral("もう一度: ")) != first)
        throw Error(QStringLiteral("二つのパスワードが違います。何も変えていません。"));
    return first;
}

int localPath(const QStringList& args) {
    if (args.size() > 3)
        return usage();
    const QString folder = args.size() == 3 ? QDir(args.at(2)).absolutePath() : QDir::currentPath();
    const data::ConfiguredDatabase configured = data::readConnectIni(folder);
    if (!configured.local)
        return 3;
    std::printf("%s\n", configured.name.toLocal8Bit().constData());
    return 0;
}

// A person's desktop joins the office's database: connect.ini and the settings, nothing else.
int joinOffice(const QStringList& args) {
    if (args.size() < 4 || args.size() > 5)
        return usage();
    const QString database = args.at(2);
    if (!data::DatabaseLocation::parse(database).server)
        throw Error(QStringLiteral("%1 はサーバーのデータベース名ではありません（例: "
                                   "server:/var/lib/firebird/3.0/data/OFFICE.FDB）。")
                        .arg(database));
    const QString user = data::officeUserName(args.at(3));
    const QDir folder(args.size() == 5 ? args.at(4) : QDir::currentPath());
    const QString ini = folder.filePath(QStringLiteral("connect.ini"));
    if (QFileInfo::exists(ini)) {
        QFile::remove(ini + QStringLiteral(".bak"));
        if (!QFile::rename(ini, ini + QStringLiteral(".bak")))
            throw Error(QStringLiteral("%1 を %1.bak に移せません。").arg(ini));
    }
    QFile file(ini);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("%1 を書けません。").arg(ini));
    file.write(QStringLiteral("[SECTION]\r\nMode=server\r\nServer_SYS=%1\r\n").arg(database).toUtf8());
    file.close();
    platform::Settings::setDatabaseUserName(user);
    platform::Settings::setDatabaseRole(data::kUserRole);
    std::printf("%s names %s; the settings name the user %s and the role %s\n", qPrintable(ini),
                qPrintable(database), qPrintable(user), qPrintable(data::kUserRole));
    return 0;
}

int upgrade(const QString& database) {
    const data::SchemaUpgrade done = data::upgradeSchema(adminConnection(database));
    if (done.done.isEmpty()) {
        std::printf("%s: schema version %d, up to date\n", qPrintable(database), done.to);
        return 0;
    }
    std::printf("%s: schema version %d -> %d\n", qPrintable(database), done.from, done.to);
    for (const QString& line : done.done)
        std::printf("  added %s\n", qPrintable(line));
    return 0;
}

int pruneHistory(const QStringList& args) {
    if (args.size() != 4)
        return usage();
    bool ok = false;
    const int days = args.at(2).toInt(&ok);
    if (!ok || days < 0)
        return usage();
    const QString database = args.at(3);
    const int pruned = data::pruneHistory(adminConnection(database), days);
    std::printf("%s: deleted %d history row%s kept more than %d day%s ago\n", qPrintable(database), pruned,
                pruned == 1 ? "" : "s", days, days == 1 ? "" : "s");
    return 0;
}

void printEndedSessions(int ended, const QString& user, const QString& database) {
    std::printf("ended %d open session%s of %s in %s\n", ended, ended == 1 ? "" : "s", qPrintable(user),
                qPrintable(database));
}

int userCommand(const QStringList& args) {
    const QString command = args.at(1);
    if (args.size() < 4)
        return usage();
    const QString name = args.at(2);
    const QString database = args.at(3);
    int passwordFd = -1;
    if (command == QLatin1String("--add-user") && args.size() == 6 &&
        args.at(4) == QLatin1String("--password-fd")) {
        bool ok = false;
        passwordFd = args.at(5).toInt(&ok);
        if (!ok || passwordFd < 0)
            return usage();
    } else if (args.size() != 4) {
        return usage();
    }
    const QString user = data::officeUserName(name);
    if (command == QLatin1String("--add-user")) {
        const data::ConnectionSettings admin = adminConnection(database);
        const QString password = newUserPassword(user, passwordFd);
        data::addOfficeUser(admin, user, password);
        std::printf("added user %s with the role %s in %s\n", qPrintable(user), qPrintable(data::kUserRole),
                    qPrintable(database));
    } else if (command == QLatin1String("--remove-user")) {
        const int ended = data::removeOfficeUser(adminConnection(database), user);
        std::printf("removed user %s\n", qPrintable(user));
        printEndedSessions(ended, user, database);
    } else if (command == QLatin1String("--grant")) {
        data::grantOfficeRole(adminConnection(database), user);
        std::printf("%s holds the role %s in %s\n", qPrintable(user), qPrintable(data::kUserRole),
                    qPrintable(database));
    } else {
        const int ended = data::revokeOfficeRole(adminConnection(database), user);
        std::printf("%s no longer holds the role %s in %s\n", qPrintable(user), qPrintable(data::kUserRole),
                    qPrintable(database));
        printEndedSessions(ended, user, database);
    }
    return 0;
}

int listUsers(const QStringList& args) {
    if (args.size() != 3)
        return usage();
    for (const data::OfficeUser& user : data::listOfficeUsers(adminConnection(args.at(2))))
        std::printf("%-31s %s\n", qPrintable(user.name), user.holdsRole ? qPrintable(data::kUserRole) : "-");
    return 0;
}

int create(const QStringList& args) {
    if (args.size() < 2 || args.size() > 3)
        return usage();
    const QString database = args.at(1);
    // The built-in schema, unless a script is named.
    QString script;
    if (args.size() == 3) {
        QFile schema(args.at(2));
        if (!schema.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "casefolio-initdb: cannot read %s\n", qPrintable(args.at(2)));
            return 1;
        }
        script = QString::fromUtf8(schema.readAll());
    }
    const bool server = data::DatabaseLocation::parse(database).server;
    QString password = qEnvironmentVariable("ISC_PASSWORD");
    if (server && password.isEmpty())
        password = askWithoutEcho(QStringLiteral("%1 のパスワード: ").arg(adminUser()));
    if (script.isNull())
        script = data::schemaScript();
    data::createDatabase(database, adminUser(), password, script);
    std::printf("created %s\n", qPrintable(database));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    data::useProgramConnections();
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.size() >= 2 ? args.at(1) : QString();
    try {
        if (command == QLatin1String("--local-path"))
            return localPath(args);
        if (command == QLatin1String("--upgrade"))
            return args.size() == 3 ? upgrade(args.at(2)) : usage();
        if (command == QLatin1String("--prune-history"))
            return pruneHistory(args);
        if (command == QLatin1String("--add-user") || command == QLatin1String("--remove-user") ||
            command == QLatin1String("--grant") || command == QLatin1String("--revoke"))
            return userCommand(args);
        if (command == QLatin1String("--list-users"))
            return listUsers(args);
        if (command == QLatin1String("--connect"))
            return joinOffice(args);
        if (command.startsWith(QLatin1String("--")))
            return usage();
        return create(args);
    } catch (const Error& e) {
        if (!e.advice().isEmpty())
            std::fprintf(stderr, "casefolio-initdb: %s\n", qPrintable(e.advice()));
        std::fprintf(stderr, "casefolio-initdb: %s\n", e.what());
        return 1;
    }
}
