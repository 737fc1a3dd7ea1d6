#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

namespace casefolio::data {

// Translates named parameters (":NAME") to positional markers ("?"). String literals,
// quoted identifiers and comments are left alone. Names are made of letters, digits, "_" and
// "$" and match without regard to case: a name used twice binds both places.
struct ScannedStatement {
    QString sql;              // the text with every parameter replaced by "?"
    QStringList names;        // distinct names in first-use order, upper case
    QVector<int> markerNames; // for each "?" in order, its index into names
};

ScannedStatement scanNamedParameters(const QString& text);

} // namespace casefolio::data
