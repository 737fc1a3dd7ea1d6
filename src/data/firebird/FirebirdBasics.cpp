/*
 * Keeps the process-wide attach hooks and the helpers around Firebird's client interfaces: loading
 * the library, reading status vectors, noting answers and ending objects. The hooks have to be
 * installed before the first call of master(), on which the status and utility helpers depend. No
 * lock guards the stored hooks, so installation belongs before other threads read them.
 */
#include "AttachHooks.h"
#include "FbHandles.h"
#include "platform/core/Error.h"

#include <algorithm>
#include <ctime>
#include <stdexcept>

using namespace Firebird;

namespace casefolio::data {

namespace {
AttachHooks& installedHooks() {
    static AttachHooks hooks;
    return hooks;
}
bool& hooksInstalled() {
    static bool installed = false;
    return installed;
}
} // namespace

void installAttachHooks(AttachHooks hooks) {
    installedHooks() = std::move(hooks);
    hooksInstalled() = true;
}

bool attachHooksInstalled() {
    return hooksInstalled();
}

const AttachHooks& attachHooks() {
    return installedHooks();
}

void adviseOn(DatabaseError& error, const FailureContext& context) {
    if (error.advice().isEmpty() && attachHooks().advice)
        error.setAdvice(attachHooks().advice(error, context));
}

namespace fb {

namespace {
thread_local std::atomic<qint64>* t_lastAnswer = nullptr;
} // namespace

// The pointer is per thread, so calls on another thread do not count as answers here. The caller
// keeps ownership and must pass null before the atomic goes away.
void noteEngineAnswersIn(std::atomic<qint64>* lastAnswerMs) {
    t_lastAnswer = lastAnswerMs;
}

qint64 engineAnswerClockMs() {
    // The coarse clock: read after every fetched row, it must cost next to nothing.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    // For example, 12 s and 345678901 ns give 12345.
    return static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void noteEngineAnswer() {
    // Relaxed order is enough: the time stands alone and publishes no other data.
    if (t_lastAnswer)
        t_lastAnswer->store(engineAnswerClockMs(), std::memory_order_relaxed);
}

IMaster* master() {
    // The static's initializer runs on one thread while others wait, and a throw leaves it unset,
    // so the next call tries again. The beforeClientLibrary hook must not call master() itself, as
    // that would re-enter this initialization.
    static IMaster* const instance = [] {
        // The engine reads its environment once, when it is first loaded.
        if (!attachHooksInstalled())
            throw std::logic_error("the client library is used before the attach hooks are installed");
        if (attachHooks().beforeClientLibrary)
            attachHooks().beforeClientLibrary();
        return fb_get_master_interface();
    }();
    return instance;
}

IUtil* util() {
    return master()->getUtilInterface();
}

QString statusText(IStatus* status) {
    char buffer[4096];
    const unsigned length = util()->formatStatus(buffer, sizeof buffer - 1, status);
    // The length is capped so that the conversion stays inside the buffer.
    QString text =
        QString::fromUtf8(buffer, static_cast<qsizetype>(std::min<unsigned>(length, sizeof buffer - 1)));
    return text.trimmed();
}

EngineStatus engineStatus(IStatus* status) {
    EngineStatus result;
    const intptr_t* item = status->getErrors();
    // The end mark is looked for at kind positions only, so each step must be exact. A code
    // followed by one string argument takes two steps of 2 and yields one entry in codes and one
    // in arguments.
    while (item && *item != isc_arg_end) {
        const intptr_t kind = item[0];
        if (kind == isc_arg_gds)
            result.codes.append(static_cast<qint64>(item[1]));
        else if (kind == isc_arg_unix)
            result.systemErrors.append(static_cast<int>(item[1]));
        else if (kind == isc_arg_string)
            result.arguments.append(QString::fromUtf8(reinterpret_cast<const char*>(item[1])));
        // A counted string takes two values (length, address); every other item one.
        item += kind == isc_arg_cstring ? 3 : 2;
    }
    return result;
}

namespace {
// Calls the ending member with a status of its own: on success the interface is gone, on
// failure it is released.
template <typename T, typename End> void quietEnd(Ref<T>& object, End end) {
    if (!object)
        return;
    Status status;
    try {
        (object.get()->*end)(&status);
        // The successful call already released the interface; a reset() here would release it a
        // second time.
        object.forget();
    } catch (const FbException&) {
        object.reset();
    }
}
} // namespace

// These four go round call(), so they note no engine answer and raise no DatabaseError for a
// failed ending. An empty owner is left as it is.
void quietRollback(Ref<ITransaction>& transaction) {
    quietEnd(transaction, &ITransaction::rollback<ThrowStatusWrapper>);
}
void quietDetach(Ref<IAttachment>& attachment) {
    quietEnd(attachment, &IAttachment::detach<ThrowStatusWrapper>);
}
void quietClose(Ref<IResultSet>& cursor) {
    quietEnd(cursor, &IResultSet::close<ThrowStatusWrapper>);
}
void quietFree(Ref<IStatement>& statement) {
    quietEnd(statement, &IStatement::free<ThrowStatusWrapper>);
}

} // namespace fb

} // namespace casefolio::data
