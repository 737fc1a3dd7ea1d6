// The windows' fixed colours measured with WCAG 2's contrast formula (the figures the README
// gives), and the choice for the pairs below 4.5:1: the design's colours on an ordinary desktop,
// the desktop's own when it asks for high contrast.

#include "about/varsion1.h"
#include "app/main1.h"
#include "entry/toroku_kiji1.h"
#include "list/StringGrid.h"
#include "list/kiji_ichiran1.h"
#include "platform/widgets/Contrast.h"
#include "platform/widgets/Form.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QStyleFactory>
#include <QTest>

using namespace casefolio;
using platform::contrastRatio;

namespace {

// A palette as a high-contrast theme gives it: black on white, the selection white on black.
QPalette highContrastPalette() {
    QPalette palette(Qt::black, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::black);
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::Highlight, Qt::black);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    return palette;
}

QColor windowText(const QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}
QColor background(const QWidget* w) {
    return w->palette().color(QPalette::Window);
}

} // namespace

class TestContrast : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // Fusion, the style these windows get on a desktop without a Qt theme of its own.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(QApplication::style()->standardPalette());
    }

    // WCAG's figures for the fixed pairs; 4.5:1 is the least for text of this size.
    void figures_data() {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<double>("ratio");
        const QColor green(192, 220, 192), blue(0, 0, 255), red(255, 0, 0), white(Qt::white);
        const QColor fusionWindow(239, 239, 239), fusionHighlight(48, 140, 198);
        QTest::newRow("label blue on the panel green") << blue << green << 5.83;
        QTest::newRow("about box: blue on the button face") << blue << fusionWindow << 7.47;
        QTest::newRow("削除 label: red on white") << red << white << 4.00;
        QTest::newRow("対応完了: red on the window") << red << fusionWindow << 3.48;
        QTest::newRow("grid selection: white on the highlight") << white << fusionHighlight << 3.69;
        QTest::newRow("black on white") << QColor(Qt::black) << white << 21.0;
    }
    void figures() {
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        QFETCH(double, ratio);
        QCOMPARE(qRound(contrastRatio(text, background) * 100), qRound(ratio * 100));
        QCOMPARE(qRound(contrastRatio(background, text) * 100), qRound(ratio * 100));
    }

    // The pairs the windows really draw are those of the table.
    void windowsDrawTheTablesPairs() {
        QVERIFY(!platform::desktopHighContrast());
        entry::Ttoroku_kiji form;
        QCOMPARE(qRound(contrastRatio(windowText(form.Label1), background(form.Panel1)) * 100), 583);
        QCOMPARE(qRound(contrastRatio(windowText(form.Label6), background(form.Panel6)) * 100), 400);
        QCOMPARE(qRound(contrastRatio(windowText(form.CheckBox1), background(&form)) * 100), 348);
        list::TStringGrid grid;
        QCOMPARE(qRound(contrastRatio(grid.palette().color(QPalette::HighlightedText),
                                      grid.palette().color(QPalette::Highlight)) *
                        100),
                 369);
    }

    void highContrastIsTheDesktopsChoice_data() {
        QTest::addColumn<bool>("byPalette");
        QTest::newRow("the desktop's palette") << true;
        QTest::newRow("GTK_THEME=HighContrast") << false;
    }
    // With high contrast asked for, the fixed colours give way to the desktop's: every label and
    // panel and the red captions take its text and background.
    void highContrastIsTheDesktopsChoice() {
        QFETCH(bool, byPalette);
        const QPalette before = QApplication::palette();
        if (byPalette)
            QApplication::setPalette(highContrastPalette());
        else
            qputenv("GTK_THEME", "HighContrast");
        QVERIFY(platform::desktopHighContrast());
        {
            entry::Ttoroku_kiji form;
            list::Tkiji_ichiran list;
            about::Tvarsion about;
            app::TForm1 menu;
            const QPalette desktop = QApplication::palette();
            for (QLabel* label : {form.Label1, form.Label6, form.Label8, list.Label1, list.Label2,
                                  about.Label1, menu.Label1}) {
                QCOMPARE(windowText(label), desktop.color(QPalette::WindowText));
                QVERIFY2(contrastRatio(windowText(label), background(label->parentWidget())) >= 7,
                         qPrintable(label->objectName()));
            }
            QCOMPARE(background(form.Panel1), desktop.color(QPalette::Window));
            QCOMPARE(windowText(form.CheckBox1), desktop.color(QPalette::WindowText));
            QCOMPARE(form.CheckBox1->palette().color(QPalette::ButtonText),
                     desktop.color(QPalette::ButtonText));
        }
        QApplication::setPalette(before);
        qunsetenv("GTK_THEME");
        QVERIFY(!platform::desktopHighContrast());
        entry::Ttoroku_kiji form;
        QCOMPARE(windowText(form.Label1), QColor(0, 0, 255));
        QCOMPARE(background(form.Panel1), QColor(192, 220, 192));
        QCOMPARE(windowText(form.CheckBox1), QColor(255, 0, 0));
    }
};

QTEST_MAIN(TestContrast)
#include "test_contrast.moc"
