// The import from the list window on real databases: 取り込み… and Ctrl+I, the file chosen, the
// dialog driven as a person would (mapping, skip or cut, store), the summary and the list
// afterwards; the same file asked about before it goes in twice; bad files; a cancel; and the
// list's own export imported into an empty database and exported again, cell for cell.

#include "ImportTestSupport.h"
#include "data/program/ArticleImport.h"
#include "data/program/DM1.h"
#include "list/ImportDialog.h"
#include "list/SheetExport.h"
#include "list/kiji_ichiran1.h"
#include "platform/core/Error.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/LongOperation.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/TestSupport.h"
#include "test_export_support.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <xlsxwriter.h>

using namespace casefolio;
using list::ImportDialog;
using list::Tkiji_ichiran;
using platform::MessageBox;

namespace {

// Articles of an office's list: the memo under a header the program does not know (本文), so
// that its column is chosen by hand; a row without a title; a title over the 40 characters.
const QString kOfficeList = QStringLiteral("件名,本文,日付,状態\r\n"
                                           "見積書の再提出,\"前回から\r\n10%値上げ\",2026/1/5,済\r\n"
                                           ",タイトルのない行,2026/1/6,\r\n") +
                            QString(45, QChar(u'長')) +
                            QStringLiteral(",長すぎるタイトル,2026/1/7,\r\n"
                                           "契約更新の確認,自動更新の有無,令和8年1月8日,未\r\n");

struct Fixture {
    test::TempDatabase db;
    std::unique_ptr<data::TDM> dm = test::makeDataModule(db.path());
    std::unique_ptr<Tkiji_ichiran> window;
    QTemporaryDir files;
    QString chosen; // what the file dialog gives
    int dialogsShown = 0;
    std::function<void(ImportDialog&)> drive = [](ImportDialog& d) {
        d.finishCheck();
        d.ImportButton->click();
    };

    Fixture() {
        window = std::make_unique<Tkiji_ichiran>();
        window->FormCreate();
        window->chooseImportFile = [this] { return chosen; };
        window->showImportDialog = [this](ImportDialog& d) {
            ++dialogsShown;
            drive(d);
        };
    }
    QString write(const QString& name, const QByteArray& bytes) const {
        const QString path = files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // 取り込み… pressed, as the event loop runs a handler.
    void press() const {
        platform::runHandler([&] { window->Button5Click(); });
    }
    QStringList titlesInGrid() const {
        QStringList titles;
        for (int r = 2; r < window->SGrid1->RowCount() && !window->SGrid1->Cells(0, r).isEmpty(); ++r)
            titles.append(window->SGrid1->Cells(3, r));
        return titles;
    }
    QStringList storedTitles() const {
        QStringList titles;
        for (const QString& row : test::storedRows(db.path()))
            titles.append(row.section(QLatin1Char('#'), 1).section(QLatin1Char('|'), 0, 0));
        return titles;
    }
};

QStringList listed(const ImportDialog& d) {
    QStringList items;
    for (int i = 0; i < d.ProblemList->count(); ++i)
        items.append(d.ProblemList->item(i)->text());
    return items;
}

QString cell(const ImportDialog& d, int row, int column) {
    const QTableWidgetItem* item = d.PreviewTable->item(row, column);
    return item ? item->text() : QString();
}

// The workbook the list's export wrote, by the window's own button.
QString exportList(Tkiji_ichiran& window) {
    QString written;
    list::setWorkbookOpenerForTests([&](const QString& path) {
        written = path;
        return true;
    });
    window.Button3->click();
    if (!QTest::qWaitFor([&window] { return !window.exportRunning(); }, 300000))
        qFatal("the export did not end");
    list::setWorkbookOpenerForTests({});
    return written;
}

} // namespace

class TestImportWindow : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

