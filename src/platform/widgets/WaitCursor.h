#pragma once

namespace casefolio::platform {

// Shows the busy cursor over every window while the program waits on the database (a
// WaitNotice is open on the GUI thread), and the usual cursor again afterwards.
void installWaitCursor();

} // namespace casefolio::platform
