#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QPoint>
#include <QString>

class QPushButton;
class QWidget;

namespace casefolio::platform {

// Colours of the windows.
inline QColor clMoneyGreen() {
    return QColor(192, 220, 192);
}
inline QColor clBlue() {
    return QColor(0, 0, 255);
}
inline QColor clRed() {
    return QColor(255, 0, 0);
}

// The windows' font: 8 points at 96 pixels per inch (11 pixels), a Japanese face with
// proportional kana.
QFont windowFont(int points = 8);

// A secondary window, only ever shown modally. Fixed client size; centred on the screen the
// first time it is shown, afterwards shown where it was last left. Closing hides it.
class Form : public QDialog {
    Q_OBJECT
  public:
    Form(QWidget* parent, int clientWidth, int clientHeight);
    // Shows the window modally above the active window and returns when it is closed.
    int ShowModal();
    void Close() { done(QDialog::Rejected); }

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Enter and Escape trigger nothing in these windows by themselves: no default or cancel
    // button. A window that may close on Escape says so with a shortcut (platform/Keyboard.h),
    // which takes the key before it arrives here.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool m_placed = false;
    QPoint m_lastPosition;
};

// A push button at a position in its parent; never a default button (Enter triggers nothing).
QPushButton* createButton(QWidget* parent, const char* objectName, const QString& caption, int left, int top,
                          int width, int height);

// A pale-green panel (optionally another colour) at a position in its parent. The panels' and
// labels' colours give way to the desktop's when it asks for high contrast (Contrast.h).
QWidget* createPanel(QWidget* parent, const QString& objectName, int left, int top, int width, int height,
                     const QColor& colour = clMoneyGreen());
// A label with coloured text; its size follows its text, starting from the given geometry.
QLabel* createLabel(QWidget* parent, const QString& objectName, const QString& caption, int left, int top,
                    int width, int height, const QColor& colour = clBlue(), int points = 8);
// A pale-green panel with a blue caption centred in its height, as the newer windows name their
// parts: the panel is `objectName`, the label `objectName` + "Caption".
QLabel* createCaptionPanel(QWidget* parent, const QString& objectName, const QString& caption, int left,
                           int top, int width, int height = 23);

} // namespace casefolio::platform
