#pragma once

// The databases the tests bring: the scripts in tests/databases/fixtures, as other programs
// made their databases (any key source, dialect 1, texts without a character set, …), and the
// program's own schema up to each version, named "version N".

#include "data/articles/Schema.h"

#include <QString>
#include <QStringList>

namespace casefolio::test {

struct DatabaseFixture {
    QString script;
    data::DatabaseFormat format;
};

// The fixture of that name: a script's first lines may say "-- dialect: 1" or
// "-- character set: NONE". Ends the test program on a name no fixture has.
DatabaseFixture databaseFixture(const QString& name);

// Every fixture script by file name, then "version 1" up to "version lastVersion".
QStringList databaseFixtureNames(int lastVersion);

} // namespace casefolio::test
