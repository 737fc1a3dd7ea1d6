#include "MemoEdit.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace casefolio::entry {

MemoEdit::MemoEdit(QWidget* parent) : QPlainTextEdit(parent) {}

namespace {
// The document's length as toPlainText() counts it (a line break is one character).
qsizetype plainLength(const QTextDocument* document) {
    return document->characterCount() - 1;
}
} // namespace

template <typename Edit> void MemoEdit::limited(Edit&& edit) {
    const qsizetype before = plainLength(document());
    edit();
    if (m_maxLength <= 0)
        return;
    const qsizetype after = plainLength(document());
    // Text that the program put in beyond the limit stays, but the user adds nothing to it.
    const qsizetype allowed = std::max(m_maxLength, before);
    if (after <= allowed)
        return;
    QTextCursor cursor = textCursor();
    const int end = cursor.position();
    int start = end - static_cast<int>(after - allowed);
    if (start < 0)
        start = 0;
    // Do not leave the high half of a pair behind.
    if (start > 0 && document()->characterAt(start).isLowSurrogate())
        --start;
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
