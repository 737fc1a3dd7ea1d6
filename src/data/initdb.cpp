// casefolio-initdb: creates a new, empty article database from the schema file.
//   casefolio-initdb PATH              a local file (refuses to overwrite one)
//   casefolio-initdb HOST:/PATH        a database on a server; the password is read from
//                                       the environment variable ISC_PASSWORD or from stdin
#include "data/Schema.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || args.size() > 3) {
        std::fputs("usage: casefolio-initdb DATABASE [SCHEMA.sql]\n", stderr);
        return 2;
    }
    const QString database = args.at(1);
    const QString schemaPath = args.size() == 3 ? args.at(2) : casefolio::data::schemaFilePath();
    QFile schema(schemaPath);
    if (!schema.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "casefolio-initdb: cannot read %s\n", qPrintable(schemaPath));
        return 1;
    }
    QString user = qEnvironmentVariable("ISC_USER", QStringLiteral("SYSDBA"));
    QString password = qEnvironmentVariable("ISC_PASSWORD");
    try {
        casefolio::data::createDatabase(database, user, password, QString::fromUtf8(schema.readAll()));
    } catch (const casefolio::Error& e) {
        std::fprintf(stderr, "casefolio-initdb: %s\n", e.what());
        return 1;
    }
    std::printf("created %s\n", qPrintable(database));
    return 0;
}
