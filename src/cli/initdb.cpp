// casefolio-initdb: creates a new, empty article database from the built-in schema, or from
// the SQL script named after the database (casefolio-initdb DATABASE [SCHEMA.sql]).
//   casefolio-initdb PATH              a local file (refuses to overwrite one)
//   casefolio-initdb HOST:/PATH        a database on a server, as the user ISC_USER (default
//                                       SYSDBA) with the password in ISC_PASSWORD
//   casefolio-initdb --local-path [FOLDER]
//                                       asks the program's own connect.ini rule whether FOLDER
//                                       (default: the current one) uses the local database:
//                                       prints its path and exits 0 if so, exits 3 if not
#include "data/DM1.h"
#include "data/articles/Schema.h"
#include "platform/core/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() >= 2 && args.at(1) == QLatin1String("--local-path")) {
        if (args.size() > 3) {
            std::fputs("usage: casefolio-initdb --local-path [FOLDER]\n", stderr);
            return 2;
        }
        const QString folder = args.size() == 3 ? QDir(args.at(2)).absolutePath() : QDir::currentPath();
        const casefolio::data::ConfiguredDatabase configured = casefolio::data::readConnectIni(folder);
        if (!configured.local)
            return 3;
        std::printf("%s\n", configured.name.toLocal8Bit().constData());
        return 0;
    }
    if (args.size() < 2 || args.size() > 3) {
        std::fputs("usage: casefolio-initdb DATABASE [SCHEMA.sql]\n"
                   "       casefolio-initdb --local-path [FOLDER]\n",
                   stderr);
        return 2;
    }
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
    QString user = qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA"));
    QString password = qEnvironmentVariable("ISC_PASSWORD");
    try {
        if (script.isNull())
            script = casefolio::data::schemaScript();
        casefolio::data::createDatabase(database, user, password, script);
    } catch (const casefolio::Error& e) {
        std::fprintf(stderr, "casefolio-initdb: %s\n", e.what());
        return 1;
    }
    std::printf("created %s\n", qPrintable(database));
    return 0;
}
