#include "ErrorBox.h"

#include "Error.h"
#include "MessageBox.h"

namespace casefolio::platform {

namespace {
std::function<void()> g_cleanup;
}

QString errorBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void setErrorCleanup(std::function<void()> cleanup) {
    g_cleanup = std::move(cleanup);
}

void showErrorBox(std::exception_ptr error) {
    if (g_cleanup) {
        try {
            g_cleanup();
        } catch (...) {
            // The clean-up is best effort: the original error is the one to report.
        }
    }
    QString text;
    try {
        std::rethrow_exception(error);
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
