#pragma once

#include "Connection.h"
#include "FailureAdvice.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace casefolio::data {

// What the application adds around the components' attach. The components themselves know
// nothing of the embedded engine's environment and lock space, of where a password is kept or
// how it is asked for, of the program's signal handlers, or of the words a user reads on a
// failure: the application installs these once, before the client library is first used, and
// every connection goes through them.
struct AttachHooks {
    // Once, before the client library is first used: the process environment it reads.
    std::function<void()> beforeClientLibrary;
    // Before each attach. Returns what must live as long as the attachment (for a local file,
    // the process's share of its lock space); throws to refuse the attach.
    std::function<std::shared_ptr<void>(const ConnectionSettings&)> beforeAttach;
    // The password of a server connection whose parameters carry none; throws when none is
    // given.
    std::function<QString(const ConnectionSettings&)> password;
    // The server took the password / refused it.
    std::function<void(const ConnectionSettings&, const QString& password)> passwordAccepted;
    std::function<void(const ConnectionSettings&)> passwordRefused;
    // After every attach, however it ended (the client library sets signal handlers of its own
    // on its first attach).
    std::function<void()> afterAttach;
    // The words on a failed operation of a connection: what happened and what the user can do;
    // empty for a failure the error box shows with the engine's text alone.
    std::function<QString(const DatabaseError&, const FailureContext&)> advice;
};

// Installs the hooks for the whole process. The client library refuses to start before some
// hooks are installed, so that no path of the program opens a database without them.
void installAttachHooks(AttachHooks hooks);
bool attachHooksInstalled();
const AttachHooks& attachHooks();

} // namespace casefolio::data
