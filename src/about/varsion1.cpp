/*
 * Builds the about box in one constructor, at fixed pixel positions on a 524 by 262 form, from a
 * picture resource and texts compiled into the program. The picture's resource has to be
 * registered before the pixmap is loaded from it. Button, Escape and Ctrl+W share one way out
 * through the button's click handler, and each showing puts the focus back in the notice.
 */
#include "varsion1.h"

#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/Keyboard.h"

#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>

// The picture lives in a resource of this static library; it must be registered by name.
static void initAboutResources() {
    // The macro declares the resource's function where it stands, so it is used outside any
    // namespace; within casefolio::about the name would not be found at link time.
    Q_INIT_RESOURCE(about);
}

namespace casefolio::about {

// Set by the constructor and not an owner: the program's Components holds the box in a unique_ptr.
Tvarsion* varsion = nullptr;

// An entry is a line, not a sentence: the liability sentence runs over two entries, which must
// stay next to each other.
QStringList noticeLines() {
    return {
        QStringLiteral("【著作権】"),
        QStringLiteral("本ソフトウェア casefolio の著作権は Larkmoor が保有しています。"),
        QStringLiteral("【使用許諾】"),
        QStringLiteral("個人、法人を問わず、どなたでも無料でお使いいただけます。"),
        QStringLiteral("業務でのご利用にもお申し込みは要りません。"),
        QStringLiteral("【再配布】"),
        QStringLiteral("改変を加えず、すべてのファイルをそろえる場合に限り再配布できます。"),
        QStringLiteral("有償での配布や、他の製品への組み込みはお断りします。"),
        QStringLiteral("【免責】"),
        QStringLiteral("本ソフトウェアの使用または使用できなかったことにより生じた"),
        QStringLiteral("いかなる損害についても、作者は一切の責任を負いません。"),
        QStringLiteral("【お問い合わせ】"),
        QStringLiteral("ご意見、不具合のご報告は Larkmoor までお寄せください。"),
    };
}

namespace {

// A label on a panel: blue text on the button-face colour.
QLabel* panelLabel(QWidget* panel, const QString& name, const QString& caption, int left, int top, int width,
                   int height) {
    QLabel* label = platform::createLabel(panel, name, caption, left, top, width, height);
    // A child widget lets its parent show through unless it fills its own background; without this
    // the Window colour set below would not be painted.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    label->setPalette(palette);
    return label;
}

} // namespace

Tvarsion::Tvarsion(QWidget* parent) : platform::Form(parent, 524, 262) {
    varsion = this;
    initAboutResources();
    setObjectName(QStringLiteral("varsion"));
    setWindowTitle(QStringLiteral("varsion"));

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(97, 25, 74, 72);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The picture keeps its own size from the top left corner, and whatever exceeds 74 by 72 is
    // cut off.
    Image1->setScaledContents(false);
    Image1->setPixmap(QPixmap(QStringLiteral(":/about/books.jpg")));

    Panel1 = platform::createPanel(this, QStringLiteral("Panel1"), 177, 25, 72, 23);
    Label1 = panelLabel(Panel1, QStringLiteral("Label1"), QStringLiteral("casefolio"), 10, 5, 50, 13);
    Panel2 = platform::createPanel(this, QStringLiteral("Panel2"), 265, 25, 152, 23);
    Label2 = panelLabel(Panel2, QStringLiteral("Label2"),
                        QStringLiteral("バージョン") + QLatin1String(CASEFOLIO_VERSION), 6, 5, 71, 13);
    Panel3 = platform::createPanel(this, QStringLiteral("Panel3"), 264, 58, 152, 23);
    Label3 = panelLabel(Panel3, QStringLiteral("Label3"), QStringLiteral("Larkmoor"), 6, 5, 62, 13);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(80, 136, 377, 57);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the button; Enter makes a new line.
    Memo1->setTabChangesFocus(true);
    Memo1->setPlainText(noticeLines().join(QLatin1Char('\n')));

    Button1 = new QPushButton(QStringLiteral("閉じる"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(426, 207, 75, 25);
    // No default button: Enter leaves the box open (in the notice it makes a new line). Escape
    // and Ctrl+W close it, as 閉じる does: nothing in it can be lost.
    Button1->setAutoDefault(false);
    // Both calls count: in a QDialog an auto-default button becomes the default merely by taking
    // the focus.
    Button1->setDefault(false);
    platform::connectHandler(Button1, &QPushButton::clicked, this, &Tvarsion::Button1Click);
    platform::pressOnKeys(Button1, {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)},
                          QStringLiteral("Esc、Ctrl+W"));

    platform::describeControl(Memo1, QStringLiteral("著作権と使用許諾"));
    platform::describeControl(Image1, QStringLiteral("本の絵"));
    setTabOrder(Memo1, Button1);
}

// Empty because the constructor does all the work; createComponents still calls it, as it does for
// the other windows.
void Tvarsion::FormCreate() {}

void Tvarsion::Button1Click() {
    Close();
}

// Set here and not in the constructor, because the box is built once at the program's start: a
// later showing begins in the notice even if the button had the focus last.
void Tvarsion::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    Memo1->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace casefolio::about