  private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        MessageBox::setTestMode(true);
    }
    void init() { MessageBox::takeShown(); }

    // The button in the bottom row beside 並び替え, and Ctrl+I, open the file choice.
    void buttonAndShortcut() {
        Fixture f;
        Tkiji_ichiran& w = *f.window;
        QCOMPARE(w.Button5->text(), QStringLiteral("取り込み…"));
        QCOMPARE(w.Button5->geometry(), QRect(198, 428, 89, 25));
        QCOMPARE(w.Button5->accessibleName(), QStringLiteral("取り込み"));
        int chosen = 0;
        w.chooseImportFile = [&] {
            ++chosen;
            return QString();
        };
        w.Button5->click();
        QCOMPARE(chosen, 1);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(chosen, 2);
        QCOMPARE(f.dialogsShown, 0); // no file chosen: nothing else
        QVERIFY(MessageBox::takeShown().isEmpty());
    }

    // The dialog as a person drives it: the file's kind and encoding, the columns found by the
    // header, the memo's column chosen by hand, the rows it cannot store listed; skip or cut.
    void importThroughTheDialog_data() {
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("summary");
        QTest::newRow("skip") << false
                              << QStringList{QStringLiteral("既存の記事"), QStringLiteral("見積書の再提出"),
                                             QStringLiteral("契約更新の確認")}
                              << QStringLiteral("取り込んだ記事：2 件\n取り込めなかった行：2 行\n"
                                                "切り詰めて取り込んだ記事：0 件");
        QTest::newRow("cut") << true
                             << QStringList{QStringLiteral("既存の記事"), QStringLiteral("見積書の再提出"),
                                            QString(40, QChar(u'長')), QStringLiteral("契約更新の確認")}
                             << QStringLiteral("取り込んだ記事：3 件\n取り込めなかった行：1 行\n"
                                               "切り詰めて取り込んだ記事：1 件");
    }
    void importThroughTheDialog() {
        QFETCH(bool, cut);
        QFETCH(QStringList, titles);
        QFETCH(QString, summary);
        Fixture f;
        test::writeArticle(f.db.path(), test::articleFor(QStringLiteral("既存の記事")));
        f.chosen = f.write(QStringLiteral("案件一覧.csv"),
                           test::encodedText(kOfficeList, import::TextEncoding::ShiftJis));
        f.drive = [&](ImportDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("記事の取り込み"));
            QVERIFY(d.KindLabel->text().startsWith(QStringLiteral("CSV")));
            QCOMPARE(d.EncodingCombo->currentText(), QStringLiteral("Shift_JIS（CP932）"));
            QCOMPARE(d.SeparatorCombo->currentText(), QStringLiteral("カンマ（,）"));
            QVERIFY(d.EncodingCombo->isVisibleTo(&d) && !d.SheetCombo->isVisibleTo(&d));
            QCOMPARE(d.HeaderRowSpin->value(), 1);
            // The columns the header names: 件名 the title, 日付, 状態 the done mark; 本文 none.
            QCOMPARE(d.FieldCombos[0]->currentText(), QStringLiteral("A 件名"));
            QCOMPARE(d.FieldCombos[4]->currentIndex(), 0);
            QCOMPARE(d.FieldCombos[5]->currentText(), QStringLiteral("C 日付"));
            QCOMPARE(d.FieldCombos[6]->currentText(), QStringLiteral("D 状態"));
            QCOMPARE(d.PreviewTable->rowCount(), 4);
            QCOMPARE(cell(d, 0, 1), QStringLiteral("見積書の再提出"));
            QCOMPARE(cell(d, 0, 5), QString());
            QCOMPARE(cell(d, 0, 6), QStringLiteral("2026/1/5"));
            QCOMPARE(cell(d, 0, 7), QStringLiteral("完了"));
            QCOMPARE(cell(d, 3, 6), QStringLiteral("2026/1/8"));
            // The memo's column chosen: the preview shows it as it would be stored.
            d.FieldCombos[4]->setCurrentIndex(2);
            QCOMPARE(d.request().mapping.column(import::Field::Memo), 1);
            QCOMPARE(cell(d, 0, 5), QStringLiteral("前回から 10%値上げ"));
            QCOMPARE(d.PreviewTable->item(0, 5)->toolTip(), QStringLiteral("前回から\n10%値上げ"));
            d.finishCheck();
            QCOMPARE(listed(d),
                     (QStringList{QStringLiteral("3 行目（ファイルの 4 行目から）：タイトルが空です"),
                                  QStringLiteral("4 行目（ファイルの 5 行目から）：タイトルが長すぎます"
                                                 "（40 文字まで、この行は 45 文字）")}));
            QVERIFY(d.CheckLabel->text().startsWith(
                QStringLiteral("全 4 行を確認しました。取り込む行 2、取り込めない行 2")));
            if (cut) {
                d.CutRadio->click();
                QCOMPARE(d.request().policy, import::LengthPolicy::Cut);
                d.finishCheck();
                QCOMPARE(listed(d).size(), 2);
                QCOMPARE(listed(d).at(1),
                         QStringLiteral("4 行目（ファイルの 5 行目から）（切り詰めて取り込む）："
                                        "タイトルを 40 文字に切り詰めました（元は 45 文字）"));
                QVERIFY(d.CheckLabel->text().contains(QStringLiteral("（切り詰める行 1）")));
            }
            QVERIFY(d.ImportButton->isEnabled());
            d.ImportButton->click();
            QCOMPARE(d.result(), int(QDialog::Accepted));
        };
        f.press();
        QCOMPARE(f.dialogsShown, 1);
        QCOMPARE(f.storedTitles(), titles);
        // The list shows every article, the new ones among them.
        QCOMPARE(f.titlesInGrid(), titles);
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).kind, MessageBox::Shown::Kind::Message);
        QVERIFY2(shown.at(0).text.contains(summary), qPrintable(shown.at(0).text));
        QVERIFY2(shown.at(0).text.contains(QStringLiteral("・3 行目：タイトルが空です")),
                 qPrintable(shown.at(0).text));
        // The memo as the file held it, the done mark read.
        QCOMPARE(test::storedRows(f.db.path()).at(1),
                 QStringLiteral("2#見積書の再提出||||前回から\n10%値上げ|2026|1|5|1"));
    }

    // A workbook: its sheet chosen, an empty one said so in the dialog, which stays usable.
    void workbookSheets() {
        Fixture f;
        QTemporaryDir folder;
        const QByteArray path = QFile::encodeName(folder.filePath(QStringLiteral("w.xlsx")));
        lxw_workbook* workbook = workbook_new(path.constData());
        lxw_worksheet* empty = workbook_add_worksheet(workbook, "表紙");
        worksheet_write_string(empty, 0, 0, "表紙", nullptr);
        workbook_add_worksheet(workbook, "空");
        lxw_worksheet* articles = workbook_add_worksheet(workbook, "記事");
        worksheet_write_string(articles, 0, 0, "タイトル", nullptr);
        worksheet_write_string(articles, 1, 0, "三枚目の記事", nullptr);
        QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);
        f.chosen = QString::fromLocal8Bit(path);
        f.drive = [&](ImportDialog& d) {
            QVERIFY(d.KindLabel->text().startsWith(QStringLiteral("Excel ブック")));
            QVERIFY(d.SheetCombo->isVisibleTo(&d) && !d.EncodingCombo->isVisibleTo(&d));
            QCOMPARE(d.SheetCombo->count(), 3);
            QCOMPARE(d.SheetCombo->currentIndex(), 0);
            // The first sheet has no header row naming a title: nothing is chosen, and the
            // dialog says why it cannot store.
            d.finishCheck();
            QCOMPARE(d.CheckLabel->text(), QStringLiteral("タイトルの列が選ばれていません"));
            QVERIFY(!d.ImportButton->isEnabled());
            d.SheetCombo->setCurrentIndex(1);
            QCOMPARE(d.CheckLabel->text(), QStringLiteral("シート「空」には何も入っていません"));
            QVERIFY(!d.ImportButton->isEnabled());
            QCOMPARE(d.PreviewTable->rowCount(), 0);
            d.SheetCombo->setCurrentIndex(2);
            QCOMPARE(d.FieldCombos[0]->currentText(), QStringLiteral("A タイトル"));
            d.finishCheck();
            QVERIFY(d.ImportButton->isEnabled());
            d.ImportButton->click();
        };
        f.press();
        QCOMPARE(f.storedTitles(), QStringList{QStringLiteral("三枚目の記事")});
    }

    // The same file again: asked first; No leaves it, Yes imports it once more. A changed file
    // is another file.
    void sameFileAsksFirst() {
        Fixture f;
        f.chosen = f.write(QStringLiteral("一覧.csv"), QStringLiteral("タイトル\r\n一つ目\r\n").toUtf8());
        f.press();
        QCOMPARE(f.storedTitles(), QStringList{QStringLiteral("一つ目")});
        QCOMPARE(MessageBox::takeShown().size(), 1); // the summary

        MessageBox::setNextAnswer(MessageBox::Answer::No);
        f.press();
        QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).kind, MessageBox::Shown::Kind::Question);
        QVERIFY2(shown.at(0).text.startsWith(QStringLiteral("ファイル「一覧.csv」は ")),
                 qPrintable(shown.at(0).text));
        QVERIFY2(shown.at(0).text.contains(QStringLiteral("このデータベースへ取り込み済みです")),
                 qPrintable(shown.at(0).text));
        QCOMPARE(f.dialogsShown, 1);
        QCOMPARE(f.storedTitles().size(), 1);

        MessageBox::setNextAnswer(MessageBox::Answer::Yes);
        f.press();
        QCOMPARE(MessageBox::takeShown().size(), 2); // the question, the summary
        QCOMPARE(f.dialogsShown, 2);
        QCOMPARE(f.storedTitles(), (QStringList{QStringLiteral("一つ目"), QStringLiteral("一つ目")}));

        f.write(QStringLiteral("一覧.csv"), QStringLiteral("タイトル\r\n二つ目\r\n").toUtf8());
        f.press();
        QCOMPARE(MessageBox::takeShown().size(), 1); // the summary only
        QCOMPARE(f.storedTitles().size(), 3);
    }

    // Files that are no list, or lists with faults: a Japanese message and no dialog, or the
    // faulty rows listed and skipped; nothing stored half, nothing waiting without end.
    void badFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");      // the error box's text begins so; empty: the dialog opens
        QTest::addColumn<QString>("listed");     // the first listed row begins so
        QTest::addColumn<QStringList>("titles"); // what is stored
        const QByteArray sheet = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>タイトル</t></is></c>"
                                 "<c r=\"B1\" t=\"inlineStr\"><is><t>メモ</t></is></c></row>";
        QTest::newRow("no workbook") << QStringLiteral("a.xlsx") << QByteArray("タイトル\r\n記事\r\n")
                                     << QStringLiteral("ファイル ") << QString() << QStringList();
        QTest::newRow("damaged zip") << QStringLiteral("a.xlsx")
                                     << QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00garbage", 20)
                                     << QStringLiteral("ワークブック") << QString() << QStringList();
        QTest::newRow("empty sheet") << QStringLiteral("a.xlsx") << test::zipBytes(test::workbookEntries(""))
                                     << QStringLiteral("シート「記事」には何も入っていません") << QString()
                                     << QStringList();
        QTest::newRow("mixed column counts")
            << QStringLiteral("a.csv") << QByteArray("タイトル,メモ\r\n一,a\r\n二,b,c\r\n三,c\r\n")
            << QString() << QStringLiteral("3 行目：列の数がほかの行と違います")
            << QStringList{QStringLiteral("一"), QStringLiteral("三")};
        QTest::newRow("formula without its result")
            << QStringLiteral("a.xlsx")
            << test::zipBytes(test::workbookEntries(
                   sheet + "<row r=\"2\"><c r=\"A2\"><f>CONCAT(\"a\",\"b\")</f></c></row>"
                           "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>三</t></is></c></row>"))
            << QString() << QStringLiteral("2 行目：タイトルの欄は数式で")
            << QStringList{QStringLiteral("三")};
        QTest::newRow("100,000-character cell")
            << QStringLiteral("a.csv")
            << (QStringLiteral("タイトル,メモ\r\n一,") + QString(100000, QChar(u'字')) +
                QStringLiteral("\r\n二,短い\r\n"))
                   .toUtf8()
            << QString() << QStringLiteral("2 行目：メモが長すぎます（2500 文字まで、この行は 100000 文字）")
            << QStringList{QStringLiteral("二")};
    }
    void badFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QFETCH(QString, listed);
        QFETCH(QStringList, titles);
        Fixture f;
        f.chosen = f.write(name, bytes);
        QString firstListed;
        f.drive = [&](ImportDialog& d) {
            d.finishCheck();
            firstListed = d.ProblemList->count() ? d.ProblemList->item(0)->text() : QString();
            d.ImportButton->click();
        };
        f.press();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        if (!error.isEmpty()) {
            QCOMPARE(f.dialogsShown, 0);
            QCOMPARE(shown.at(0).kind, MessageBox::Shown::Kind::Error);
            QVERIFY2(shown.at(0).text.startsWith(error), qPrintable(shown.at(0).text));
        } else {
            QCOMPARE(f.dialogsShown, 1);
            QVERIFY2(firstListed.startsWith(listed), qPrintable(firstListed));
            QCOMPARE(shown.at(0).kind, MessageBox::Shown::Kind::Message);
        }
        QCOMPARE(f.storedTitles(), titles);
    }

    // A file of 200 MB in one absurd field: read through without holding it, the row listed, the
    // others stored.
    void hugeFile() {
        Fixture f;
        f.chosen = f.files.filePath(QStringLiteral("huge.csv"));
        {
            QFile file(f.chosen);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("タイトル,メモ\r\n前,short\r\n大,\""));
            const QByteArray block(1 << 20, 'x');
            for (int i = 0; i < 200; ++i)
                QVERIFY(file.write(block) == block.size());
            file.write("\"\r\n後,short\r\n");
        }
        QVERIFY(QFileInfo(f.chosen).size() > 200 * 1000 * 1000);
        QString firstListed;
        f.drive = [&](ImportDialog& d) {
            d.finishCheck();
            firstListed = d.ProblemList->count() ? d.ProblemList->item(0)->text() : QString();
            d.ImportButton->click();
        };
        f.press();
        QVERIFY2(firstListed.startsWith(QStringLiteral("3 行目：")), qPrintable(firstListed));
        QCOMPARE(f.storedTitles(), (QStringList{QStringLiteral("前"), QStringLiteral("後")}));
        QCOMPARE(MessageBox::takeShown().size(), 1);
    }

    // The progress dialog's キャンセル stores nothing; the dialog stays, and says so.
    void cancelStoresNothing() {
        Fixture f;
        QString text = QStringLiteral("タイトル,メモ\r\n");
        for (int i = 0; i < 3000; ++i)
            text += QStringLiteral("記事 %1,メモ\r\n").arg(i);
        f.chosen = f.write(QStringLiteral("many.csv"), text.toUtf8());
        platform::LongOperation::setTimingForTests(0, 0);
        const auto restore = qScopeGuard([] { platform::LongOperation::setTimingForTests(-1, -1); });
        bool stayed = false;
        f.drive = [&](ImportDialog& d) {
            d.show();
            d.finishCheck();
            QTimer clicker;
            connect(&clicker, &QTimer::timeout, [&] {
                auto* progress = d.findChild<QProgressDialog*>(QStringLiteral("LongOperationProgress"));
                if (progress && progress->isVisible())
                    progress->findChild<QPushButton*>()->click();
            });
            clicker.start(1);
            d.ImportButton->click();
            stayed = d.isVisible() && !d.outcome();
            d.CancelButton->click();
        };
        f.press();
        QVERIFY(stayed);
        QCOMPARE(MessageBox::takeShownTexts(),
                 QStringList{QStringLiteral("取り込みを取り消しました。記事は 1 件も登録していません。")});
        QVERIFY(f.storedTitles().isEmpty());
        QVERIFY(!data::wasImportedBefore(f.chosen, f.dm->IBDatabase1->Connection));
    }

    // Every control has a Japanese accessible name, and Tab goes through them as the dialog
    // reads: top to bottom, left to right.
    void dialogKeyboardAndNames() {
        const import::ImportFile file = import::ImportFile::fromBytes(
            test::encodedText(kOfficeList, import::TextEncoding::Utf8), QStringLiteral("a.csv"));
        ImportDialog d(file);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.size(), QSize(760, 570));
        QList<QWidget*> focusable;
        for (QWidget* w : d.findChildren<QWidget*>())
            if (w->isVisibleTo(&d) && (w->focusPolicy() & Qt::TabFocus) && w->parentWidget() == &d)
                focusable.append(w);
        QVERIFY(focusable.size() >= 15);
        for (QWidget* w : focusable)
            QVERIFY2(
                w->accessibleName().contains(QRegularExpression(QStringLiteral("[\\x{3040}-\\x{9FFF}]"))),
                qPrintable(w->objectName()));
        // The chain from the first control: each next one further down, or on the same row to
        // the right; all of them once. Radio buttons of one group count as one stop.
        QWidget* first = d.EncodingCombo;
        QWidget* at = first;
        QList<QWidget*> visited;
        do {
            visited.append(at);
            QWidget* next = at->nextInFocusChain();
            while (!focusable.contains(next))
                next = next->nextInFocusChain();
            if (next != first) {
                const bool below = next->y() > at->y() + 5;
                const bool right = std::abs(next->y() - at->y()) <= 5 && next->x() > at->x();
                QVERIFY2(below || right,
                         qPrintable(at->objectName() + QStringLiteral(" -> ") + next->objectName()));
            }
            at = next;
        } while (at != first && visited.size() <= focusable.size());
        QCOMPARE(visited.size(), focusable.size());
    }

    // The list's own export imported into an empty database and exported again: the same
    // cells, read back by an independent reader; the same articles under the same keys.
    void exportImportExport() {
        Fixture from;
        std::vector<data::ArticleTexts> articles;
        for (const QString& title :
             {QStringLiteral("記事1"), QStringLiteral("記事2"), QStringLiteral("𠮷と😀3")})
            articles.push_back(test::articleFor(title));
        articles[1].MEMO = (QStringLiteral("長いメモ\n") + QString(2500, QChar(u'メ'))).left(2500);
        articles[1].AITESAKI = QString(40, QChar(u'相'));
        articles[2].LMONTH = QStringLiteral("01");
        articles[2].LDAY = QStringLiteral("05");
        data::ArticleTexts undated = test::articleFor(QStringLiteral("日付なし"));
        undated.LYEAR = undated.LMONTH = undated.LDAY = QStringLiteral(""); // empty, not NULL
        articles.push_back(undated);
        data::ArticleTexts lookalikes = test::articleFor(QStringLiteral("0012"));
        lookalikes.GAIYOU = QStringLiteral("=1+1");
        lookalikes.TAIOUSAKI = QStringLiteral("TRUE");
        lookalikes.MEMO = QStringLiteral("  前後の空白\tタブ  ");
        articles.push_back(lookalikes);
        for (const data::ArticleTexts& a : articles)
            test::writeArticle(from.db.path(), a);
        from.window->OpenWithAllArticles();
        const QString first = exportList(*from.window);
        QVERIFY(QFile::exists(first));

        Fixture into;
        into.chosen = first;
        into.press();
        QCOMPARE(test::storedRows(into.db.path()), test::storedRows(from.db.path()));
        const QString second = exportList(*into.window);
        QVERIFY(second != first);
        const QJsonObject before = test::readWorkbook(first).value(QStringLiteral("cells")).toObject();
        const QJsonObject after = test::readWorkbook(second).value(QStringLiteral("cells")).toObject();
        QVERIFY(!before.isEmpty());
        QCOMPARE(after, before);
    }
};

QTEST_MAIN(TestImportWindow)
#include "test_import_window.moc"
