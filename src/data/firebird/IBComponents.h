#pragma once

// The program's own small database components on Firebird's client library (object API):
// a connection, a transaction and a statement runner with named parameters. They behave as the
// article operations expect (connect-run-disconnect, disconnect commits, implicit connect and
// transaction start when a statement runs on a closed connection).

#include "Connection.h"
#include "FailureAdvice.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace casefolio {
class DatabaseError;
}
namespace Firebird {
class IAttachment;
class ITransaction;
} // namespace Firebird

namespace casefolio::data {

class IBTransaction;
class IBQuery;
class IBEvents;
struct ConnectionState; // Firebird interfaces of one open connection (ComponentState.h)

class IBDatabase {
  public:
    IBDatabase();
    ~IBDatabase(); // closes an open connection as by setConnected(false): commits
    IBDatabase(const IBDatabase&) = delete;
    IBDatabase& operator=(const IBDatabase&) = delete;

    // The database and how to open it; set while the connection is closed, and copied whole
    // for every further connection to the same database.
    ConnectionSettings Connection;

    bool Connected() const;
    // true: attach (nothing when connected). false: close the query, commit an active
    // transaction (rolled back silently if the commit fails), detach (nothing when closed).
    void setConnected(bool connected);

    // After a failed operation: roll back the active transaction and detach, silently.
    void AbandonConnection();

    // Asks the engine to stop what this connection is doing now (its statement, fetch or lock
    // wait ends with isc_cancelled). Safe to call from another thread than the one working on
    // the connection; does nothing on a closed connection. Over a network that went silent the
    // request may never arrive: call it from a thread that may wait.
    void cancelOperation() const;
    // Gives the connection up at once from this side (fb_cancel_abort: the client closes its
    // end; the server rolls back what the connection had not committed). The call into the
    // client library runs on a thread of its own, so that this one never waits for a network.
    // Every later call on the connection fails.
    void abortConnection() const;

    // The dialect in force on the open connection (3, or the database's own when lower).
    int DBSQLDialect() const;

    // The attach parameters (a Firebird DPB) this connection sends, with the password given.
    std::vector<unsigned char> attachParameters(const QString& password) const;

    // Adds the words on a failure of this connection to the error (AttachHooks::advice).
    void advise(DatabaseError& error) const;
    FailureContext
    failureContext(FailureContext::Situation situation = FailureContext::Situation::EngineError) const;

  private:
    friend class IBTransaction;
    friend class IBQuery;
    friend class IBEvents;
    void attach();
    void reachServer() const; // throws when the server does not answer within the time set
    ConnectionState* state() const { return m_state.get(); }
    void registerQuery(IBQuery* query);
    void unregisterQuery(IBQuery* query);
    void registerTransaction(IBTransaction* transaction);
    void unregisterTransaction(IBTransaction* transaction);
    // Detaches, then drops the state; see the definition.
    void detachAndDropState();
    void dropState();
    // fb_cancel_operation with the option, on this thread or on one of its own.
    void cancelWith(int option, bool onThreadOfItsOwn) const;
    // Guards m_state's pointer for cancelOperation and Connected from another thread.
    mutable std::mutex m_stateGuard;
    std::unique_ptr<ConnectionState> m_state;
    std::vector<IBQuery*> m_queries;
    std::vector<IBTransaction*> m_transactions;
    int m_dialect = 3;
};

class IBTransaction {
  public:
    IBTransaction();
    ~IBTransaction();
    IBTransaction(const IBTransaction&) = delete;
    IBTransaction& operator=(const IBTransaction&) = delete;

    // "read_committed", "no_rec_version", "wait", "lock_timeout=10", ... in the order they go into
    // the block.
    QStringList Params;

    IBDatabase* DefaultDatabase() const { return m_database; }
    void setDefaultDatabase(IBDatabase* database);

    bool InTransaction() const;
    void StartTransaction();
    void Commit();

