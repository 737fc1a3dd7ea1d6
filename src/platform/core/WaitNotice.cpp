#include "WaitNotice.h"

#include <atomic>

namespace casefolio::platform {

namespace {
std::function<void(bool)> g_indicator;
std::atomic<int> g_depth{0};
// Counted per thread: the engine's warm-up attaches on a thread of its own, and its notice must
// neither start nor end the window thread's busy cursor.
thread_local int t_depth = 0;
} // namespace

WaitNotice::WaitNotice() {
    g_depth.fetch_add(1);
    if (t_depth++ == 0 && g_indicator)
        g_indicator(true);
}

WaitNotice::~WaitNotice() {
    if (--t_depth == 0 && g_indicator)
        g_indicator(false);
    g_depth.fetch_sub(1);
}

void WaitNotice::setWaitIndicator(std::function<void(bool)> indicator) {
    g_indicator = std::move(indicator);
}

int WaitNotice::depth() {
    return g_depth.load();
}

} // namespace casefolio::platform
