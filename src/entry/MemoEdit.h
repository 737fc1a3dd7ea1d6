#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace casefolio::entry {

// A multi-line memo with an input limit, as a memo with a maximum length: what the user types,
// pastes, drops or commits through an input method stops at the limit (counted in characters
// as the database counts them, a pair of surrogates one character and never split); text that
// the program sets is not cut.
class MemoEdit : public QPlainTextEdit {
    Q_OBJECT
  public:
    explicit MemoEdit(QWidget* parent = nullptr);

    qsizetype maxLength() const { return m_maxLength; }
    void setMaxLength(qsizetype maxLength) { m_maxLength = maxLength; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

  private:
    // Runs one user edit, then removes what it inserted beyond the limit (just before the
    // cursor, where the inserted text ends).
    template <typename Edit> void limited(Edit&& edit);
    qsizetype m_maxLength = 0; // 0: no limit
};

} // namespace casefolio::entry
