/*
 * Turns a caught exception into text and shows it. showErrorBox rethrows the pointer to sort it by
 * type, joins advice and message through the errorBoxText overloads, and passes the result to
 * MessageBox::ShowError; a Cancelled returns before any box is made.
 */
#include "ErrorBox.h"

#include "MessageBox.h"
#include "platform/core/Error.h"

namespace casefolio::platform {

namespace {
// Kana, CJK punctuation and ideographs, full-width forms: the end of a Japanese sentence.
bool isJapanese(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}
} // namespace

QString errorBoxText(const QString& message) {
    // The empty test comes first because back() needs a character. "failed" becomes "failed.",
    // while "done!" stays, since "!" has a lower code than ".".
    if (!message.isEmpty() && message.back() > QLatin1Char('.') && !isJapanese(message.back()))
        return message + QLatin1Char('.');
    return message;
}

QString errorBoxText(const QString& advice, const QString& message) {
    if (advice.isEmpty())
        return errorBoxText(message);
    if (message.isEmpty())
        return advice;
    return advice + QStringLiteral("\n\n") + errorBoxText(message);
}

void showErrorBox(std::exception_ptr error) {
    QString advice;
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return; // the user stopped it: nothing to report
    } catch (const Error& e) {
        advice = e.advice();
        text = e.message();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    MessageBox::ShowError(errorBoxText(advice, text));
}

} // namespace casefolio::platform
