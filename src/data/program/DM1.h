#pragma once

#include "DataWorker.h"
#include "data/articles/ArticleStore.h"
#include "data/firebird/IBComponents.h"
#include "platform/core/OperationWatch.h"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>

namespace casefolio::data {

// Whether an operation writes: a write whose answer never came may or may not be stored.
enum class OperationKind { Read, Write };

// A write given up before its answer came: it may or may not be stored (UnconfirmedWrite.h
// finds out on the next connection).
class WriteOutcomeUnknown : public DatabaseError {
  public:
    using DatabaseError::DatabaseError;
};

// The data module: the program's only connection, its only transaction and the one statement
// runner through which every statement of the windows passes, and the worker thread on which
// they run (DataWorker.h).
class TDM {
  public:
    // Creates the components, then runs DataModuleCreate.
    TDM();
    // The connection goes first, which commits an open transaction.
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // Reads connect.ini in the current directory, names the database, wires the components,
    // sets the transaction parameters and leaves the connection closed.
    void DataModuleCreate();

    // The components as the article operations take them (ArticleStore).
    ArticleConnection articles() const { return {*IBDatabase1, *IBTransaction1, *IBQuery1}; }

    // Runs the operation on the worker with a store on the components, and waits for it with a
    // local event loop (the watch shows the progress and takes キャンセル). Returns what it
    // returned, or throws what it threw (Cancelled after キャンセル). When the engine stops
    // answering (a silent server, or a キャンセル it does not take within moments), the
    // operation is given up: its components stay with it on the thread left behind, this data
    // module goes on with new ones, and the error says what happened (for a write: that it is
    // not known whether it was stored). The operation runs on another thread and may outlive
    // the wait: it must capture nothing of the caller's by reference.
    template <typename F>
    std::invoke_result_t<F, ArticleStore&> run(OperationKind kind, F operation,
                                               platform::OperationWatch* watch = nullptr) {
        return runOnComponents(
            kind,
            [operation = std::move(operation)](ArticleConnection c) mutable {
                ArticleStore store(c);
                return operation(store);
            },
            watch);
    }
    // The same for an operation that takes the components themselves (an import).
    template <typename F>
    std::invoke_result_t<F, ArticleConnection> runOnComponents(OperationKind kind, F operation,
                                                               platform::OperationWatch* watch = nullptr) {
        using Result = std::invoke_result_t<F, ArticleConnection>;
        if constexpr (std::is_void_v<Result>) {
            runOnWorker(kind, std::move(operation), watch);
        } else {
            auto result = std::make_shared<std::optional<Result>>();
            runOnWorker(
                kind,
                [operation = std::move(operation), result](ArticleConnection c) mutable {
                    result->emplace(operation(c));
                },
                watch);
            return std::move(**result);
        }
    }
    std::unique_ptr<IBQuery> IBQuery1;
    std::unique_ptr<IBTransaction> IBTransaction1;
    std::unique_ptr<IBDatabase> IBDatabase1;

    // Rolls the open transaction back and closes the connection, on the worker; errors are
    // dropped (a press that failed says its own).
    void closeAfterFailure() noexcept;

    // Told, on the window's thread, when an operation's connection is given up (the server
    // stopped answering): what talks to the same database on connections of its own stops too
    // (ArticleChangeListener). Returns the subscription for forgetAbandonListener.
    int whenConnectionAbandoned(std::function<void()> told);
    void forgetAbandonListener(int subscription);

  private:
    void runOnWorker(OperationKind kind, std::function<void(ArticleConnection)> work,
                     platform::OperationWatch* watch);
    // New components for those given up with an operation, opening the database as they did.
    void replaceComponents(const ConnectionSettings& connection);
    void wire();
    std::unique_ptr<DataWorker> m_worker;
    std::map<int, std::function<void()>> m_abandonListeners;
    int m_lastAbandonSubscription = 0;
};

// The one instance, set from the moment its creation begins.
extern TDM* DM;

// The operations of one press (connect, a check on the window, the write, disconnect) run one
// by one. When the press ends by an error between them, the open transaction is rolled back and
// the connection closed, as a single operation's failure does: no later disconnect commits half
// of the press.
class PressSteps {
  public:
    PressSteps() = default;
    ~PressSteps() {
        if (std::uncaught_exceptions() > m_uncaught && DM)
            DM->closeAfterFailure();
    }
    PressSteps(const PressSteps&) = delete;
    PressSteps& operator=(const PressSteps&) = delete;

  private:
    int m_uncaught = std::uncaught_exceptions();
};

} // namespace casefolio::data
