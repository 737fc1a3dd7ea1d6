#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>

class QAbstractButton;
class QWidget;

namespace casefolio::platform {

// What a screen reader says for a control: its name (the label a sighted person reads beside
// it) and, where a limit, a format or a key matters, a description. Nothing drawn changes.
void describeControl(QWidget* control, const QString& name, const QString& description = QString());

// Keys that press the button while its window is active, as a click does (nothing while the
// button is off). keyText names them in the button's tooltip and its description for a
// screen reader, "登録（Ctrl+Enter）"; the caption stays as it is.
void pressOnKeys(QAbstractButton* button, const QList<QKeySequence>& keys, const QString& keyText);

// Keys that run the action while the window is active, also from its text fields made so far
// (their own editing keys give way to these).
void onKeys(QWidget* window, const QList<QKeySequence>& keys, std::function<void()> action);

} // namespace casefolio::platform
