/*
 * Builds the about box from scratch in each test and checks its layout, picture, notice, focus,
 * closing keys and modal behaviour against fixed expectations. A data-driven test takes its rows
 * from the function of the same name ending in _data and runs once per row. Tests that need the
 * window on screen open it without blocking and wait for it before reading focus or scroll ranges;
 * the ShowModal test queues its input first, because that call returns only once the box closes.
 */
#include "about/varsion1.h"
#include "platform/widgets/MessageBox.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace casefolio;
using about::Tvarsion;

// Apart from the message box mode, the tests share no state: the box lives on the test function's
// stack, so a failed check that returns early still destroys it.
class TestAboutBox : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { platform::MessageBox::setTestMode(true); }

    void controlsStandWhereLaidOut_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Image1") << "Image1" << QRect(97, 25, 74, 72) << QString();
        QTest::newRow("Panel1") << "Panel1" << QRect(177, 25, 72, 23) << QString();
        QTest::newRow("Panel2") << "Panel2" << QRect(265, 25, 152, 23) << QString();
        QTest::newRow("Panel3") << "Panel3" << QRect(264, 58, 152, 23) << QString();
        // Label positions count from the corner of the panel that holds them, as pos() is relative
        // to the parent.
        QTest::newRow("Label1") << "Label1" << QRect(10, 5, 50, 13) << "casefolio";
        // The version the build gives the program (the project's version).
        QTest::newRow("Label2") << "Label2" << QRect(6, 5, 71, 13)
                                << QStringLiteral("バージョン") + QStringLiteral(CASEFOLIO_VERSION);
        QTest::newRow("Label3") << "Label3" << QRect(6, 5, 62, 13) << "Larkmoor";
        QTest::newRow("Memo1") << "Memo1" << QRect(80, 136, 377, 57) << QString();
        QTest::newRow("Button1") << "Button1" << QRect(426, 207, 75, 25) << "閉じる";
    }
    void controlsStandWhereLaidOut() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        Tvarsion box;
        auto* widget = box.findChild<QWidget*>(name);
        QVERIFY(widget);
        QCOMPARE(widget->pos(), geometry.topLeft());
        if (name.startsWith(QStringLiteral("Label"))) {
            // Labels grow with their text; they start at their size.
            QVERIFY(widget->width() >= geometry.width());
            QCOMPARE(widget->palette().color(QPalette::WindowText), platform::clBlue());
            QVERIFY(widget->parentWidget()->objectName().startsWith(QStringLiteral("Panel")));
            // right() is left + width - 1, so in a panel 72 wide a label starting at 10 may grow
            // to 62: its last pixel is then 71.
            QVERIFY(widget->geometry().right() < widget->parentWidget()->width());
        } else {
            QCOMPARE(widget->size(), geometry.size());
        }
        if (name.startsWith(QStringLiteral("Panel")))
            QCOMPARE(widget->palette().color(QPalette::Window), QColor(192, 220, 192));
        // An empty caption in the row means there is no label text to compare.
        if (auto* label = qobject_cast<QLabel*>(widget); label && !caption.isEmpty())
            QCOMPARE(label->text(), caption);
        if (auto* button = qobject_cast<QPushButton*>(widget))
            QCOMPARE(button->text(), caption);
    }

    void windowIsFixedAndCaptioned() {
        Tvarsion box;
        QCOMPARE(box.windowTitle(), QStringLiteral("varsion"));
        QCOMPARE(box.size(), QSize(524, 262));
        QCOMPARE(box.minimumSize(), box.maximumSize());
        // Constructing the box is enough to make the shared pointer refer to it.
        QCOMPARE(about::varsion, &box);
    }

    void pictureIsSixtyFourSquareInColour() {
        Tvarsion box;
        const QImage image = box.Image1->pixmap().toImage();
        QCOMPARE(image.size(), QSize(64, 64));
        QVERIFY(!image.isGrayscale());
        // One coloured pixel would already make the image non-grayscale, so the pixels are
        // counted. A pixel counts when its strongest and weakest channels differ by more than 60:
        // (200, 150, 139) does, a grey with difference 0 does not. 64 * 64 / 5 is 819 in integers,
        // so at least 820 are needed.
        int coloured = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60)
                    ++coloured;
            }
        QVERIFY2(coloured > 64 * 64 / 5, qPrintable(QString::number(coloured)));
        // Unscaled and aligned top left, the 64 by 64 picture leaves 10 pixels free on the right
        // and 8 below in its 74 by 72 label.
        QVERIFY(!box.Image1->hasScaledContents());
        QCOMPARE(box.Image1->alignment(), Qt::AlignLeft | Qt::AlignTop);
    }

    void noticeWrapsAndScrollsOnlyVertically() {
        Tvarsion box;
        QCOMPARE(about::noticeLines().size(), 13);
        QCOMPARE(box.Memo1->toPlainText().split(QLatin1Char('\n')), about::noticeLines());
        QVERIFY(!box.Memo1->isReadOnly());
        QCOMPARE(box.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(box.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Thirteen lines do not fit in 57 pixels: the notice scrolls.
        QVERIFY(box.Memo1->verticalScrollBar()->maximum() > 0);
        QCOMPARE(box.Memo1->horizontalScrollBar()->maximum(), 0);
        box.Close();
    }

    void onlyMemoAndButtonTakeFocusAndMemoHasItWhenShown() {
        Tvarsion box;
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box.Memo1));
        // A plain text edit takes Tab as a character unless told otherwise, so this also checks
        // that Tab leaves the notice. Two Tabs leading back to it show there is no third stop.
        QTest::keyClick(box.Memo1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box.Button1));
        QTest::keyClick(box.Button1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box.Memo1));
        box.Close();
        // Shown again, the notice has the focus again.
        box.Button1->setFocus();
        // The focus was left on the button, so finding it on the notice shows that opening the box
        // moves it there.
        box.open();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box.Memo1));
        box.Close();
    }

    // Enter leaves the box open (in the notice it makes a new line); Escape and Ctrl+W close it
    // as 閉じる does.
    void keysThatCloseAndKeysThatDoNot_data() {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("closes");
        // Two widgets with four key presses each give eight rows, named like Memo1-Ctrl+W.
        for (const char* focus : {"Memo1", "Button1"}) {
            QTest::addRow("%s-Return", focus) << focus << int(Qt::Key_Return) << 0 << false;
            QTest::addRow("%s-Enter", focus) << focus << int(Qt::Key_Enter) << 0 << false;
            QTest::addRow("%s-Escape", focus) << focus << int(Qt::Key_Escape) << 0 << true;
            QTest::addRow("%s-Ctrl+W", focus) << focus << int(Qt::Key_W) << int(Qt::ControlModifier) << true;
        }
    }
    void keysThatCloseAndKeysThatDoNot() {
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, closes);
        Tvarsion box;
        bool closed = false;
        connect(&box, &QDialog::finished, this, [&] { closed = true; });
        box.open();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        auto* target = box.findChild<QWidget*>(focus);
        target->setFocus();
        const int linesBefore = box.Memo1->blockCount();
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(closed, closes);
        QCOMPARE(box.isVisible(), !closes);
        // Only Return and Enter in the notice add a text block; a closing key or a key on the
        // button must leave the text alone.
        if (target == box.Memo1 && !closes)
            QCOMPARE(box.Memo1->blockCount(), linesBefore + 1);
        else
            QCOMPARE(box.Memo1->blockCount(), linesBefore);
        box.Close();
    }

    void closeButtonEndsShowModalAndTypedTextStays() {
        Tvarsion box;
        // The zero timer fires inside ShowModal's own event loop; input placed after the call
        // would wait for a box that nothing closes.
        QTimer::singleShot(0, &box, [&] {
            box.Memo1->appendPlainText(QStringLiteral("追記"));
            QTest::mouseClick(box.Button1, Qt::LeftButton);
        });
        box.ShowModal();
        QVERIFY(!box.isVisible());
        // The same window shows again with what it had.
        QTimer::singleShot(0, &box, [&] { box.Button1->click(); });
        box.ShowModal();
        QVERIFY(box.Memo1->toPlainText().endsWith(QStringLiteral("追記")));
        // Closing with changed text asks and reports nothing.
        QVERIFY(platform::MessageBox::takeShown().isEmpty());
    }
};

// The Q_OBJECT class is defined in a .cpp, so its moc output is included after it.
QTEST_MAIN(TestAboutBox)
#include "test_about_box.moc"
