// Every caption of every window fits its control at the controls' given positions and sizes:
// a button's text inside the button's content area, a radio button's or check box's text
// before the next control to its right.

#include "about/varsion1.h"
#include "app/Project1.h"
#include "app/main1.h"
#include "entry/toroku_kiji1.h"
#include "history/DeletedArticlesWindow.h"
#include "history/HistoryWindow.h"
#include "list/ImportDialog.h"
#include "list/kiji_ichiran1.h"
#include "support/ApplicationInFolder.h"

#include <QAbstractButton>
#include <QFontInfo>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace casefolio;

namespace {

// Where the caption's text ends, in the parent's coordinates.
int textRight(QAbstractButton* button) {
    // initFrom copies the button's rectangle, state, palette and font metrics but not its caption,
    // so the text is set by hand.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    const bool push = qobject_cast<QPushButton*>(button) != nullptr;
    // A button that is neither a push button nor a radio button is measured as a check box.
    const QStyle::SubElement element = push                               ? QStyle::SE_PushButtonContents
                                       : button->inherits("QRadioButton") ? QStyle::SE_RadioButtonContents
                                                                          : QStyle::SE_CheckBoxContents;
    const QRect contents = button->style()->subElementRect(element, &option, button);
    const int advance = button->fontMetrics().horizontalAdvance(button->text());
    // Half the text lies right of the centre, rounded up so that an odd width is not cut short: at
    // x 10, with a content area from 4 to 83 and a text 51 wide, the end is 10 + 43 + 26 = 79.
    if (push) // centred in its content area
        return button->x() + contents.center().x() + (advance + 1) / 2;
    return button->x() + contents.left() + advance;
}

} // namespace

class TestCaptionsFit : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Declared after the folder and before the windows: members are destroyed in reverse, so the
    // windows go first and the folder last.
    test::ApplicationInFolder m_application;
    std::unique_ptr<list::ImportDialog> m_importDialog;
    std::unique_ptr<history::HistoryWindow> m_historyWindow;
    std::unique_ptr<history::DeletedArticlesWindow> m_deletedWindow;

  private slots:
    // Runs before captionsFit_data, which reads the pointers filled here.
    void initTestCase() {
        m_application.start(m_dir.path());
        // The dialog needs an import to show; two columns and one row built in memory spare the
        // test a file on disk.
        m_importDialog = std::make_unique<list::ImportDialog>(import::ImportFile::fromBytes(
            QStringLiteral("タイトル,メモ\r\n記事,メモ\r\n").toUtf8(), QStringLiteral("a.csv")));
        m_historyWindow = std::make_unique<history::HistoryWindow>(1);
        m_deletedWindow = std::make_unique<history::DeletedArticlesWindow>();
    }
    // The windows built by this test go before stop(), while what start() set up is still in
    // place.
    void cleanupTestCase() {
        m_importDialog.reset();
        m_historyWindow.reset();
        m_deletedWindow.reset();
        m_application.stop();
    }

    void windowsUseTheProportionalJapaneseFace() {
        // QFontInfo names the face really in use, not the one asked for. With a substitute face
        // the widths measured below would say nothing about the intended one.
        QCOMPARE(QFontInfo(app::Form1->font()).family(), QStringLiteral("IPAPGothic"));
        QCOMPARE(QFontInfo(entry::toroku_kiji->Button1->font()).family(), QStringLiteral("IPAPGothic"));
    }

    void captionsFit_data() {
        QTest::addColumn<QWidget*>("window");
        // The casts matter: a row's value must have exactly the column's type, QWidget*, and not
        // that of a derived window.
        QTest::newRow("main menu") << static_cast<QWidget*>(app::Form1);
        QTest::newRow("entry form") << static_cast<QWidget*>(entry::toroku_kiji);
        QTest::newRow("list") << static_cast<QWidget*>(list::kiji_ichiran);
        QTest::newRow("about box") << static_cast<QWidget*>(about::varsion);
        QTest::newRow("import dialog") << static_cast<QWidget*>(m_importDialog.get());
        QTest::newRow("history window") << static_cast<QWidget*>(m_historyWindow.get());
        QTest::newRow("deleted articles") << static_cast<QWidget*>(m_deletedWindow.get());
    }
    void captionsFit() {
        QFETCH(QWidget*, window);
        const auto buttons = window->findChildren<QAbstractButton*>();
        // Without this, a window in which no button is found would pass with nothing checked.
        QVERIFY(!buttons.isEmpty());
        for (QAbstractButton* button : buttons) {
            if (button->text().isEmpty())
                continue;
            const int right = textRight(button);
            const QString what = button->objectName() + QStringLiteral(" 「") + button->text() +
                                 QStringLiteral("」 ends at %1").arg(right);
            // For a push button the widths are compared directly, and textRight's result only
            // serves the message. Neighbours need no check, since the content area lies inside the
            // button.
            if (qobject_cast<QPushButton*>(button)) {
                QStyleOptionButton option;
                option.initFrom(button);
                const QRect contents =
                    button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
                QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= contents.width(),
                         qPrintable(what));
                continue;
            }
            // Before any sibling that starts to its right on the same row.
            for (QWidget* sibling :
                 button->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // isVisibleTo asks whether the sibling would show if the window did, so it also
                // works on windows that were never opened. Siblings share the button's parent, and
                // so the coordinates of textRight.
                if (sibling == button || !sibling->isVisibleTo(window) || sibling->x() <= button->x())
                    continue;
                // Same row means that the vertical spans overlap: for a button at y 40 and 20
                // high, a sibling at y 59 counts and one at y 60 does not.
                const bool sameRow = sibling->y() < button->y() + button->height() &&
                                     button->y() < sibling->y() + sibling->height();
                if (sameRow)
                    QVERIFY2(right <= sibling->x(),
                             qPrintable(what + QStringLiteral(", past ") + sibling->objectName()));
            }
            // Even with no neighbour in the way, the control itself would cut off a longer text.
            QVERIFY2(right <= button->x() + button->width(), qPrintable(what));
        }
    }
};

QTEST_MAIN(TestCaptionsFit)
#include "test_captions_fit.moc"
