#pragma once

// How the test drivers (separate processes that a test starts and watches) speak: one line on
// stdout per finished operation, flushed at once so that a kill loses no reported line; a
// failure on stderr and exit code 3.

#include <QString>
#include <cstdio>
#include <cstdlib>

namespace casefolio::test {

inline void report(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

[[noreturn]] inline void fail(const char* driver, const QString& what) {
    std::fprintf(stderr, "%s: %s\n", driver, what.toUtf8().constData());
    std::exit(3);
}

} // namespace casefolio::test
