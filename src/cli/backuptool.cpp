// casefolio-backup: backups of the local article database, on demand.
//   casefolio-backup [DATABASE]             back up now into backups/ beside the database, then
//                                           remove all but the newest (setting backup/keep, 7)
//   casefolio-backup --list [DATABASE]      the database's backups, newest first
//   casefolio-backup --restore BACKUP NEW   restore a backup into a new database file
//   casefolio-backup --automatic DATABASE   what casefolio runs when it ends: a backup only when
//                                           the rules of the settings call for one; a failure is
//                                           shown at casefolio's next start
// Without DATABASE: the local database that connect.ini in the current folder chooses.
// A server's database (HOST:/PATH/DB.FDB) is backed up and restored by the server's service
// manager, on the server machine, as the user ISC_USER (default SYSDBA) with the password
// ISC_PASSWORD: into backups/ beside the database there, written by the server's own user;
// --restore BACKUP HOST:/PATH/NEW.FDB restores a backup file on the server into a new database.
#include "data/articles/Backup.h"
#include "data/program/ConnectIni.h"
#include "data/program/ProgramConnections.h"
#include "platform/core/Error.h"
#include "platform/core/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

using namespace casefolio;

namespace {

int usage() {
    std::fputs("usage: casefolio-backup [DATABASE]\n"
               "       casefolio-backup --list [DATABASE]\n"
               "       casefolio-backup --restore BACKUP NEW_DATABASE\n"
               "       casefolio-backup HOST:/PATH/DB.FDB            (on the server; ISC_PASSWORD)\n"
               "       casefolio-backup --automatic DATABASE\n",
               stderr);
    return 2;
}

// The local database file that connect.ini in the current folder chooses, by the program's rule.
QString databaseFromConnectIni() {
    const data::ConfiguredDatabase configured = data::readConnectIni(QDir::currentPath());
    if (!configured.local)
        throw Error(QStringLiteral("connect.ini がローカルのデータベース (Mode=local_SYS) を選んでいません。"
                                   "バックアップするデータベースのファイルを指定してください。"));
    return configured.name;
}

bool isServerDatabase(const QString& name) {
    return data::DatabaseLocation::parse(name).server;
}

QString databaseArgument(const QStringList& args, qsizetype index) {
    if (args.size() > index && isServerDatabase(args.at(index)))
        return data::DatabaseLocation::parse(args.at(index)).pathOnServer;
    return args.size() > index ? QFileInfo(args.at(index)).absoluteFilePath() : databaseFromConnectIni();
}

// The server's administrator, from the environment (a nightly timer's environment file): never
// from the command line.
data::ConnectionSettings serverAdmin(const QString& database) {
    const QString password = qEnvironmentVariable("ISC_PASSWORD");
    if (password.isEmpty())
        throw Error(QStringLiteral("サーバーのデータベースには、管理者のパスワードを環境変数 ISC_PASSWORD で"
                                   "渡してください（ユーザーは ISC_USER、既定は SYSDBA）。"));
    return data::ConnectionSettings::onServer(
        database, qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA")), password);
}

} // namespace

int main(int argc, char** argv) {
    data::useProgramConnections();
    QCoreApplication app(argc, argv);
    // The program's own settings file and per-user folders.
    QCoreApplication::setOrganizationName(QStringLiteral("casefolio"));
    QCoreApplication::setApplicationName(QStringLiteral("casefolio"));
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.size() > 1 ? args.at(1) : QString();
    const QString user = platform::Settings::databaseUserName();
    try {
        if (command == QLatin1String("--restore")) {
            if (args.size() != 4)
                return usage();
            if (isServerDatabase(args.at(3)))
                data::restoreServerBackup(serverAdmin(args.at(3)), args.at(2));
            else
                data::restoreBackup(args.at(2), args.at(3), user);
            std::printf("restored %s into %s\n", qPrintable(args.at(2)), qPrintable(args.at(3)));
            return 0;
        }
        if (command == QLatin1String("--list")) {
            if (args.size() > 3)
                return usage();
            for (const data::BackupFile& b : data::listBackups(databaseArgument(args, 2)))
                std::printf("%s\n", qPrintable(b.path));
            return 0;
        }
        if (command == QLatin1String("--automatic")) {
            if (args.size() != 3)
                return usage();
            const data::AutomaticBackup result = data::runAutomaticBackup(
                QFileInfo(args.at(2)).absoluteFilePath(), data::BackupPolicy::fromSettings(), user,
                QDateTime::currentDateTime());
            const char* const said[] = {"not due", "unchanged", "busy", "written"};
            std::printf("%s\n", said[static_cast<int>(result)]);
            return 0;
        }
        if (command.startsWith(QLatin1String("--")) || args.size() > 2)
            return usage();
        if (args.size() == 2 && isServerDatabase(args.at(1))) {
            std::printf("%s\n", qPrintable(data::backUpServerDatabase(serverAdmin(args.at(1)),
                                                                      platform::Settings::backupKeep())));
            return 0;
        }
        const QString database = databaseArgument(args, 1);
        const QString path = data::backUpAndRotate(database, user, platform::Settings::backupKeep());
        std::printf("%s\n", qPrintable(path));
        return 0;
    } catch (const Error& e) {
        if (!e.advice().isEmpty())
            std::fprintf(stderr, "casefolio-backup: %s\n", qPrintable(e.advice()));
        std::fprintf(stderr, "casefolio-backup: %s\n", e.what());
        return 1;
    }
}
