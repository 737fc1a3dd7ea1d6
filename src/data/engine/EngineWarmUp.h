#pragma once

#include "data/firebird/Connection.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <thread>

namespace casefolio::data {

// Loads the embedded engine ahead of the first database operation: attaches to the local
// database once on a thread of its own and detaches again, so that the first opening of the
// list does not pay for loading the engine. A server database is left alone (nothing to load
// here, and it may ask for a password). Failures are ignored: the real operation reports them.
class EngineWarmUp {
  public:
    // Starts at once, with a copy of the program's connection.
    explicit EngineWarmUp(const ConnectionSettings& connection);
    // Waits for the thread.
    ~EngineWarmUp();
    EngineWarmUp(const EngineWarmUp&) = delete;
    EngineWarmUp& operator=(const EngineWarmUp&) = delete;

    bool finished() const { return m_finished.load(); }
    void wait();

  private:
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
};

} // namespace casefolio::data
