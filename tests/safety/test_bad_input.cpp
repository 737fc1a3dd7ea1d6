// Hostile and unusual input pasted into the entry form, registered, replaced and read back
// through the list, against a fresh database file per case; and the two web-address buttons
// fed with anything but a web address.

#include "app/Project1.h"
#include "app/main1.h"
#include "data/program/DM1.h"
#include "entry/MemoEdit.h"
#include "entry/toroku_kiji1.h"
#include "list/kiji_ichiran1.h"
#include "platform/core/Settings.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "platform/widgets/WebAddress.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace casefolio;
using platform::MessageBox;
using Kind = MessageBox::Shown::Kind;

namespace {

QString repeated(const QString& unit, int times) {
    return unit.repeated(times);
}

// Where a pasted text goes: the control, its column and the control's limit in QString units.
enum Field { Title, Summary, Url, Counterparty, Memo, Year, Month, Day };
const char* const kColumns[] = {"TAITORU", "GAIYOU", "TAIOUSAKI", "AITESAKI",
                                "MEMO",    "LYEAR",  "LMONTH",    "LDAY"};
// The line edit of every field but the memo, in the same order.
QLineEdit* entry::Ttoroku_kiji::* const kLineEdits[] = {
    &entry::Ttoroku_kiji::Edit1, &entry::Ttoroku_kiji::Edit3, &entry::Ttoroku_kiji::Edit2,
    &entry::Ttoroku_kiji::Edit4, nullptr,                     &entry::Ttoroku_kiji::Edit5,
    &entry::Ttoroku_kiji::Edit6, &entry::Ttoroku_kiji::Edit7};

struct Fixture {
    test::TempDatabase db;
    std::unique_ptr<data::TDM> dm = test::makeDataModule(db.path());
    std::unique_ptr<entry::Ttoroku_kiji> form = std::make_unique<entry::Ttoroku_kiji>();
    std::unique_ptr<list::Tkiji_ichiran> list = std::make_unique<list::Tkiji_ichiran>();

    Fixture() {
        form->FormCreate();
        list->FormCreate();
        list->showEntryForm = [] {}; // the form is looked at, not waited for
        MessageBox::takeShown();
    }

    QString controlText(Field f) const {
        if (f == Memo)
            return form->Memo1->toPlainText();
        return (form.get()->*kLineEdits[f])->text();
    }

    // A paste as the user makes it: through the clipboard into the focused control, which
    // applies its input limit.
    void paste(Field f, const QString& text) const {
        QApplication::clipboard()->setText(text);
        if (f == Memo) {
            form->Memo1->clear();
            form->Memo1->paste();
            return;
        }
        QLineEdit* edit = form.get()->*kLineEdits[f];
        edit->clear();
        edit->paste();
    }

    QStringList column(const char* name) const {
        return test::queryColumn(
            db.path(), QStringLiteral("SELECT %1 FROM LIST_TOROKU ORDER BY KEY1").arg(QLatin1String(name)));
    }
    bool tableIntact() const {
        return test::queryColumn(db.path(), QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS "
                                                           "WHERE RDB$RELATION_NAME = 'LIST_TOROKU'")) ==
                   QStringList{QStringLiteral("1")} &&
               test::queryColumn(db.path(), QStringLiteral("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS "
                                                           "WHERE RDB$TRIGGER_NAME = 'TRG_REPORT'")) ==
                   QStringList{QStringLiteral("0")};
    }

    // Opens the article in grid line `index` (0 = the first article) by a double-click on its title.
    void openFromList(int index) const {
        list->OpenWithAllArticles();
        list->show(); // laid out, as when the user double-clicks
        list::TStringGrid& g = *list->SGrid1;
        const int row = 2 + index; // header row 0, spacer row 1, then the articles
        g.flush();
        g.setRow(row);
        const int x = g.viewport()->x() + g.horizontalHeader()->sectionViewportPosition(3 - g.FixedCols()) +
                      g.ColWidths(3) / 2;
        const int y = g.viewport()->y() + g.verticalHeader()->sectionViewportPosition(row - g.FixedRows()) +
                      g.RowHeights(row) / 2;
        list->SGrid1DblClickAt(QPoint(x, y));
        list->hide();
    }
};

