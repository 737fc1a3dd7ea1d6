// The entry form as the user sees it: controls, layout, focus order, input limits, the two ways
// of filling it, the URL button and closing.

#include "data/program/DM1.h"
#include "entry/MemoEdit.h"
#include "entry/toroku_kiji1.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "platform/widgets/WebAddress.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace casefolio;
using entry::Ttoroku_kiji;
using platform::MessageBox;

namespace {

// Walks the UTF-16 units: a high surrogate followed by a low one is a whole character and both are
// stepped over; a surrogate met in any other place stands alone. A high one as the very last unit
// fails the look-ahead and so counts as alone. Empty text gives false.
bool hasLoneSurrogate(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (text.at(i).isSurrogate())
            return true;
    }
    return false;
}

// Types the text key by key, as a keyboard with an input method delivers it (a character
// outside the BMP arrives as one key event).
void typeText(QWidget* w, const QString& text) {
    // The step is one character, not one unit, so i has no increment in the loop header. For "a😀"
    // the events carry "a" (n = 1) and then both units of the emoji (n = 2). A high surrogate is
    // taken to have its low one behind it, so the text passed in must be well formed.
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
        // Key_unknown leaves the text as the only content of the event, so the widget inserts it
        // and no key binding matches. Sending straight to the widget works at once, without the
        // form being shown or focused.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text.mid(i, n));
        QApplication::sendEvent(w, &release);
        i += n;
    }
}

// Every text here is filled, so that a field not copied, or one left over afterwards, shows up in
// a comparison. The seven-digit key is wider than the "---" of the key label, the memo has two
// lines, and KANRYO "1" is the value that ticks the box.
data::ArticleTexts sampleArticle() {
    data::ArticleTexts a;
    a.KEY1 = QStringLiteral("1234567");
    a.TAITORU = QStringLiteral("編集中の記事");
    a.GAIYOU = QStringLiteral("概要");
    a.TAIOUSAKI = QStringLiteral("https://example.com/");
    a.AITESAKI = QStringLiteral("相手");
    a.MEMO = QStringLiteral("一行目\n二行目");
    a.LYEAR = QStringLiteral("2014");
    a.LMONTH = QStringLiteral("1");
    a.LDAY = QStringLiteral("31");
    a.KANRYO = QStringLiteral("1");
    return a;
}

} // namespace

