#pragma once

#include "data/articles/ArticleStore.h"
#include "data/firebird/Connection.h"

#include <QObject>
#include <memory>

namespace casefolio::data {

class TDM;

// Hears of other users' changes to the articles while a list is open: the engine's event
// (kArticlesChangedEvent, schema version 9) on a connection of its own, made from a copy of the
// whole connection value, on a thread of its own. On each event it reads what changed since the
// marks (ArticleStore::changesSince, on that same connection and thread: never on the window's
// thread, and never in the way of the window's own operations on the data module) and hands the
// result to the window's thread (changesFound). A burst of events is one reading: the first
// event of a quiet spell is read after a short gathering pause, and readings come at most every
// kReadingsApartMs; the engine counts the events of a transaction as one delivery anyway.
//
// Its failures are silent but for a log line: a database without the trigger never posts the
// event, a server whose event port cannot be reached refuses the wait, and the list then simply
// does not hear. It stops when destroyed, and when the data module gives its connection up (a
// server gone silent): a wait stuck in a call that does not return is left behind on its thread,
// which ends by itself.
class ArticleChangeListener : public QObject {
    Q_OBJECT
  public:
    // Gathers the events of a burst for this long before reading.
    static constexpr int kGatherMs = 150;
    // Two readings at least this far apart.
    static constexpr int kReadingsApartMs = 500;

    // Starts listening at once, from the marks of the list's reading. Follows the data module's
    // abandoned connections while it lives.
    ArticleChangeListener(const ConnectionSettings& connection, const ChangeMarks& marks,
                          QObject* parent = nullptr);
    // Stops listening: the connection is closed within a moment, or left to its thread.
    ~ArticleChangeListener() override;

    // The list was read again: changes are from now on counted from these marks.
    void restartFrom(const ChangeMarks& marks);
    // Whether it still listens (false after a failure or an abandoned connection).
    bool listening() const;
    // Ends listening now (what the destructor does).
    void stop();

    struct Shared; // the state shared with the listening thread

  signals:
    // On the window's thread: what changed since the marks or the previous changes.
    void changesFound(const casefolio::data::ArticleChanges& changes);
    // Listening ended by a failure (logged) or because the connection was given up.
    void stopped();

  private:
    std::shared_ptr<Shared> m_shared;
    TDM* m_dataModule = nullptr;
    int m_abandonSubscription = 0;
};

} // namespace casefolio::data
