#pragma once

namespace casefolio::data {

// The program's own rules around every connection it makes, installed once per process by its
// main() (and the tests' support) before the client library is first used; calling it again
// does nothing: the embedded engine's environment, and for the local file its lock space; for a
// server, the password of the run, asked for once; the program's signal handlers back in place
// after each attach; the program's words on failures, naming its files, settings and commands.
void useProgramConnections();

} // namespace casefolio::data
