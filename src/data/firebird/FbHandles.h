#pragma once

// Owners for Firebird's client interfaces. Each owner releases its interface on every path.
// Operations that end an object (commit, rollback, detach, close, free) release the interface
// themselves when they succeed; the owner then lets go of it, and keeps it (to release it)
// when they fail.

#include "platform/core/Error.h"

#include <QString>
#include <atomic>
#include <firebird/Interface.h>
#include <utility>

namespace casefolio::data::fb {

Firebird::IMaster* master();
Firebird::IUtil* util();

// The text of a Firebird status vector, whole.
QString statusText(Firebird::IStatus* status);
// The codes and operating-system error numbers of a status vector's errors.
EngineStatus engineStatus(Firebird::IStatus* status);

// A status object of its own for one call sequence; disposed at scope end.
class Status {
  public:
    Status() : m_status(master()->getStatus()), m_wrapper(m_status) {}
    ~Status() { m_status->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::ThrowStatusWrapper* operator&() { return &m_wrapper; }
    Firebird::ThrowStatusWrapper* wrapper() { return &m_wrapper; }

  private:
    Firebird::IStatus* m_status;
    Firebird::ThrowStatusWrapper m_wrapper;
};

template <typename T> class Ref {
  public:
    Ref() = default;
    explicit Ref(T* p) : m_p(p) {}
    ~Ref() { reset(); }
    Ref(Ref&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Lets go of the interface without releasing it (it was released by an ending call).
    void forget() { m_p = nullptr; }
    void reset(T* p = nullptr) {
        if (m_p) {
            if constexpr (requires(T * x) { x->release(); })
                m_p->release();
            else
                m_p->dispose();
        }
        m_p = p;
    }

  private:
    T* m_p = nullptr;
};

// Ends the object, errors swallowed: on success the interface is gone, on failure released.
void quietRollback(Ref<Firebird::ITransaction>& transaction);
void quietDetach(Ref<Firebird::IAttachment>& attachment);
void quietClose(Ref<Firebird::IResultSet>& cursor);
void quietFree(Ref<Firebird::IStatement>& statement);

// Where this thread notes the moment the engine last answered one of its calls (steady
// milliseconds, engineAnswerClockMs), for whoever watches a long operation from another
// thread: a silent server answers nothing. Nothing is noted while it points nowhere.
void noteEngineAnswersIn(std::atomic<qint64>* lastAnswerMs);
void noteEngineAnswer();
qint64 engineAnswerClockMs();

// Runs a Firebird call sequence, turning its exception into DatabaseError with the client
// library's message text and the status vector's codes. The engine answered once it returns,
// or throws.
template <typename F> decltype(auto) call(F&& f) {
    struct Answered {
        ~Answered() { noteEngineAnswer(); }
    } answered;
    try {
        return std::forward<F>(f)();
    } catch (const Firebird::FbException& e) {
        throw DatabaseError(statusText(e.getStatus()), engineStatus(e.getStatus()));
    }
}

} // namespace casefolio::data::fb
