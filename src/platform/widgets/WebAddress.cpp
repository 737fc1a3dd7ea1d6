#include "WebAddress.h"

#include <QDesktopServices>

namespace casefolio::platform {

namespace {
std::function<bool(const QUrl&)> g_handler;

// Whether the text begins with a scheme ("http:", "javascript:", "file:"); a host followed by
// a port ("www.example.jp:8080") does not.
bool hasScheme(const QString& text) {
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    for (qsizetype i = 0; i < colon; ++i) {
        const char16_t c = text.at(i).unicode();
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !(i > 0 && (digit || c == u'+' || c == u'-' || c == u'.')))
            return false;
    }
    qsizetype end = colon + 1;
    while (end < text.size() && text.at(end).isDigit())
        ++end;
    const bool port =
        end > colon + 1 && (end == text.size() || text.at(end) == QLatin1Char('/') ||
                            text.at(end) == QLatin1Char('?') || text.at(end) == QLatin1Char('#'));
    return !port;
}

// A host name of two or more labels of letters, digits and hyphens ("www.example.jp", an IPv4
// address): neither a path nor a single word, which a browser would not take as an address.
bool isDottedHostName(const QString& host) {
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() < 2)
        return false;
    for (const QString& label : labels) {
        if (label.isEmpty() || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label)
            if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
                return false;
    }
    return true;
}
} // namespace

QUrl webAddressFromText(const QString& text) {
    // Spaces around the text are kept by the caller's field but are no part of an address.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return {};
    for (const QChar c : trimmed) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return {};
    }
    if (hasScheme(trimmed)) {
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
    // "www.example.jp/…", as people write addresses: a host name of dotted labels comes first.
    QUrl url(QStringLiteral("http://") + trimmed, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty() || !isDottedHostName(url.host()))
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
