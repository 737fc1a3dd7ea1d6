#include "WebAddress.h"

#include <QDesktopServices>

namespace casefolio::platform {

namespace {
std::function<bool(const QUrl&)> g_handler;
}

QUrl webAddressFromText(const QString& text) {
    // Spaces around the text are kept by the caller's field but are no part of an address.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    for (const QChar c : trimmed) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    }
    QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return {};
    if (url.host().isEmpty())
        return {};
    return url;
}

OpenResult openWebAddress(const QString& text) {
    if (text.isEmpty())
        return OpenResult::Empty;
    const QUrl url = webAddressFromText(text);
    if (!url.isValid())
        return OpenResult::NotWebAddress;
    const bool opened = g_handler ? g_handler(url) : QDesktopServices::openUrl(url);
    return opened ? OpenResult::Opened : OpenResult::HandlerFailed;
}

void setWebAddressHandlerForTests(std::function<bool(const QUrl&)> handler) {
    g_handler = std::move(handler);
}

} // namespace casefolio::platform