  private:
    friend class IBDatabase;
    friend class IBQuery;
    struct Handle;
    void ensureStarted();
    void endSilently();  // rollback, errors ignored
    void closeQueries(); // the runners on this transaction, before it ends
    IBDatabase* m_database = nullptr;
    std::unique_ptr<Handle> m_handle;
};

class IBQuery {
  public:
    IBQuery();
    ~IBQuery();
    IBQuery(const IBQuery&) = delete;
    IBQuery& operator=(const IBQuery&) = delete;

    // The statement text as a list of lines; changing it closes the query and derives the
    // parameter list again (the values given so far are dropped).
    class Lines {
      public:
        void Clear();
        void Add(const QString& line);
        const QStringList& lines() const { return m_lines; }
        QString Text() const { return m_lines.join(QLatin1Char('\n')); }

      private:
        friend class IBQuery;
        explicit Lines(IBQuery* owner) : m_owner(owner) {}
        IBQuery* m_owner;
        QStringList m_lines;
    };
    Lines SQL{this};

    class Param {
      public:
        void setAsString(const QString& text); // an empty text is a value, not NULL
        void setAsInteger(qint32 value);
        void Clear(); // NULL
        bool isSet() const { return m_kind != Kind::Unset; }
        QString name() const { return m_name; }

      private:
        friend class IBQuery;
        enum class Kind { Unset, Null, Text, Integer };
        QString m_name;
        Kind m_kind = Kind::Unset;
        QString m_text;
        qint32 m_integer = 0;
    };
    // Names match without regard to case; throws when the statement has no such parameter.
    Param& ParamByName(const QString& name);

    class Field {
      public:
        QString AsString() const { return m_value.value_or(QString()); }
        bool IsNull() const { return !m_value.has_value(); }

      private:
        friend class IBQuery;
        std::optional<QString> m_value;
    };

    IBDatabase* Database = nullptr;
    IBTransaction* Transaction = nullptr;

    // Prepares the statement on the connection and transaction (opening them as a run would)
    // and keeps it prepared: every later run with new parameter values skips the engine's
    // preparing, so a statement run for many rows is prepared once. It stays prepared until its
    // text changes, the connection closes or Unprepare(); a transaction's end keeps it.
    void Prepare();
    void Unprepare();
    bool Prepared() const { return m_prepared; }

    // Runs the statement: rows are then read with First/Next/Eof/FieldByName. A statement that
    // returns no rows runs as ExecSQL would, and the query is left open with no rows.
    void Open();
    // Runs a statement that returns no rows; refused for an open query or a SELECT.
    void ExecSQL();
    // The rows the statement just run inserted, changed or deleted (IBX's RowsAffected); -1
    // when no statement is prepared.
    int RowsAffected() const;
    void Close();
    bool Active() const { return m_active; }

    void First();
    void Next();
    bool Eof() const { return m_eof; }
    // The current row's value of the named column as text (integers in decimal, NULL as
    // empty). Names match without regard to case. A result without rows gives empty texts.
    Field FieldByName(const QString& name) const;
    // The place of the named column in the open result, looked up once so that every row is
    // read by it (FieldByName looks the name up on each call). Names match as in FieldByName.
    int FieldIndex(const QString& name) const;
    // The current row's value of the column at index as text, as FieldByName gives it, moved
    // out of the row: read it once per row.
    QString takeString(int index);

    int FieldCount() const;
    QString columnName(int index) const; // upper case

    struct Impl;

  private:
    friend class IBDatabase;
    void databaseGone(const IBDatabase* database); // it is being destroyed: forget it
    void textChanged();
    void ensureParsed();
    void run(bool wantCursor); // runStatement, with advice added to a failure
    void runStatement(bool wantCursor);
    void bindToConnection();
    void prepare(Firebird::IAttachment* attachment, Firebird::ITransaction* transaction);
    void buildInputMessage();
    void describeColumns();
    void execute(Firebird::ITransaction* transaction, bool isSelect);
    void fetchRow();
    void decodeRow(); // the output buffer into the current row
    void closeCursorSilently();
    std::unique_ptr<Impl> m_impl;
    bool m_active = false;
    bool m_eof = true;
    bool m_parsed = false;
    bool m_prepared = false;
};

} // namespace casefolio::data
