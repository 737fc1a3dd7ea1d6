#include "main1.h"

#include "about/varsion1.h"
#include "data/program/DM1.h"
#include "entry/toroku_kiji1.h"
#include "list/kiji_ichiran1.h"
#include "platform/core/Convert.h"
#include "platform/core/Settings.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/Form.h"
#include "platform/widgets/Keyboard.h"
#include "platform/widgets/WebAddress.h"

#include <QAccessibleWidget>
#include <QDate>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace casefolio::app {

TForm1* Form1 = nullptr;

namespace {

// The main menu is a plain widget, which a screen reader would meet as a "filler"; it is the
// program's main window and is told as one.
QAccessibleInterface* mainMenuAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String(TForm1::staticMetaObject.className()) && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    Form1 = this;
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(mainMenuAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("案件、記事管理ソフト"));
    setFont(platform::windowFont());
    // The client area; the outer 450 x 220 comes from the window manager's frame.
    setFixedSize(434, 181);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Panel1 = platform::createPanel(this, QStringLiteral("Panel1"), -88, -8, 881, 41);
    Label1 = platform::createLabel(Panel1, QStringLiteral("Label1"), QStringLiteral("メインメニュー"), 104,
                                   16, 61, 13);
    Button1 = platform::createButton(this, "Button1", QStringLiteral("記事　案件登録"), 8, 48, 121, 57);
    Button2 = platform::createButton(this, "Button2", QStringLiteral("ヘルプボタン"), 8, 111, 121, 57);
    Button3 = platform::createButton(this, "Button3", QStringLiteral("閉じる"), 301, 111, 125, 57);
    Button4 = platform::createButton(this, "Button4", QStringLiteral("記事　案件一覧"), 154, 48, 272, 57);
    Button5 = platform::createButton(this, "Button5", QStringLiteral("バージョン情報"), 154, 143, 125, 26);
    // Reading order: the top row, then the bottom row left to right, 閉じる last.
    setTabOrder(Button1, Button4);
    setTabOrder(Button4, Button2);
    setTabOrder(Button2, Button5);
    setTabOrder(Button5, Button3);
    // Escape stays without effect here: closing the main menu ends the program without asking.
    platform::pressOnKeys(Button2, {QKeySequence::HelpContents}, QStringLiteral("F1"));
    platform::pressOnKeys(Button3, {QKeySequence(Qt::CTRL | Qt::Key_W)}, QStringLiteral("Ctrl+W"));

    using platform::connectHandler;
    connectHandler(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connectHandler(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connectHandler(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connectHandler(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connectHandler(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
}

void TForm1::FormCreate() {
    data::DM->IBDatabase1->setConnected(false);
}

void TForm1::Button1Click() {
    entry::toroku_kiji->PrepareNewArticle(DateToStr(QDate::currentDate()));
    entry::toroku_kiji->ShowModal();
}

void TForm1::Button2Click() {
    // Whatever happens (no browser, not a web address), the main menu reports nothing.
    platform::openWebAddress(platform::Settings::manualAddress());
}

void TForm1::Button3Click() {
    close();
}

void TForm1::Button4Click() {
    list::kiji_ichiran->OpenWithAllArticles();
    list::kiji_ichiran->ShowModal();
}

void TForm1::Button5Click() {
    about::varsion->ShowModal();
}

} // namespace casefolio::app
