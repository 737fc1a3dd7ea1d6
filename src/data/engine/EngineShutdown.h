#pragma once

namespace casefolio::data {

// Ends the client library's work (the embedded engine, its threads) at the program's end, after
// every connection is closed, waiting at most timeoutMs. False when it did not finish in time:
// an engine file whose mutex a killed process left held (see EngineFilesCheck.h) stops it for
// good, and the program then ends without it. At most once per process.
bool shutDownClientLibrary(int timeoutMs);

} // namespace casefolio::data
