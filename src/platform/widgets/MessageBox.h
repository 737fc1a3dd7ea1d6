#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

namespace casefolio::platform {

// The application's title, as the desktop menu names it: the caption of its message and error
// boxes.
QString applicationTitle();

// Widens a message box so that the window manager shows its caption whole.
void keepCaptionWhole(QMessageBox& box);

// All message and question boxes of the program go through here, so that tests can answer
// questions and read what would have been shown without a real dialog waiting for a click.
class MessageBox {
  public:
    enum class Answer { Yes, No };

    // A box with the text and one OK button; returns when it is dismissed.
    static void ShowMessage(const QString& text);
    // A warning box with Yes and No; returns the button that ended it.
    static Answer MessageDlgWarningYesNo(const QString& text);
    // The application's error box: the application's title as caption, the error icon.
    static void ShowError(const QString& text);

    // Test mode: nothing is shown; every box is recorded, and questions are answered with the
    // queued answers (No when none is queued).
    static void setTestMode(bool on);
    static void setNextAnswer(Answer answer);
    struct Shown {
        enum class Kind { Message, Question, Error } kind;
        QString text;
    };
    static QList<Shown> takeShown();
    static QStringList takeShownTexts();

  private:
    static QWidget* dialogParent();
};

} // namespace casefolio::platform
