#pragma once

#include "IBComponents.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <memory>

namespace casefolio::data {

// Waits for events that the database's triggers post (POST_EVENT), named after the database
// component of the design's library (IBEvents): the engine tells every connection that waits
// for an event once the transaction that posted it commits, however many rows posted it.
//
// A wait is one delivery: after each, QueueAgain() waits for the next posts (those that came in
// between are counted by the engine and delivered at once). The delivery comes on a thread of
// the client library (a server's events come over a second connection, to the port the server
// names: RemoteAuxPort in its firebird.conf), so the alert must be short and hand on.
class IBEvents {
  public:
    // Called on the client library's thread. posted: an event's count grew since the wait was
    // queued (the first delivery after RegisterEvents may only tell the counts so far). lost:
    // the client library gave the wait up (the connection or its event channel broke); nothing
    // more comes.
    using Alert = std::function<void(bool posted, bool lost)>;

    IBEvents(QList<QByteArray> names, Alert alert);
    // Ends the wait (UnRegisterEvents).
    ~IBEvents();
    IBEvents(const IBEvents&) = delete;
    IBEvents& operator=(const IBEvents&) = delete;

    // Begins the wait on the connected database. Throws DatabaseError (a server whose event
    // port cannot be reached fails here, after the client library's own time).
    void RegisterEvents(IBDatabase& database);
    // After a delivery: waits for the next posts. Throws DatabaseError.
    void QueueAgain();
    // Ends the wait; no alert is called once it returns. Errors are dropped.
    void UnRegisterEvents() noexcept;
    bool Registered() const;

    struct Shared; // the counts and the alert, shared with the client library's callback

  private:
    struct Wait;
    void queue();
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Wait> m_wait;
    IBDatabase* m_database = nullptr;
};

} // namespace casefolio::data
