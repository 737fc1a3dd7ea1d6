#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace casefolio::platform {

// Hands web addresses (http and https, with a host) to the desktop's default handler; an
// address written without a scheme but starting with a host name ("www.example.jp/a") is
// opened as http. Nothing else is ever opened: not a local path, not a program, not another
// scheme. This stands in for the shell's "open", which would also start programs.
enum class OpenResult { Opened, Empty, NotWebAddress, HandlerFailed };

// The parsed address when text is a web address that may be opened, else an invalid QUrl.
QUrl webAddressFromText(const QString& text);

OpenResult openWebAddress(const QString& text);

// For tests: replaces the desktop handler; it gets each address that would be opened and
// says whether opening worked. An empty function restores the desktop handler.
void setWebAddressHandlerForTests(std::function<bool(const QUrl&)> handler);

} // namespace casefolio::platform
