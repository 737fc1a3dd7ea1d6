#pragma once

#include <QString>

namespace casefolio::data {

// The embedded engine keeps its shared state (lock tables, trace settings, user mapping) in
// files of its lock folder, each guarded by a mutex in the file's header. Those mutexes do not
// survive their holder: a process killed while it holds one leaves it held, and every later
// user of the file waits forever, for as long as any process keeps the file in use (once the
// last user is gone, the engine starts the file afresh). Throws DatabaseError, with a Japanese
// message that names the file, when a file of the folder is held so by a thread that no longer
// exists: the engine would freeze the program instead.
void refuseEngineFilesHeldByDeadProcesses(const QString& lockFolder);

} // namespace casefolio::data
