#pragma once

// How the test drivers (separate processes that a test starts and watches) speak: one line on
// stdout per finished operation, flushed at once so that a kill loses no reported line; a
// failure on stderr and exit code 3.

#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

namespace casefolio::test {

inline void report(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Named after the driver's executable (the program's own start renames the application).
[[noreturn]] inline void fail(const QString& what) {
    std::fprintf(stderr, "%s: %s\n",
                 qPrintable(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                 what.toUtf8().constData());
    std::exit(3);
}

// Read back by the tests: the title every key must hold now, from the drivers' reports
// ("stored KEY TITLE", "replaced KEY TITLE", "deleted KEY"; later reports win), and how many
// times a driver was told another register was in the way ("busy ...").
inline QMap<QString, QString> expectedTitles(const QList<QStringList>& outputs, int* busy = nullptr) {
    QMap<QString, QString> titles;
    for (const QStringList& lines : outputs)
        for (const QString& line : lines) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() == 3 &&
                (parts[0] == QLatin1String("stored") || parts[0] == QLatin1String("replaced")))
                titles.insert(parts[1], parts[2]);
            else if (parts.size() == 2 && parts[0] == QLatin1String("deleted"))
                titles.remove(parts[1]);
            else if (busy && parts[0] == QLatin1String("busy"))
                ++*busy;
        }
    return titles;
}

} // namespace casefolio::test
