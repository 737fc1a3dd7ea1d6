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

    // One answer of a question with several: the button's caption, the letter that presses it
    // (shown after the caption as 「(B)」, pressed alone or with Alt), and what it does, which a
    // screen reader reads with the button.
    struct Choice {
        QString caption;
        QChar key;
        QString description;
    };
    // A warning box with a button per choice, in the order given; returns the index of the one
    // pressed. The choice `safe` (one that writes nothing) is the default button, Escape's and
    // the title bar's close button's, so that no key pressed by habit writes anything.
    static int Choose(const QString& text, const QList<Choice>& choices, int safe = 0);

    // Test mode: nothing is shown; every box is recorded, and questions are answered with the
    // queued answers (No when none is queued). A Choose is answered by the queued caption (a
    // caption it does not offer stops the test program), or by its safe choice when none is
    // queued.
    static void setTestMode(bool on);
    static void setNextAnswer(Answer answer);
    static void setNextChoice(const QString& caption);
    struct Shown {
        enum class Kind { Message, Question, Error, Choice } kind;
        QString text;
        QStringList choices; // a Choose's captions, in the order of its buttons
    };
    static QList<Shown> takeShown();
    static QStringList takeShownTexts();

  private:
    static QWidget* dialogParent();
};

} // namespace casefolio::platform
