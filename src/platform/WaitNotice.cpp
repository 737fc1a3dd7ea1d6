/*
 * Counts open notices over all threads and signals the indicator only when the first opens and the
 * last closes, so nested waits cause one on and one off.
 */
#include "WaitNotice.h"

#include <atomic>

namespace casefolio::platform {

namespace {
std::function<void(bool)> g_indicator;
std::atomic<int> g_depth{0};
} // namespace

WaitNotice::WaitNotice() {
    if (g_depth.fetch_add(1) == 0 && g_indicator)
        g_indicator(true);
}

WaitNotice::~WaitNotice() {
    // fetch_sub returns the count before the subtraction: 2 means another notice is still open, 1
    // that this was the last.
    if (g_depth.fetch_sub(1) == 1 && g_indicator)
        g_indicator(false);
}

void WaitNotice::setWaitIndicator(std::function<void(bool)> indicator) {
    g_indicator = std::move(indicator);
}

int WaitNotice::depth() {
    return g_depth.load();
}

} // namespace casefolio::platform