// One data module serves the whole run, while each test function and each data row gets a form of
// its own. The tests drive the form's public widgets directly and read recorded messages through
// MessageBox::takeShown, so no test waits for a box to be answered.
class TestEntryForm : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<data::TDM> m_dm; // never connected: these tests write nothing
    // Declared after the data module and therefore destroyed before it, if cleanup has not already
    // emptied it.
    std::unique_ptr<Ttoroku_kiji> m_form;
    Ttoroku_kiji& f() { return *m_form; }

  private slots:
    // Runs once, before the first form exists. Test mode has to be on by then, since a real modal
    // box would stop the run until someone closed it.
    void initTestCase() {
        MessageBox::setTestMode(true);
        m_dm = test::makeDataModule(QString());
    }
    // Qt Test calls this before each row of a data-driven test too, so no row sees texts or a
    // ticked box from the one before. Taking the shown messages last empties the record, so that
    // tests counting messages start from zero.
    void init() {
        m_form = std::make_unique<Ttoroku_kiji>();
        m_form->FormCreate();
        MessageBox::takeShown();
    }
    // Runs after a failed test as well. The handler set by openUrl refers to local variables of
    // that test, so it must be taken away before another test could press the URL button.
    void cleanup() {
        m_form.reset();
        platform::setWebAddressHandlerForTests({});
    }

    // The global form pointer must be the form init has just made. Equal minimum and maximum sizes
    // are what keep the window from being resized.
    void windowAndCaptions() {
        QCOMPARE(entry::toroku_kiji, m_form.get());
        QCOMPARE(f().windowTitle(), QStringLiteral("記事　案件登録フォーム"));
        QCOMPARE(f().minimumSize(), QSize(674, 411));
        QCOMPARE(f().maximumSize(), QSize(674, 411));
        const std::pair<QLabel*, const char*> labels[] = {
            {f().Label1, "記事、案件のタイトル"},
            {f().Label2, "概要　シナリオ"},
            {f().Label3, "対応先のＵＲＬ"},
            {f().Label4, "相手（先方）の名前"},
            {f().Label5, "詳細"},
            {f().Label6, "削除"},
            {f().Label7, "---"},
            {f().Label8, "日付"},
            {f().Label9, "年"},
            {f().Label10, "月"},
            {f().Label11, "日"},
        };
        for (const auto& [label, caption] : labels)
            QCOMPARE(label->text(), QString::fromUtf8(caption));
        const std::pair<QAbstractButton*, const char*> buttons[] = {
            {f().Button1, "ブラウザを開く"}, {f().Button2, "閉じる"},     {f().Button3, "登録"},
            {f().Button4, "削除"},           {f().CheckBox1, "対応完了"},
        };
        for (const auto& [button, caption] : buttons)
            QCOMPARE(button->text(), QString::fromUtf8(caption));
    }

    // Each rect is x, y, width and height in the coordinates of the named parent, not of the
    // window: Label1 at 8, 6 lies inside Panel1, hence at 24, 52 on the form. The name serves both
    // as the row's title and as the object name looked up.
    void geometry_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("rect");
        const struct {
            const char* name;
            const char* parent;
            QRect rect;
        } rows[] = {
            {"Panel1", "toroku_kiji", {16, 46, 121, 25}},
            {"Label1", "Panel1", {8, 6, 101, 13}},
            {"Edit1", "toroku_kiji", {143, 49, 504, 21}},
            {"Panel2", "toroku_kiji", {16, 85, 121, 25}},
            {"Label2", "Panel2", {8, 6, 68, 13}},
            {"Memo1", "toroku_kiji", {16, 191, 641, 178}},
            {"Panel3", "toroku_kiji", {16, 123, 121, 25}},
            {"Label3", "Panel3", {8, 6, 72, 13}},
            {"Edit2", "toroku_kiji", {143, 126, 178, 21}},
            {"Button1", "toroku_kiji", {324, 124, 73, 25}},
            {"Edit3", "toroku_kiji", {143, 88, 504, 21}},
            {"Panel4", "toroku_kiji", {408, 123, 114, 25}},
            {"Label4", "Panel4", {7, 6, 94, 13}},
            {"Edit4", "toroku_kiji", {526, 126, 121, 21}},
            {"Panel5", "toroku_kiji", {16, 160, 121, 25}},
            {"Label5", "Panel5", {8, 6, 24, 13}},
            {"Button2", "toroku_kiji", {582, 375, 75, 25}},
            {"Button3", "toroku_kiji", {474, 375, 75, 25}},
            {"CheckBox1", "toroku_kiji", {143, 17, 97, 17}},
            {"Panel8", "toroku_kiji", {367, 8, 44, 23}},
            {"Label8", "Panel8", {11, 4, 24, 14}},
            {"Edit5", "toroku_kiji", {417, 8, 42, 24}},
            {"Panel9", "toroku_kiji", {464, 8, 32, 23}},
            {"Label9", "Panel9", {10, 4, 12, 14}},
            {"Edit6", "toroku_kiji", {502, 8, 30, 24}},
            {"Panel10", "toroku_kiji", {538, 8, 32, 23}},
            {"Label10", "Panel10", {10, 4, 12, 14}},
            {"Edit7", "toroku_kiji", {576, 8, 30, 24}},
            {"Panel11", "toroku_kiji", {612, 8, 32, 23}},
            {"Label11", "Panel11", {10, 4, 12, 14}},
            {"Panel6", "toroku_kiji", {16, 377, 44, 23}},
            {"Label6", "Panel6", {11, 4, 24, 14}},
            {"Button4", "toroku_kiji", {66, 377, 59, 23}},
            {"Panel7", "toroku_kiji", {16, 13, 121, 24}},
            {"Label7", "Panel7", {8, 5, 12, 13}},
        };
        for (const auto& r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromLatin1(r.parent) << r.rect;
    }
    void geometry() {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, rect);
        f().show(); // lays out the key label's panel
        // The lookup is by object name, so renaming a widget's object breaks its row here even
        // when the member keeps its name.
        auto* w = f().findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->parentWidget()->objectName(), parent);
        QCOMPARE(w->pos(), rect.topLeft());
        // A label's width depends on the font of the machine, so only bounds are checked: at least
        // the designed width, at least what its text needs, and a right edge within the panel. For
        // Label7, at x = 8 in a panel 121 wide, that allows 12 to 113 pixels. Its height is not
        // compared.
        if (qobject_cast<QLabel*>(w)) {
            // Labels grow with their text, never shrink below the designed size.
            QVERIFY2(w->width() >= rect.width(), qPrintable(QString::number(w->width())));
            QVERIFY(w->width() >= w->sizeHint().width());
            QVERIFY(rect.x() + w->width() <= w->parentWidget()->width());
        } else {
            // Panels, fields and buttons do not follow their text: width and height must match
            // exactly.
            QCOMPARE(w->size(), rect.size());
        }
        f().hide();
    }

    void coloursAndFonts() {
        const QColor green(192, 220, 192), blue(0, 0, 255), red(255, 0, 0);
        // The palette colour alone is not enough: a plain child widget paints its own background
        // only with autoFillBackground set, so both are checked. Panel6, behind the delete
        // caption, is white and therefore not in this list.
        for (QWidget* p : {f().Panel1, f().Panel2, f().Panel3, f().Panel4, f().Panel5, f().Panel7, f().Panel8,
                           f().Panel9, f().Panel10, f().Panel11}) {
            QVERIFY(p->autoFillBackground());
            QCOMPARE(p->palette().color(QPalette::Window), green);
        }
        QCOMPARE(f().Panel6->palette().color(QPalette::Window), QColor(Qt::white));
        for (QLabel* l : {f().Label1, f().Label2, f().Label3, f().Label4, f().Label5, f().Label7, f().Label8,
                          f().Label9, f().Label10, f().Label11})
            QCOMPARE(l->palette().color(QPalette::WindowText), blue);
        QCOMPARE(f().Label6->palette().color(QPalette::WindowText), red);
        QCOMPARE(f().CheckBox1->palette().color(QPalette::WindowText), red);
        // 8, 9 and 10 points at 96 pixels per inch.
        for (QLabel* l : {f().Label1, f().Label2, f().Label3, f().Label4, f().Label5, f().Label7})
            QCOMPARE(l->font().pixelSize(), 11);
        // Points become pixels by 96/72, rounded: 8 points give 10.67 and so 11 pixels, 9 give 12,
        // 10 give 13.33 and so 13.
        for (QLabel* l : {f().Label6, f().Label8, f().Label9, f().Label10, f().Label11})
            QCOMPARE(l->font().pixelSize(), 12);
        for (QLineEdit* e : {f().Edit5, f().Edit6, f().Edit7})
            QCOMPARE(e->font().pixelSize(), 13);
        QCOMPARE(f().Edit1->font().pixelSize(), 11);
    }

    void focusOrderAndKeys() {
        // Reading order: row by row, left to right.
        const QList<QWidget*> expected{f().CheckBox1, f().Edit5,   f().Edit6,   f().Edit7, f().Edit1,
                                       f().Edit3,     f().Edit2,   f().Button1, f().Edit4, f().Memo1,
                                       f().Button4,   f().Button3, f().Button2};
        QList<QWidget*> order;
        QWidget* w = f().CheckBox1;
        // The focus chain is a ring, so the walk ends on returning to CheckBox1; testing at the
        // bottom of the loop lets the starting widget be recorded first. Widgets such as panels
        // and labels are in the ring too and are passed over. This way only the relative order of
        // the expected ones is compared.
        do {
            if (expected.contains(w))
                order.append(w);
            w = w->nextInFocusChain();
        } while (w != f().CheckBox1);
        QCOMPARE(order, expected);
        // Nothing else on the form takes focus by the Tab key.
        for (QWidget* child : f().findChildren<QWidget*>()) {
            // This catches a new control that was added without a place in the expected order. The
            // memo's own inner widgets and widgets that hand their focus to a proxy are let
            // through, as they are no separate stop for the user.
            if (!expected.contains(child) && (child->focusPolicy() & Qt::TabFocus) &&
                child->focusProxy() == nullptr && !f().Memo1->isAncestorOf(child))
                QFAIL(qPrintable(child->objectName() + QStringLiteral(" takes focus")));
        }
        // The date fields take no input method; the text fields do.
        for (QLineEdit* e : {f().Edit5, f().Edit6, f().Edit7})
            QVERIFY(!e->testAttribute(Qt::WA_InputMethodEnabled));
        // The list type is spelled out because line edits and the memo are different pointer
        // types, from which a plain braced list could not deduce one.
        for (QWidget* e :
             std::initializer_list<QWidget*>{f().Edit1, f().Edit2, f().Edit3, f().Edit4, f().Memo1})
            QVERIFY(e->testAttribute(Qt::WA_InputMethodEnabled));
        // The memo: Enter is a new line, Tab moves on.
        QVERIFY(f().Memo1->tabChangesFocus());
        QCOMPARE(f().Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QTest::keyClicks(f().Memo1, QStringLiteral("ab"));
        QTest::keyClick(f().Memo1, Qt::Key_Return);
        QTest::keyClicks(f().Memo1, QStringLiteral("cd"));
        QCOMPARE(f().Memo1->toPlainText(), QStringLiteral("ab\ncd"));
    }

    void keyLabelWidensWithItsText() {
        f().show();
        f().ShowArticleForEdit(sampleArticle());
        // A changed label text only schedules a new layout for the event loop, which does not run
        // here. Activating the layout applies it now; without that the width read below could
        // still be the one for "---".
        f().Panel7->layout()->activate();
        QCOMPARE(f().Label7->text(), QStringLiteral("1234567"));
        QCOMPARE(f().Label7->pos(), QPoint(8, 5));
        QVERIFY(f().Label7->width() >= f().Label7->sizeHint().width());
        // 12 is the designed width in the geometry table. With the position unchanged at 8, 5, the
        // label may grow to the right only.
        QVERIFY(f().Label7->width() > 12);
        f().hide();
    }

    // Each limit counts characters as the database column does: a character outside the BMP
    // (two UTF-16 units) is one, as a full-width one is.
    void typingStopsAtTheLimits_data() {
        // The rows are each field crossed with each character, 8 × 3 = 24. The limit column is in
        // characters, so the year's 4 means up to 8 UTF-16 units when emoji are typed.
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("character");
        const struct {
            const char* name;
            const char* field;
            int limit;
        } fields[] = {
            {"title", "Edit1", 40},        {"URL", "Edit2", 40},    {"summary", "Edit3", 40},
            {"counterparty", "Edit4", 40}, {"year", "Edit5", 4},    {"month", "Edit6", 2},
            {"day", "Edit7", 2},           {"memo", "Memo1", 2500},
        };
        // The first is one UTF-16 unit, the other two are two units each. A limit counted in units
        // would pass the first and stop the title at 20 of the others instead of 40.
        const std::pair<const char*, QString> characters[] = {
            {"full-width", QStringLiteral("あ")},
            {"outside the BMP", QStringLiteral("𠮷")},
            {"emoji", QStringLiteral("😀")},
        };
        // Within this loop f is a row of the table and hides the form accessor f(). The date
        // fields get the same non-digit characters as the text fields, so for them too only the
        // length is tested.
        for (const auto& f : fields)
            for (const auto& [kind, character] : characters)
                QTest::newRow(
                    qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(f.name), QLatin1String(kind))))
                    << QString::fromLatin1(f.field) << f.limit << character;
    }
    void typingStopsAtTheLimits() {
        QFETCH(QString, field);
        QFETCH(int, limit);
        QFETCH(QString, character);
        QWidget* w = f().findChild<QWidget*>(field);
        QVERIFY(w);
        // Reads the field afresh at each call, since a line edit and the memo give their text
        // through different methods.
        auto text = [&] {
            if (auto* e = qobject_cast<QLineEdit*>(w))
                return e->text();
            return f().Memo1->toPlainText();
        };
        // Three characters more than fit, so the last ones must be dropped: the year is sent 7 and
        // keeps 4.
        const QString typed = character.repeated(limit + 3);
        typeText(w, typed);
        QCOMPARE(text(), character.repeated(limit));
        // A paste at the limit adds nothing; after deleting two, a paste fills just those two.
        QApplication::clipboard()->setText(QStringLiteral("XYZ"));
        // Called by name because paste is a slot of both kinds of field, which spares a cast.
        QMetaObject::invokeMethod(w, "paste");
        QCOMPARE(text(), character.repeated(limit));
        // Each Backspace must take a whole character, also one of two units; half a pair left
        // behind would fail the comparison below. For the month, with its limit of 2, the field is
        // then empty and ends as "XY".
        QTest::keyClick(w, Qt::Key_Backspace);
        QTest::keyClick(w, Qt::Key_Backspace);
        QMetaObject::invokeMethod(w, "paste");
        QCOMPARE(text(), character.repeated(limit - 2) + QStringLiteral("XY"));
    }

    void limitsNeverSplitACharacter() {
        // A pasted or committed text that crosses the limit inside a surrogate pair loses the
        // whole character, not half of it.
        const QString emoji = QStringLiteral("😀");
        // 39 letters leave room for one character. The first emoji makes 40 and stays, the second
        // is dropped whole. Counted in UTF-16 units, the first would reach 41 and be cut in the
        // middle.
        f().Edit1->setText(QString(39, QLatin1Char('a')));
        f().Edit1->end(false);
        QApplication::clipboard()->setText(emoji + emoji);
        f().Edit1->paste();
        QVERIFY(!hasLoneSurrogate(f().Edit1->text()));
        QCOMPARE(f().Edit1->text(), QString(39, QLatin1Char('a')) + emoji);

        // The same case for the memo, one short of its 2500. The clipboard still holds the two
        // emoji set above.
        f().Memo1->setPlainText(QString(2499, QLatin1Char('m')));
        f().Memo1->moveCursor(QTextCursor::End);
        f().Memo1->paste(); // two emoji: the first fits, the second does not
        QCOMPARE(f().Memo1->toPlainText(), QString(2499, QLatin1Char('m')) + emoji);
        // An input method's commit is held to the limit too.
        f().Memo1->setPlainText(QString(2498, QLatin1Char('m')));
        // Setting the text puts the memo's cursor at the start, so it is moved to the end for the
        // commit to be appended.
        f().Memo1->moveCursor(QTextCursor::End);
        // A commit arrives as an input method event and not as key presses, so a limit kept only
        // in key handling or in paste would miss it. Four characters are committed with room for
        // two: 2498 + 2 = 2500.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("漢字変換"));
        QApplication::sendEvent(f().Memo1, &commit);
        QCOMPARE(f().Memo1->toPlainText(), QString(2498, QLatin1Char('m')) + QStringLiteral("漢字"));
        // A line break counts as one character.
        QTest::keyClick(f().Memo1, Qt::Key_Backspace);
        // Backspace took 字 and left 2499, so the first Return brings the memo to 2500 and the
        // second is refused.
        QTest::keyClick(f().Memo1, Qt::Key_Return);
        QTest::keyClick(f().Memo1, Qt::Key_Return);
        QCOMPARE(f().Memo1->toPlainText(), QString(2498, QLatin1Char('m')) + QStringLiteral("漢\n"));
    }

    void programTextIsNotCutButUserAddsNothing() {
        // 2600 characters, 100 over the memo's limit. The limit holds back what the user adds, not
        // what the program loads; cutting on load would lose stored text at the next save.
        const QString longMemo(2600, QChar(0x8A18));
        data::ArticleTexts a = sampleArticle();
        a.MEMO = longMemo;
        f().ShowArticleForEdit(a);
        QCOMPARE(f().Memo1->toPlainText(), longMemo);
        f().Memo1->moveCursor(QTextCursor::End);
        QTest::keyClicks(f().Memo1, QStringLiteral("abc"));
        QCOMPARE(f().Memo1->toPlainText(), longMemo);
        // Removing must still work above the limit, otherwise the user could never bring such a
        // memo down to size. One character goes, and 2599 is still too long for typing.
        QTest::keyClick(f().Memo1, Qt::Key_Backspace);
        QCOMPARE(f().Memo1->toPlainText().size(), 2599);
    }

    // The rows pin a cut by position, not by separator: the year is the first four characters, the
    // month the two from index 5, the day the two from index 8. Whatever separator stands at index
    // 4 or 7 is skipped unread.
    void dateCut_data() {
        QTest::addColumn<QString>("shortDate");
        QTest::addColumn<QString>("year");
        QTest::addColumn<QString>("month");
        QTest::addColumn<QString>("day");
        QTest::newRow("yyyy/mm/dd") << "2015/03/07"
                                    << "2015"
                                    << "03"
                                    << "07";
        // In "2015/3/7" the indexes 5 and 6 hold "3/", and index 8 is past the end of the eight
        // characters, so the day is empty.
        QTest::newRow("yyyy/m/d") << "2015/3/7"
                                  << "2015"
                                  << "3/"
                                  << "";
        QTest::newRow("other separators") << "2015-12-31"
                                          << "2015"
                                          << "12"
                                          << "31";
        // Four characters in all: the year takes them, separator included, and nothing is left for
        // the other two fields.
        QTest::newRow("short") << "15/3"
                               << "15/3"
                               << ""
                               << "";
        QTest::newRow("empty") << ""
                               << ""
                               << ""
                               << "";
    }
    void dateCut() {
        QFETCH(QString, shortDate);
        QFETCH(QString, year);
        QFETCH(QString, month);
        QFETCH(QString, day);
        f().PrepareNewArticle(shortDate);
        QCOMPARE(f().Edit5->text(), year);
        QCOMPARE(f().Edit6->text(), month);
        QCOMPARE(f().Edit7->text(), day);
    }

    // The first checks prove that the edited article really set the key, the delete button and the
    // tick. Without them the checks after PrepareNewArticle could pass on a form that had never
    // been filled.
    void newArticleLeavesNoTraceOfAnEditedOne() {
        f().ShowArticleForEdit(sampleArticle());
        QCOMPARE(f().Label7->text(), QStringLiteral("1234567"));
        QVERIFY(f().Button4->isEnabled());
        QVERIFY(f().CheckBox1->isChecked());
        f().PrepareNewArticle(QStringLiteral("2015/03/07"));
        for (QLineEdit* e : {f().Edit1, f().Edit2, f().Edit3, f().Edit4})
            QCOMPARE(e->text(), QString());
        QCOMPARE(f().Memo1->toPlainText(), QString());
        QVERIFY(!f().CheckBox1->isChecked());
        QCOMPARE(f().Label7->text(), QStringLiteral("---"));
        QVERIFY(!f().Button4->isEnabled());
        QCOMPARE(f().Edit5->text() + f().Edit6->text() + f().Edit7->text(), QStringLiteral("20150307"));
        QVERIFY(!f().isVisible()); // the caller shows it
    }

    // The box is ticked for exactly "1". The last two rows rule out trimming, reading the text as
    // a number, and looking at its first character only.
    void editContract_data() {
        QTest::addColumn<QString>("kanryo");
        QTest::addColumn<bool>("checked");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("2") << "2" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank before 1") << " 1" << false;
        QTest::newRow("11") << "11" << false;
    }
    void editContract() {
        QFETCH(QString, kanryo);
        QFETCH(bool, checked);
        f().PrepareNewArticle(QStringLiteral("2015/03/07"));
        // The box starts in the opposite state to the expected one, so ShowArticleForEdit has to
        // set it in both directions: for "2" it starts ticked and must be cleared.
        f().CheckBox1->setChecked(!checked);
        data::ArticleTexts a = sampleArticle();
        a.KANRYO = kanryo;
        f().ShowArticleForEdit(a);
        QCOMPARE(f().Label7->text(), a.KEY1);
        QCOMPARE(f().Edit1->text(), a.TAITORU);
        // The field numbers do not follow the order of the article's texts: Edit3 holds the
        // summary and Edit2 the URL, so a swap is easy to make here.
        QCOMPARE(f().Edit3->text(), a.GAIYOU);
        QCOMPARE(f().Edit2->text(), a.TAIOUSAKI);
        QCOMPARE(f().Edit4->text(), a.AITESAKI);
        QCOMPARE(f().Memo1->toPlainText(), a.MEMO);
        QCOMPARE(f().Edit5->text(), a.LYEAR);
        QCOMPARE(f().Edit6->text(), a.LMONTH);
        QCOMPARE(f().Edit7->text(), a.LDAY);
        QCOMPARE(f().CheckBox1->isChecked(), checked);
        QVERIFY(f().Button4->isEnabled());
        // Filling the form does not show it; that is left to the caller, as with a new article.
        QVERIFY(!f().isVisible());
    }

    // opened is the address the handler must receive, "" meaning that it is not called; messages
    // is how many boxes the form shows. In these rows only http and https addresses reach the
    // handler.
    void openUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("handlerWorks");
        QTest::addColumn<QString>("opened");
        QTest::addColumn<int>("messages");
        // An empty field is passed over in silence, unlike the row of spaces below, which gets a
        // message.
        QTest::newRow("empty") << "" << true << "" << 0;
        QTest::newRow("https") << "https://example.com/案件?a=1" << true << "https://example.com/案件?a=1"
                               << 0;
        // The address is handed over and the handler reports failure; the form adds no message of
        // its own.
        QTest::newRow("http, handler fails") << "http://example.com" << false << "http://example.com" << 0;
        QTest::newRow("local file") << "file:///etc/passwd" << true << "" << 1;
        QTest::newRow("program path") << "/usr/bin/xterm" << true << "" << 1;
        QTest::newRow("script") << "javascript:alert(1)" << true << "" << 1;
        QTest::newRow("only spaces") << "   " << true << "" << 1;
        // Written as people write addresses: a host name first, opened as http.
        QTest::newRow("host without a scheme") << "www.example.jp" << true << "http://www.example.jp" << 0;
        QTest::newRow("host and path, spaces around")
            << " example.co.jp/案件?a=1 " << true << "http://example.co.jp/案件?a=1" << 0;
        // The text before the colon has the shape of a URL scheme, yet it must be read as a host
        // followed by a port.
        QTest::newRow("host with a port")
            << "www.example.jp:8080/a" << true << "http://www.example.jp:8080/a" << 0;
        QTest::newRow("one word is no host") << "intranet" << true << "" << 1;
        QTest::newRow("relative path") << "../案件.html" << true << "" << 1;
        QTest::newRow("mail address") << "mailto:someone@example.jp" << true << "" << 1;
        QTest::newRow("user name before the host") << "someone@www.example.jp" << true << "" << 1;
        // "C:" has the shape of a scheme as well; it must neither be handed on nor taken for a
        // host.
        QTest::newRow("drive letter") << "C:\\Windows\\notepad.exe" << true << "" << 1;
    }
    void openUrl() {
        QFETCH(QString, url);
        QFETCH(bool, handlerWorks);
        QFETCH(QString, opened);
        QFETCH(int, messages);
        QStringList handed;
        // Stands in for the desktop's browser: it records each address and reports success or
        // failure as the row says. It holds references to this function's variables, which is why
        // cleanup removes it.
        platform::setWebAddressHandlerForTests([&](const QUrl& u) {
            handed.append(u.toString());
            return handlerWorks;
        });
        f().Edit2->setText(url);
        f().Button1->click();
        // A row that opens nothing expects an empty list, not a list holding one empty text; a
        // handler called with an empty address would therefore fail.
        QCOMPARE(handed, opened.isEmpty() ? QStringList() : QStringList{opened});
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), messages);
        for (const auto& s : shown)
            QCOMPARE(s.kind, MessageBox::Shown::Kind::Message);
        QCOMPARE(f().Edit2->text(), url); // the form does not change
    }

    // Both ways of closing must only hide the form. It is shown again after the first, and it
    // belongs to m_form, so it must not delete itself on closing. The last check makes sure that
    // neither way asks or tells the user anything.
    void closeButtonAndCloseBoxHide() {
        f().show();
        QVERIFY(f().isVisible());
        f().Button2->click();
        QVERIFY(!f().isVisible());
        f().show();
        f().close();
        QVERIFY(!f().isVisible());
        QVERIFY(MessageBox::takeShown().isEmpty());
    }
};

// Makes the QApplication that widgets and the clipboard need, then runs the test slots in their
// order of declaration. The moc include has to follow the class, because a Q_OBJECT class defined
// in a .cpp gets its meta-object code from there.
QTEST_MAIN(TestEntryForm)
#include "test_entry_form.moc"
