#include "WaitCursor.h"

#include "platform/core/WaitNotice.h"

#include <QApplication>
#include <QThread>

namespace casefolio::platform {

void installWaitCursor() {
    WaitNotice::setWaitIndicator([](bool waiting) {
        if (!qApp || QThread::currentThread() != qApp->thread())
            return;
        // Set at once, not through the event loop: the wait that follows blocks this thread.
        if (waiting)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

} // namespace casefolio::platform
