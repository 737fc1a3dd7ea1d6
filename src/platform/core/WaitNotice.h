#pragma once

#include <functional>

namespace casefolio::platform {

// A stretch in which the program waits on something outside it: a database server's answer,
// a lock another user holds. The windows' side shows a busy cursor for it (setWaitIndicator); the
// data layer marks the stretch without knowing of any window.
class WaitNotice {
  public:
    WaitNotice();
    ~WaitNotice();
    WaitNotice(const WaitNotice&) = delete;
    WaitNotice& operator=(const WaitNotice&) = delete;

    // Called on the waiting thread, with true when its outermost notice starts and with false
    // when that ends.
    static void setWaitIndicator(std::function<void(bool waiting)> indicator);
    // How many notices are open now, on all threads (readable from any thread).
    static int depth();
};

} // namespace casefolio::platform