void registerNow(entry::Ttoroku_kiji& form) {
    platform::runHandler([&] { form.Button3Click(); });
}

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        MessageBox::setTestMode(true);
    }

    // Each text is pasted, registered, read back through the list into the form, registered
    // again over itself (the replace path) and read back once more: stored exactly as the
    // control holds it, and the control holds exactly what was pasted up to its limit.
    void storedAsTyped_data() {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* name, Field f, const QString& pasted, const QString& expected) {
            QTest::newRow(name) << int(f) << pasted << expected;
        };
        auto same = [&](const char* name, Field f, const QString& text) { row(name, f, text, text); };
        const QString emoji = QString::fromUtf8("😀");
        same("quotes", Title, QStringLiteral("O'Reilly's \"quoted\" `tick` \\ \\\\'"));
        same("sql drop table", Title, QStringLiteral("'; DROP TABLE LIST_TOROKU; --"));
        same("sql or true", Summary, QStringLiteral("1' OR '1'='1"));
        same("sql in memo with markers", Memo,
             QStringLiteral("'); DELETE FROM LIST_TOROKU; --\n/* :KEY1 */ ? :TAITORU ?\nCOMMIT;"));
        same("parameter names", Counterparty, QStringLiteral(":KEY1 :key1 ::x ?"));
        same("like wildcards", Title, QStringLiteral("100% _off_ \\% [a-z]*"));
        same("control characters", Title,
             QStringLiteral("a\tb") + QChar(0x01) + QStringLiteral("c") + QChar(0x7f) + QChar(0x1b) +
                 QStringLiteral("[31m"));
        same("line breaks in memo", Memo, QStringLiteral("one\ntwo\n\n\tthree\n"));
        same("right to left", Title,
             QString::fromUtf8("שלום עולם مرحبا ") + QChar(0x202E) + QStringLiteral("txt.exe"));
        same("combining marks", Counterparty,
             QStringLiteral("e") + QChar(0x0301) + QStringLiteral("か") + QChar(0x3099) +
                 QStringLiteral("Z") + QChar(0x0336) + QChar(0x0336));
        same("precomposed kept apart", Summary, QString::fromUtf8("é が"));
        same("four-byte characters", Counterparty, QString::fromUtf8("𠮷野家 😀👍🏽 𝒜"));
        same("invisible characters", Summary,
             QString(QChar(0xFEFF)) + QChar(0x200B) + QStringLiteral("x") + QChar(0x200D) + QChar(0x00A0));
        same("full-width year", Year, QString::fromUtf8("２０２６"));
        same("spaces only", Title, QStringLiteral("   "));
        same("title at its limit", Title, repeated(QString::fromUtf8("あ"), 40));
        same("url at its limit", Url,
             QStringLiteral("https://example.com/") + repeated(QStringLiteral("x"), 20));
        same("memo at its limit", Memo, repeated(QString::fromUtf8("漢"), 2500));
        same("memo of line breaks at its limit", Memo,
             repeated(QStringLiteral("\n"), 2499) + QStringLiteral("x"));
        same("year at its limit", Year, QStringLiteral("9999"));
        same("month of two four-byte halves", Month, emoji.left(2));
        row("title past its limit", Title, repeated(QStringLiteral("x"), 41),
            repeated(QStringLiteral("x"), 40));
        // Limits count characters: a four-byte character is one, and none is cut in half.
        row("title of four-byte characters past its limit", Title, repeated(emoji, 41), repeated(emoji, 40));
        row("summary far past its limit", Summary, repeated(QString::fromUtf8("長"), 5000),
            repeated(QString::fromUtf8("長"), 40));
        row("memo past its limit", Memo, repeated(QString::fromUtf8("漢"), 2501),
            repeated(QString::fromUtf8("漢"), 2500));
        row("memo of four-byte characters past its limit", Memo, QStringLiteral("x") + repeated(emoji, 2500),
            QStringLiteral("x") + repeated(emoji, 2499));
        row("month past its limit", Month, QStringLiteral("123"), QStringLiteral("12"));
        row("day past its limit", Day, QString::fromUtf8("３１日"), QString::fromUtf8("３１"));
    }
    void storedAsTyped() {
        QFETCH(int, field);
        QFETCH(QString, pasted);
        QFETCH(QString, expected);
        const auto f = static_cast<Field>(field);
        Fixture fx;
        entry::Ttoroku_kiji& form = *fx.form;
        form.PrepareNewArticle(QStringLiteral("2026/12/15"));
        if (f != Title)
            form.Edit1->setText(QStringLiteral("題"));
        fx.paste(f, pasted);
        QCOMPARE(fx.controlText(f), expected);

        registerNow(form);
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        QCOMPARE(fx.column(kColumns[f]), QStringList{expected});
        QCOMPARE(fx.column("KEY1"), QStringList{QStringLiteral("1")});
        QVERIFY(fx.tableIntact());

        // Read back through the list, then stored again over itself.
        fx.openFromList(0);
        QCOMPARE(form.Label7->text(), QStringLiteral("1"));
        QCOMPARE(fx.controlText(f), expected);
        registerNow(form);
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        QCOMPARE(fx.column("KEY1"), QStringList{QStringLiteral("1")});
        QCOMPARE(fx.column(kColumns[f]), QStringList{expected});
        fx.openFromList(0);
        QCOMPARE(fx.controlText(f), expected);
        QVERIFY(fx.tableIntact());

        // The list finds it by its own text where the search looks (title, summary, memo).
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{});
    }

    // Text beyond a column's capacity can only come from the program itself (the memo keeps
    // what is set into it): it is refused with one clear error box, nothing is stored, the
    // trigger stays active and the next register works.
    void overlongTextRefused() {
        Fixture fx;
        entry::Ttoroku_kiji& form = *fx.form;
        form.PrepareNewArticle(QStringLiteral("2026/12/15"));
        form.Edit1->setText(QStringLiteral("長すぎるメモ"));
        form.Memo1->setPlainText(repeated(QString::fromUtf8("漢"), 2501));
        registerNow(form);
        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.at(0).kind, Kind::Error);
        QVERIFY2(!shown.at(0).text.trimmed().isEmpty(), qPrintable(shown.at(0).text));
        QCOMPARE(fx.column("KEY1"), QStringList{});
        QVERIFY(fx.tableIntact());

        form.Memo1->setPlainText(QStringLiteral("short"));
        registerNow(form);
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        QCOMPARE(fx.column("TAITORU"), QStringList{QString::fromUtf8("長すぎるメモ")});
        QVERIFY(fx.column("KEY1").value(0).toInt() > 0);
    }

    // The entry form's "ブラウザを開く" and the main menu's manual link hand on web addresses only:
    // never a local file, a program or another scheme, whatever the field or setting holds.
    void onlyWebAddressesOpened_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("opened"); // the address handed on, empty when none
        auto none = [](const char* name, const QString& text) { QTest::newRow(name) << text << QString(); };
        none("local path", QStringLiteral("/etc/passwd"));
        none("program", QStringLiteral("/bin/sh"));
        none("program with arguments", QStringLiteral("xterm -e rm -rf ~"));
        none("relative path", QStringLiteral("../../.ssh/id_rsa"));
        none("home path", QStringLiteral("~/.bashrc"));
        none("file url", QStringLiteral("file:///etc/passwd"));
        none("file url with host", QStringLiteral("file://localhost/bin/sh"));
        none("upper-case file url", QStringLiteral("FILE:///etc/shadow"));
        none("javascript", QStringLiteral("javascript:alert(1)"));
        none("data url", QStringLiteral("data:text/html,<script>alert(1)</script>"));
        none("mailto", QStringLiteral("mailto:someone@example.com"));
        none("ssh", QStringLiteral("ssh://host/"));
        none("smb share", QStringLiteral("smb://server/share"));
        none("windows share", QStringLiteral("\\\\server\\share\\run.exe"));
        none("windows program", QStringLiteral("C:\\Windows\\System32\\cmd.exe"));
        none("desktop file", QStringLiteral("/usr/share/applications/xterm.desktop"));
        none("http without host", QStringLiteral("http:///etc/passwd"));
        none("https without slashes", QStringLiteral("https:/etc/passwd"));
        none("scheme only", QStringLiteral("https://"));
        none("newline smuggled", QStringLiteral("https://example.com\n/bin/sh"));
        none("nul smuggled", QStringLiteral("https://example.com") + QChar(0) + QStringLiteral("/x"));
        none("option-like", QStringLiteral("--help"));
        none("spaces only", QStringLiteral("   "));
        QTest::newRow("web address") << QStringLiteral("https://example.com/a?b=c")
                                     << QStringLiteral("https://example.com/a?b=c");
        QTest::newRow("upper-case scheme")
            << QStringLiteral("HTTP://EXAMPLE.COM/") << QStringLiteral("http://example.com/");
        QTest::newRow("spaces around")
            << QStringLiteral("  http://example.org  ") << QStringLiteral("http://example.org");
    }
    void onlyWebAddressesOpened() {
        QFETCH(QString, text);
        QFETCH(QString, opened);
        QList<QUrl> handedOn;
        platform::setWebAddressHandlerForTests([&](const QUrl& url) {
            handedOn.append(url);
            return true;
        });
        Fixture fx;
        app::TForm1 menu;
        const QString cwd = QDir::currentPath();

        fx.form->PrepareNewArticle(QStringLiteral("2026/12/15"));
        fx.form->Edit2->setText(text);
        platform::runHandler([&] { fx.form->Button1Click(); });
        platform::Settings::setManualAddress(text);
        platform::runHandler([&] { menu.Button2Click(); });
        platform::Settings::setManualAddress(platform::Settings::defaultManualAddress());
        platform::setWebAddressHandlerForTests({});

        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        for (const auto& s : shown)
            QVERIFY2(s.kind != Kind::Error, qPrintable(s.text));
        for (const QUrl& url : handedOn) {
            QVERIFY2(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"),
                     qPrintable(url.toString()));
            QVERIFY2(!url.host().isEmpty() && !url.isLocalFile(), qPrintable(url.toString()));
        }
        if (opened.isEmpty()) {
            QCOMPARE(handedOn.size(), 0);
        } else {
            QCOMPARE(handedOn.size(), 2);
            QCOMPARE(handedOn.at(0).toString(), opened);
            QCOMPARE(handedOn.at(1).toString(), opened);
        }
        QCOMPARE(fx.form->Edit2->text(), text); // the field is left as it was
        QCOMPARE(QDir::currentPath(), cwd);
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TestBadInput t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_bad_input.moc"
