#pragma once

// A TCP relay on loopback between the program and the loopback Firebird server, which a test
// can freeze as a pulled network cable: nothing more passes in either direction, every
// connection stays open, and new connections are taken but get nothing through either, until
// the test thaws it. It forwards bytes and nothing else (the wire may be encrypted).

#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace casefolio::test {

class FreezableRelay {
  public:
    // Listens on 127.0.0.1 at a free port and forwards each connection to 127.0.0.1:serverPort.
    explicit FreezableRelay(std::uint16_t serverPort = 3050);
    // Stops the relay and closes every connection (the program's side then sees them gone).
    ~FreezableRelay();
    FreezableRelay(const FreezableRelay&) = delete;
    FreezableRelay& operator=(const FreezableRelay&) = delete;

    // False when the relay could not listen (nothing else works then).
    bool isListening() const { return m_listener >= 0; }
    std::uint16_t port() const { return m_port; }
    // The database's name as the client library reaches it through the relay.
    QString databaseName(const QString& serverPath) const;

    // From the moment it returns, no byte passes until thaw(); safe from any thread.
    void freeze();
    void thaw();
    bool frozen() const;

    // Connections taken so far (a fresh connection, such as a probe, counts too).
    int connectionsTaken() const { return m_connectionsTaken.load(); }

  private:
    struct Pipe;
    void serve();
    void wake();

    int m_listener = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::uint16_t m_port = 0;
    std::uint16_t m_serverPort;
    // Held while bytes move, so that freeze() returning means none move any more.
    mutable std::mutex m_guard;
    bool m_frozen = false;
    bool m_stopping = false;
    std::atomic<int> m_connectionsTaken{0};
    std::thread m_thread;
};

} // namespace casefolio::test
