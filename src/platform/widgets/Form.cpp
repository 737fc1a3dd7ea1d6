/*
 * Gives the secondary windows their shared font, size, placement and key handling, and builds the
 * child widgets they are laid out from. ShowModal runs the dialog's own event loop; within it the
 * show and hide events pass the window's position from one showing to the next through
 * m_lastPosition. The create functions take pixel positions relative to the parent, which owns the
 * new widget and deletes it.
 */
#include "Form.h"

#include "Contrast.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

namespace casefolio::platform {

// Adding 36, half of 72, makes the integer division round to the nearest pixel: 8 points give 804
// / 72 = 11, where plain truncation would give 10.
QFont windowFont(int points) {
    // IPA P Gothic's kana are proportional, as in the narrow Japanese UI fonts the windows were
    // laid out with: 「ブラウザを開く」 fits its 73-pixel button and 「タイトル」 ends before the
    // next radio button. Noto Sans CJK JP (full-width kana) stands in when it is missing.
    QFont font;
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
    font.setStyleHint(QFont::SansSerif);
    // Points at 96 pixels per inch, as the windows were laid out.
    font.setPixelSize((points * 96 + 36) / 72);
    return font;
}

Form::Form(QWidget* parent, int clientWidth, int clientHeight) : QDialog(parent) {
    setFont(windowFont());
    setFixedSize(clientWidth, clientHeight);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
}

int Form::ShowModal() {
    return exec();
}

void Form::showEvent(QShowEvent* event) {
    if (!m_placed) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
        m_placed = true;
    } else {
        // pos() and move() both count from the window's frame, so a window reopened many times
        // does not creep by the height of its title bar.
        move(m_lastPosition);
    }
    QDialog::showEvent(event);
}

void Form::hideEvent(QHideEvent* event) {
    m_lastPosition = pos();
    QDialog::hideEvent(event);
}

void Form::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject on Escape and click a default button on Return or the keypad's Enter,
    // so these keys must not reach it.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QPushButton* createButton(QWidget* parent, const char* objectName, const QString& caption, int left, int top,
                          int width, int height) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(objectName));
    button->setGeometry(left, top, width, height);
    // Inside a QDialog a push button is auto-default unless told otherwise.
    button->setAutoDefault(false);
    return button;
}

QWidget* createPanel(QWidget* parent, const QString& objectName, int left, int top, int width, int height,
                     const QColor& colour) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(objectName);
    panel->setGeometry(left, top, width, height);
    // A plain child widget does not paint its Window colour without this.
    panel->setAutoFillBackground(true);
    setDesignColour(panel, QPalette::Window, colour);
    return panel;
}

QLabel* createLabel(QWidget* parent, const QString& objectName, const QString& caption, int left, int top,
                    int width, int height, const QColor& colour, int points) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(objectName);
    label->setFont(windowFont(points));
    setDesignColour(label, QPalette::WindowText, colour);
    label->setGeometry(left, top, width, height);
    // Needs the font set above. The text decides the height, whatever was passed; the width given
    // is only a minimum.
    label->adjustSize();
    if (label->width() < width)
        label->resize(width, label->height());
    return label;
}

QLabel* createCaptionPanel(QWidget* parent, const QString& objectName, const QString& caption, int left,
                           int top, int width, int height) {
    QWidget* panel = createPanel(parent, objectName, left, top, width, height);
    // With the default height of 23 the caption starts at (23 - 13) / 2 = 5. The caller gets the
    // label; the panel is its parent.
    return createLabel(panel, objectName + QStringLiteral("Caption"), caption, 6, (height - 13) / 2,
                       width - 12, 13);
}

} // namespace casefolio::platform
