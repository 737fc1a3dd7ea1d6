/*
 * Resolves a fixture name to an SQL script and the database format to create it with. A name
 * beginning with the version prefix is built from the program's own schema, any other is read from
 * a .sql file in the fixtures folder. The names listed for a test are in the form the lookup
 * takes, so they can be passed straight to it.
 */
#include "DatabaseFixtures.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace casefolio::test {

namespace {
const QString kFixtures = QStringLiteral(CASEFOLIO_DATABASE_FIXTURES);
const QString kVersionPrefix = QStringLiteral("version ");
} // namespace

DatabaseFixture databaseFixture(const QString& name) {
    if (name.startsWith(kVersionPrefix))
        return {data::schemaScriptUpTo(name.mid(kVersionPrefix.size()).toInt()), {}};
    QFile file(kFixtures + QLatin1Char('/') + name + QStringLiteral(".sql"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no fixture %s", qPrintable(name));
    DatabaseFixture f{QString::fromUtf8(file.readAll()), {}};
    // Multiline matching lets ^ and $ anchor at each line of the script; without it only a script
    // consisting of that one line would match.
    static const QRegularExpression dialect(QStringLiteral("^-- dialect: (\\d)$"),
                                            QRegularExpression::MultilineOption);
    static const QRegularExpression characterSet(QStringLiteral("^-- character set: (\\w+)$"),
                                                 QRegularExpression::MultilineOption);
    if (const auto m = dialect.match(f.script); m.hasMatch())
        f.format.dialect = m.captured(1).toInt();
    if (const auto m = characterSet.match(f.script); m.hasMatch())
        f.format.characterSet = m.captured(1);
    return f;
}

QStringList databaseFixtureNames(int lastVersion) {
    QStringList names;
    for (const QString& file : QDir(kFixtures).entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name))
        names.append(file.chopped(4));
    for (int v = 1; v <= lastVersion; ++v)
        names.append(kVersionPrefix + QString::number(v));
    return names;
}

} // namespace casefolio::test
