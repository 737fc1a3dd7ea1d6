/*
 * Builds the program's modal boxes on the stack, widens each for its caption and runs it until it
 * is answered. In test mode the same functions record the box in g_shown and return at once,
 * taking answers from g_answers or g_choices in the order they were queued. These lists are shared
 * by the whole program, and setTestMode empties them, so a test switches the mode first and queues
 * its answers afterwards.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QWidget>

namespace casefolio::platform {

QString applicationTitle() {
    return QStringLiteral("案件、記事管理ソフト");
}

void keepCaptionWhole(QMessageBox& box) {
    // The window manager draws the caption in its own, larger title font and cuts it to "..."
    // when the box is narrower; a box sized to a short message is. Room for the caption at
    // half as large again as the box's font, plus the title bar's icon and buttons.
    QFont titleFont = box.font();
    // pixelSize() is -1 for a font sized in points, so each kind is scaled in its own unit; 11
    // pixels become 16.
    if (titleFont.pixelSize() > 0)
        titleFont.setPixelSize(titleFont.pixelSize() * 3 / 2);
    else
        titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    const int width = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 160;
    // A spacer in a new last row across all columns sets a minimum width through the layout, which
    // decides the box's size.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

namespace {
bool g_testMode = false;
QList<MessageBox::Answer> g_answers;
QStringList g_choices;
QList<MessageBox::Shown> g_shown;
} // namespace

void MessageBox::setTestMode(bool on) {
    g_testMode = on;
    g_answers.clear();
    g_choices.clear();
    g_shown.clear();
}
void MessageBox::setNextChoice(const QString& caption) {
    g_choices.append(caption);
}
void MessageBox::setNextAnswer(Answer answer) {
    g_answers.append(answer);
}
// Empties the record, so each box is returned once; takeShownTexts goes through here and drops the
// kinds and choices.
QList<MessageBox::Shown> MessageBox::takeShown() {
    return std::exchange(g_shown, {});
}
QStringList MessageBox::takeShownTexts() {
    QStringList texts;
    for (const auto& s : takeShown())
        texts.append(s.text);
    return texts;
}

// An open modal window comes first, so that the box belongs to it and not to a window it blocks.
// The result may be null, which gives a box without a parent.
QWidget* MessageBox::dialogParent() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void MessageBox::ShowMessage(const QString& text) {
    if (g_testMode) {
        g_shown.append({Shown::Kind::Message, text, {}});
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, dialogParent());
    keepCaptionWhole(box);
    box.exec();
}

MessageBox::Answer MessageBox::MessageDlgWarningYesNo(const QString& text) {
    if (g_testMode) {
        g_shown.append({Shown::Kind::Question, text, {}});
        return g_answers.isEmpty() ? Answer::No : g_answers.takeFirst();
    }
    QMessageBox box(QMessageBox::Warning, applicationTitle(), text, QMessageBox::Yes | QMessageBox::No,
                    dialogParent());
    box.setDefaultButton(QMessageBox::Yes);
    keepCaptionWhole(box);
    // Anything but the Yes button counts as No, Escape included.
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

int MessageBox::Choose(const QString& text, const QList<Choice>& choices, int safe) {
    // Also rules out an empty list, as no index would fit it.
    Q_ASSERT(safe >= 0 && safe < choices.size());
    if (g_testMode) {
        QStringList captions;
        for (const Choice& choice : choices)
            captions.append(choice.caption);
        g_shown.append({Shown::Kind::Choice, text, captions});
        if (g_choices.isEmpty())
            return safe;
        const QString queued = g_choices.takeFirst();
        const auto chosen = captions.indexOf(queued);
        if (chosen < 0)
            qFatal("the question offers no choice %s", qPrintable(queued));
        return static_cast<int>(chosen);
    }
    QMessageBox box(QMessageBox::Warning, applicationTitle(), text, QMessageBox::NoButton, dialogParent());
    // Holds the buttons in the order of choices, so that the position of the clicked one is the
    // index to return.
    QList<QAbstractButton*> buttons;
    for (const Choice& choice : choices) {
        // The role orders the buttons as given: every one is an answer of the same kind.
        QPushButton* button =
            box.addButton(QStringLiteral("%1(&%2)").arg(choice.caption, choice.key), QMessageBox::ActionRole);
        button->setAccessibleName(choice.caption);
        button->setAccessibleDescription(QStringLiteral("%1（%2）").arg(choice.description, choice.key));
        buttons.append(button);
    }
    box.setDefaultButton(static_cast<QPushButton*>(buttons.at(safe)));
    // Among several buttons of the same action role QMessageBox finds no escape button by itself,
    // and Escape would then do nothing.
    box.setEscapeButton(buttons.at(safe));
    keepCaptionWhole(box);
    box.exec();
    const auto chosen = buttons.indexOf(box.clickedButton());
    return chosen < 0 ? safe : static_cast<int>(chosen);
}

void MessageBox::ShowError(const QString& text) {
    if (g_testMode) {
        g_shown.append({Shown::Kind::Error, text, {}});
        return;
    }
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok, dialogParent());
    keepCaptionWhole(box);
    box.exec();
}

} // namespace casefolio::platform
