/*
 * Shows modal message, question and error boxes or, in test mode, records them without opening a
 * window. Each recorded call adds its kind and text to one list, and questions take their replies
 * from a queue, so a test switches the mode on, queues answers, runs the code and then takes what
 * was shown.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>

namespace casefolio::platform {

QString applicationTitle() {
    return QStringLiteral("casefolio");
}

namespace {
bool g_testMode = false;
QList<MessageBox::Answer> g_answers;
QList<MessageBox::Shown> g_shown;
} // namespace

// Switching either way also drops queued answers and recorded boxes, so the mode has to be set
// before answers are queued.
void MessageBox::setTestMode(bool on) {
    g_testMode = on;
    g_answers.clear();
    g_shown.clear();
}
bool MessageBox::testMode() {
    return g_testMode;
}
void MessageBox::setNextAnswer(Answer answer) {
    g_answers.append(answer);
}
QList<MessageBox::Shown> MessageBox::takeShown() {
    return std::exchange(g_shown, {});
}
// Drains the same list as takeShown, so the kinds of these records are gone afterwards.
QStringList MessageBox::takeShownTexts() {
    QStringList texts;
    for (const auto& s : takeShown())
        texts.append(s.text);
    return texts;
}

// A modal window comes first, so that a box raised from a dialog belongs to that dialog. Null when
// the program has no active window.
QWidget* MessageBox::dialogParent() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void MessageBox::ShowMessage(const QString& text) {
    if (g_testMode) {
        g_shown.append({Shown::Kind::Message, text});
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::Ok, dialogParent());
    box.exec();
}

MessageBox::Answer MessageBox::MessageDlgWarningYesNo(const QString& text) {
    if (g_testMode) {
        g_shown.append({Shown::Kind::Question, text});
        // Answers are used up in the order they were queued; an empty queue counts as No.
        return g_answers.isEmpty() ? Answer::No : g_answers.takeFirst();
    }
    QMessageBox box(QMessageBox::Warning, applicationTitle(), text, QMessageBox::Yes | QMessageBox::No,
                    dialogParent());
    box.setDefaultButton(QMessageBox::Yes);
    // Any result other than Yes, such as closing the box, counts as No.
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

void MessageBox::ShowError(const QString& text) {
    if (g_testMode) {
        g_shown.append({Shown::Kind::Error, text});
        return;
    }
    QMessageBox box(QMessageBox::Critical, applicationTitle(), text, QMessageBox::Ok, dialogParent());
    box.exec();
}

} // namespace casefolio::platform
