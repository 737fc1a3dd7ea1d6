#include "Keyboard.h"

#include "ErrorBox.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>

namespace casefolio::platform {

namespace {

// Gives the window's keys to it from a text field that would take them as editing keys of its
// own: with the X11 key bindings a line edit takes Ctrl+E as "end of line", and the window's
// shortcut would never see it. The field is told the key is its own (so no shortcut map decides
// it) and the key press then runs the window's action.
class WindowKeysFirst : public QObject {
  public:
    WindowKeysFirst(QObject* parent, QList<QKeySequence> keys, std::function<void()> action)
        : QObject(parent), m_keys(std::move(keys)), m_action(std::move(action)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(
            QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
        if (!m_keys.contains(pressed))
            return QObject::eventFilter(watched, event);
        event->accept();
        if (event->type() == QEvent::KeyPress && !key->isAutoRepeat())
            runHandler(m_action);
        return true;
    }

  private:
    QList<QKeySequence> m_keys;
    std::function<void()> m_action;
};

} // namespace

void describeControl(QWidget* control, const QString& name, const QString& description) {
    control->setAccessibleName(name);
    if (!description.isEmpty())
        control->setAccessibleDescription(description);
}

void pressOnKeys(QAbstractButton* button, const QList<QKeySequence>& keys, const QString& keyText) {
    onKeys(button->window(), keys, [button] { button->click(); });
    button->setToolTip(QStringLiteral("%1（%2）").arg(button->text(), keyText));
    if (button->accessibleDescription().isEmpty())
        button->setAccessibleDescription(keyText);
}

void onKeys(QWidget* window, const QList<QKeySequence>& keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(window);
    shortcut->setKeys(keys);
    shortcut->setContext(Qt::WindowShortcut);
    // A key held down registers or closes once.
    shortcut->setAutoRepeat(false);
    QObject::connect(shortcut, &QShortcut::activated, window, [action] { runHandler(action); });
    auto* first = new WindowKeysFirst(shortcut, keys, std::move(action));
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        edit->installEventFilter(first);
    for (QPlainTextEdit* edit : window->findChildren<QPlainTextEdit*>())
        edit->installEventFilter(first);
}

} // namespace casefolio::platform
