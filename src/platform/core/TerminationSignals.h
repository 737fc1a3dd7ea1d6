#pragma once

#include <functional>

namespace casefolio::platform {

// SIGTERM, SIGINT and SIGHUP (logout, shutdown, Ctrl+C, kill) reach the program through its
// event loop: the handler only notes the signal, and `onSignal` runs on the GUI thread.
// Call once, after the application object exists.
void installTerminationHandlers(std::function<void(int)> onSignal);

// The database client library puts handlers of its own on SIGTERM and SIGINT when it first
// attaches (they shut its connections down and leave the program running): after an attach,
// ours are put back. Does nothing when none were installed; returns whether they were.
bool reassertTerminationHandlers();

} // namespace casefolio::platform
