#pragma once

#include <QObject>
#include <QString>
#include <exception>
#include <utility>

namespace casefolio::platform {

// The failure's own text as the error box shows it: with "." added when its last character's
// code is higher than that of ".". A text that ends in Japanese (the program's own sentences,
// "…してください。") is shown as written.
QString errorBoxText(const QString& message);

// The whole text of the error box: the program's advice (Japanese, as written), then, below
// it, the failure's own text by errorBoxText.
QString errorBoxText(const QString& advice, const QString& message);

// Shows the exception in the application's error box; unknown exceptions are shown with a
// generic text, and a Cancelled (the user stopped the operation) shows nothing. Whatever the
// failed handler had open was rolled back where it failed (the article store's guard), so the
// box only shows.
void showErrorBox(std::exception_ptr error);

// Runs one handler: an exception ends it and goes to the error box; the caller goes on.
template <typename F> void runHandler(F&& handler) {
    try {
        std::forward<F>(handler)();
    } catch (...) {
        showErrorBox(std::current_exception());
    }
}

// Connects a signal to a handler through runHandler. Every event handler of the windows is
// connected this way, so that no exception crosses Qt's event loop.
template <typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection connectHandler(Sender* sender, Signal signal, Receiver* receiver, Handler handler) {
    return QObject::connect(sender, signal, receiver, [receiver, handler](auto&&...) {
        runHandler([&] {
            if constexpr (std::is_member_function_pointer_v<Handler>)
                (receiver->*handler)();
            else
                handler();
        });
    });
}

} // namespace casefolio::platform
