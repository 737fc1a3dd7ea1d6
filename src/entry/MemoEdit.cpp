#include "MemoEdit.h"

#include "platform/core/Convert.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace casefolio::entry {

MemoEdit::MemoEdit(QWidget* parent) : QPlainTextEdit(parent) {}

template <typename Edit> void MemoEdit::limited(Edit&& edit) {
    const qsizetype before = characterCount(toPlainText());
    edit();
    if (m_maxLength <= 0)
        return;
    // A plain text document's positions are the indexes of toPlainText() (a line break is one).
    const QString text = toPlainText();
    const qsizetype after = characterCount(text);
    // Text that the program put in beyond the limit stays, but the user adds nothing to it.
    const qsizetype allowed = std::max(m_maxLength, before);
    if (after <= allowed)
        return;
    QTextCursor cursor = textCursor();
    const int end = cursor.position();
    const int start = static_cast<int>(charactersBefore(text, end, after - allowed));
    cursor.joinPreviousEditBlock();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void MemoEdit::keyPressEvent(QKeyEvent* event) {
    limited([&] { QPlainTextEdit::keyPressEvent(event); });
}

void MemoEdit::inputMethodEvent(QInputMethodEvent* event) {
    limited([&] { QPlainTextEdit::inputMethodEvent(event); });
}

void MemoEdit::insertFromMimeData(const QMimeData* source) {
    limited([&] { QPlainTextEdit::insertFromMimeData(source); });
}

} // namespace casefolio::entry
