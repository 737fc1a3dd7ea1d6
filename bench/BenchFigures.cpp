/*
 * Times two runs in turn, prints their figures and keeps a line of each for a closing table.
 * Entries at one index of interleave's two lists come from the same round, which is what lets
 * printRatio compare them pair by pair. The printing functions and noteFigure append to one
 * process-wide list, and printSummary prints it in order of arrival, so it has to be called last.
 */
#include "BenchFigures.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <malloc.h>

namespace casefolio::bench {

namespace {

// A line of the closing table: what was measured, its median (a ratio, or seconds) and its
// target.
struct Summary {
    QString what;
    double ratio;
    QString target;
    const char* unit = "x";
};

std::vector<Summary>& summaryLines() {
    static std::vector<Summary> lines;
    return lines;
}

void addToSummary(Summary line) {
    summaryLines().push_back(std::move(line));
}

} // namespace

// Sorts its own copy, so the caller's rounds stay in order. An even count averages the middle two:
// 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> r;
    // Stops at the shorter list, so an entry without a partner is left out.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        r.push_back(a[i] / b[i]);
    return r;
}

void noteFigure(const QString& what, double value, const QString& target) {
    addToSummary({what, value, target});
}

void printSummary(int n, int pairs) {
    std::printf("\nmedians at N = %d, %d pairs (ratios min / median / max above)\n", n, pairs);
    for (const Summary& s : summaryLines())
        std::printf("  %-70s %6.3f%-2s %s\n", qPrintable(s.what), s.ratio, s.unit, qPrintable(s.target));
}

void printSeconds(const char* what, const std::vector<double>& seconds, const char* target) {
    // For an empty list minmax_element returns end iterators, which must not be dereferenced.
    if (seconds.empty())
        return;
    const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
    std::printf("  %-34s min %.3f s  median %.3f s  max %.3f s   %s\n", what, *low, median(seconds), *high,
                target);
    addToSummary({QString::fromUtf8(what).trimmed(), median(seconds), QString::fromUtf8(target), " s"});
    std::fflush(stdout);
}

void settleHeap() {
    malloc_trim(0);
}

double secondsOf(const std::function<void()>& f) {
    QElapsedTimer timer;
    timer.start();
    f();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

Interleaved interleave(int pairs, const std::function<double()>& a, const std::function<double()>& b) {
    Interleaved times;
    for (int i = 0; i < pairs; ++i) {
        settleHeap();
        times.a.push_back(a());
        settleHeap();
        times.b.push_back(b());
    }
    return times;
}

void printRatio(const char* what, const std::vector<double>& a, const char* baseline,
                const std::vector<double>& b, const char* target) {
    // Each pair is divided before the median is taken: times 1, 4, 6 against 1, 2, 6 give ratios
    // 1, 2, 1 and the median 1, where dividing the two medians would give 4 / 2 = 2.
    const std::vector<double> r = ratios(a, b);
    const double low = r.empty() ? 0.0 : *std::min_element(r.begin(), r.end());
    const double high = r.empty() ? 0.0 : *std::max_element(r.begin(), r.end());
    std::printf("  %-34s %8.3f s  vs %-32s %8.3f s  ratio %5.2f / %5.2f / %5.2fx  %s\n", what, median(a),
                baseline, median(b), low, median(r), high, target);
    // An empty what continues the figure before it: the label is the last table line's text up to
    // " / ", joined to the new baseline. If the table is still empty, no line is added.
    if (*what)
        addToSummary({QString::fromUtf8(what).trimmed() + QStringLiteral(" / ") + QString::fromUtf8(baseline),
                      median(r), QString::fromUtf8(target)});
    else if (!summaryLines().empty())
        addToSummary({summaryLines().back().what.section(QStringLiteral(" / "), 0, 0) +
                          QStringLiteral(" / ") + QString::fromUtf8(baseline),
                      median(r), QString::fromUtf8(target)});
    std::fflush(stdout);
}

} // namespace casefolio::bench
