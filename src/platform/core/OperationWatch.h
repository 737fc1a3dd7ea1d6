#pragma once

#include <cstddef>

namespace casefolio::platform {

// The window's side of a wait for an operation that runs on another thread (the data layer's
// worker): called on the window's thread between the rounds of its event loop, about every
// 25 ms. The window shows how far the operation got and takes the person's request to stop it.
class OperationWatch {
  public:
    virtual ~OperationWatch() = default;
    // steps: what the operation counted so far (rows read). True once the person asked the
    // operation to stop (キャンセル).
    virtual bool poll(size_t steps) = 0;
    // The wait asks the operation to stop (after キャンセル, and when the program closes or the
    // server fell silent), besides asking the engine: stop it between its steps, so that it ends
    // within the grace even where the engine does not take the request.
    virtual void stop() {}
};

} // namespace casefolio::platform
