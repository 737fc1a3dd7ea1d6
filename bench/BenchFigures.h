#pragma once

// The benchmark's common way of timing a figure against its baseline, printing the ratios and
// summing them up at the end.

#include <QString>
#include <functional>
#include <vector>

namespace casefolio::bench {

// Merges and gives back what earlier runs freed, so that no run pays for another's frees; called
// untimed before each timed run.
void settleHeap();

// Seconds taken by f.
double secondsOf(const std::function<void()>& f);

// Runs a, b, a, b, ... (pairs times each; each returns the seconds it measured, and each starts
// from a settled heap) and returns the times of a and of b.
struct Interleaved {
    std::vector<double> a;
    std::vector<double> b;
};
Interleaved interleave(int pairs, const std::function<double()>& a, const std::function<double()>& b);

// The median of the values (0 for none), and the pairs' ratios a / b.
double median(std::vector<double> values);
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b);

// The closing table of medians: a line for each ratio printed (printRatio adds it) and for each
// figure noted (noteFigure).
void printSummary(int n, int pairs);

// One line: the figure's median time, its baseline's, and the min and median of the pairs'
// ratios a / b, with the target beside them.
void printRatio(const char* what, const std::vector<double>& a, const char* baseline,
                const std::vector<double>& b, const char* target = "");

// A figure that is no ratio of times (a memory ratio) for the table of medians at the end.
void noteFigure(const QString& what, double value, const QString& target);

// One line: the min, median and max of times measured alone (no baseline), with the target
// beside them; the median also goes into the table at the end.
void printSeconds(const char* what, const std::vector<double>& seconds, const char* target);

} // namespace casefolio::bench
