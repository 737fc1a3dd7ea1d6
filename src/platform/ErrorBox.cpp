/*
 * Turns a caught exception into one error box: the exception is rethrown to find its type, and its
 * text is finished and passed to MessageBox.
 */
#include "ErrorBox.h"

#include "Error.h"
#include "MessageBox.h"

namespace casefolio::platform {

QString errorBoxText(const QString& message) {
    // Compares character codes: "Disk full" ends above '.' and gains a period, while "Done." and
    // "Stop!" stay as they are.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showErrorBox(std::exception_ptr error) {
    QString text;
    try {
        // Cancelled derives from Error, so its handler has to come first, or a cancel would open a
        // box.
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return; // the user stopped it: nothing to report
    } catch (const Error& e) {
        text = e.message();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("Unknown error");
    }
    MessageBox::ShowError(errorBoxText(text));
}

} // namespace casefolio::platform
