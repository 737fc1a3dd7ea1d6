// Registering and deleting articles from the entry form, against a fresh database file per test.

#include "data/articles/Schema.h"
#include "data/program/DM1.h"
#include "entry/MemoEdit.h"
#include "entry/toroku_kiji1.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>

using namespace casefolio;
using entry::Ttoroku_kiji;
using platform::MessageBox;
using Kind = MessageBox::Shown::Kind;

namespace {

// The two ways a database's key trigger keeps a replaced article's key: the program's own
// trigger keeps it within the replace's transaction; another program's is switched off for the
// replace and on again.
void addKeyTriggerRows(const char* what, const std::function<void(QTestData&)>& values) {
    // The callback appends to the row this line returns, so switched must be the first column a
    // _data function adds. Under the name "done", for example, this gives the row "done, own key
    // trigger" holding false, then true and "1" from the callback.
    values(QTest::addRow("%s, own key trigger", what) << false);
    values(QTest::addRow("%s, switched key trigger", what) << true);
}

// A form on a fresh database; rows() as test::storedRows reads them: "KEY1#TAITORU|...|KANRYO".
struct Env {
    // Declaration order matters here: the database file is made first because makeDataModule needs
    // its path, and destruction runs backwards, so the form goes before the data module and the
    // data module before the database.
    test::TempDatabase db;
    std::unique_ptr<data::TDM> dm = test::makeDataModule(db.path());
    std::unique_ptr<Ttoroku_kiji> form = std::make_unique<Ttoroku_kiji>();

    // The database as a program of that schema version made it.
    explicit Env(int schemaVersion = data::currentSchemaVersion()) : db(schemaVersion) {
        // The form is built by hand, so its create handler has to be called by hand as well, once
        // the data module exists.
        form->FormCreate();
        // Taking the recorded messages also empties the record, so a test that compares the whole
        // list starts from nothing.
        MessageBox::takeShown();
    }
    // The current schema with another program's key trigger, or with the program's own.
    explicit Env(bool switchedKeyTrigger) : Env() {
        // The overload is picked by argument type alone: Env(1) is a database of schema version 1,
        // while Env(true) is the current schema with the other program's trigger. The trigger is
        // changed before a test calls countTriggerSwitches, so this setup isn't counted.
        if (switchedKeyTrigger)
            test::useAnotherProgramsKeyTrigger(db.path());
        MessageBox::takeShown();
    }
    // The helper is given the path and not the form's data module, so the rows are read apart from
    // whatever transaction the form holds.
    QStringList rows() const { return test::storedRows(db.path()); }
    QString triggerInactive() const { return test::keyTriggerInactive(db.path()); }
    // Stored through the trigger, as another program would: keys 1, 2, ...
    void seed(const QStringList& titles) const {
        // Each title is spread over the other texts, so a value that lands in the wrong column
        // shows up in a comparison. The pattern must stay the same as in seeded(), which builds
        // the expected row. The last value, 2, is the open state.
        for (const QString& t : titles)
            test::writeArticle(
                db.path(),
                test::articleOf({t, QStringLiteral("概要") + t, QStringLiteral("http://%1.example").arg(t),
                                 QStringLiteral("相手") + t, QStringLiteral("メモ") + t,
                                 QStringLiteral("2014"), QStringLiteral("1"), QStringLiteral("2"),
                                 QStringLiteral("2")}));
    }
    // Counts every ALTER TRIGGER statement the database is sent, committed or not.
    void countTriggerSwitches() const {
        // The sequence has to exist before the trigger that names it. A sequence keeps its value
        // when a transaction rolls back, which is why switches that were undone still count; a
        // counter in a table would lose them.
        test::execute(db.path(), QStringLiteral("CREATE SEQUENCE TEST_ALTER_COUNT"));
        test::execute(
            db.path(),
            QStringLiteral("CREATE TRIGGER TEST_COUNT_ALTERS BEFORE ALTER TRIGGER AS "
                           "DECLARE VARIABLE n BIGINT; BEGIN n = GEN_ID(TEST_ALTER_COUNT, 1); END"));
    }
    // A step of 0 reads the sequence without advancing it, and RDB$DATABASE has exactly one row.
    // If no value came back, the result would be an empty string, which doesn't match an expected
    // "0".
    QString triggerSwitches() const {
        return test::queryColumn(db.path(),
                                 QStringLiteral("SELECT GEN_ID(TEST_ALTER_COUNT, 0) FROM RDB$DATABASE"))
            .value(0);
    }
    // What the list's double-click does before it shows the form: it has bound the transaction
    // to the connection and disconnected.
    void openForEdit(const QString& key) {
        // Reproduces the connection state described above, so that showing the article and a later
        // register start from it.
        dm->IBTransaction1->setDefaultDatabase(dm->IBDatabase1.get());
        QString stored;
        for (const QString& row : rows())
            if (row.section(QLatin1Char('#'), 0, 0) == key)
                stored = row.section(QLatin1Char('#'), 1);
        // The key is compared as the whole part before the first '#', so key 1 doesn't match row
        // 10. A '|' within a stored text would split into extra fields, so test texts must not
        // contain one.
        const QStringList fields = stored.split(QLatin1Char('|'));
        // An unknown key leaves stored empty, which splits into one field and not nine. The macro
        // then returns from this function before the indexes below run past the end of the list.
        QCOMPARE(fields.size(), 9);
        form->ShowArticleForEdit({key, fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                                  fields[6], fields[7], fields[8]});
    }
    // Both conditions are needed: the connection has to be closed and no transaction may be left
    // open after a handler ends.
    bool idle() const { return !dm->IBDatabase1->Connected() && !dm->IBTransaction1->InTransaction(); }
};

// The values follow the column order of a stored row, not the numbers of the edits: v[1] goes to
// Edit3 and v[2] to Edit2. The list needs at least eight entries. The ninth column comes from
// CheckBox1, which the tests set themselves.
void fill(Ttoroku_kiji& f, const QStringList& v) {
    // title, summary, URL, counterparty, memo, year, month, day
    f.Edit1->setText(v[0]);
    f.Edit3->setText(v[1]);
    f.Edit2->setText(v[2]);
    f.Edit4->setText(v[3]);
    f.Memo1->setPlainText(v[4]);
    f.Edit5->setText(v[5]);
    f.Edit6->setText(v[6]);
    f.Edit7->setText(v[7]);
}

// Splits a compact literal, so "1,3" becomes the two strings 1 and 3, the form in which
// queryColumn returns keys.
QStringList keys(const char* list) {
    return QString::fromLatin1(list).split(QLatin1Char(','));
}

QString seeded(int key, const QString& t) {
    return QStringLiteral("%1#%2|概要%2|http://%2.example|相手%2|メモ%2|2014|1|2|2").arg(key).arg(t);
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot of the same name ending in
// _data. A test builds its own Env, so no database carries over from one run to the next. The
// recorded messages and the prepared answer belong to MessageBox and are shared, so each test must
// take or reset what it causes.
class TestRegisterDelete : public QObject {
    Q_OBJECT
  private slots:
    // In test mode the boxes are recorded and answered without a user, so a click on a button
    // returns and the test can go on to read what was shown.
    void initTestCase() { MessageBox::setTestMode(true); }

    void newArticle_data() {
        QTest::addColumn<bool>("switched");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("kanryo");
        // With the two rows from each call there are four in all. A ticked box is expected to be
        // stored as "1" and an unticked one as "2".
        addKeyTriggerRows("done", [](QTestData& row) { row << true << "1"; });
        addKeyTriggerRows("open", [](QTestData& row) { row << false << "2"; });
    }
    void newArticle() {
        QFETCH(bool, switched);
        QFETCH(bool, done);
        QFETCH(QString, kanryo);
        Env e(switched);
        e.seed({QStringLiteral("a"), QStringLiteral("b")});
        // Removing the highest key separates two ways of numbering: one above the highest
        // remaining key would be 2, while the trigger's sequence has moved on and gives 3.
        test::execute(e.db.path(), QStringLiteral("DELETE FROM LIST_TOROKU WHERE KEY1 = 2"));
        e.countTriggerSwitches();
        Ttoroku_kiji& f = *e.form;
        f.PrepareNewArticle(QStringLiteral("2015/03/07"));
        // Replaces the date PrepareNewArticle filled in. The month and day are given without a
        // leading zero, so the expected row also shows that they are stored as typed and not
        // reformatted.
        fill(f, {QStringLiteral("新しい記事"), QStringLiteral("概要"), QStringLiteral("https://example.com"),
                 QStringLiteral("先方"), QStringLiteral("メモ"), QStringLiteral("2015"), QStringLiteral("3"),
                 QStringLiteral("7")});
        f.CheckBox1->setChecked(done);
        f.Button3->click();

        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        // The trigger's next key (3: key 2 was used and deleted), never the 0 passed.
        QCOMPARE(e.rows(),
                 (QStringList{seeded(1, QStringLiteral("a")),
                              QStringLiteral("3#新しい記事|概要|https://example.com|先方|メモ|2015|3|7|") +
                                  kanryo}));
        // The statement without a clause before the insert, where the trigger is switched.
        QCOMPARE(e.triggerSwitches(), !switched ? QStringLiteral("0") : QStringLiteral("1"));
        // "0" means the trigger is active, so the next insert, from this program or another, gets
        // its key.
        QCOMPARE(e.triggerInactive(), QStringLiteral("0"));
        QVERIFY(e.idle());
        // Ready for the next article: what differs from one to the next is emptied.
        QCOMPARE(f.Edit1->text() + f.Edit2->text() + f.Edit3->text() + f.Memo1->toPlainText(), QString());
        // Label7 carries the key of the article being edited, and "---" stands for no article. The
        // handlers of Button3 and Button4 depend on it, so it has to be back at "---" before the
        // next article is typed.
        QCOMPARE(f.Label7->text(), QStringLiteral("---"));
        QCOMPARE(f.Edit4->text(), QStringLiteral("先方"));
        // The three date edits joined together: "2015", "3" and "7" are kept, as are the
        // counterparty and the check box.
        QCOMPARE(f.Edit5->text() + f.Edit6->text() + f.Edit7->text(), QStringLiteral("201537"));
        QCOMPARE(f.CheckBox1->isChecked(), done);
        QVERIFY(!f.Button4->isEnabled());
    }

    void emptyTitleWritesNothing_data() {
        QTest::addColumn<bool>("editMode");
        QTest::newRow("new") << false;
        QTest::newRow("edit") << true;
    }
    void emptyTitleWritesNothing() {
        QFETCH(bool, editMode);
        Env e;
        e.seed({QStringLiteral("a")});
        e.countTriggerSwitches();
        Ttoroku_kiji& f = *e.form;
        // A form that was never shown is not visible, so without this the later isVisible check
        // would fail whatever the handler did.
        f.show();
        if (editMode)
            e.openForEdit(QStringLiteral("1"));
        else
            f.PrepareNewArticle(QStringLiteral("2015/03/07"));
        f.Edit1->clear();
        f.Edit3->setText(QStringLiteral("x"));
        f.Edit2->setText(QStringLiteral("https://example.com/u"));
        // 2499 characters and a line break make 2500, the longest memo that fits. With the break
        // at the very end, trimming the text would show as a difference.
        const QString memo = QString(2499, QChar(0x8A18)) + QStringLiteral("\n");
        f.Memo1->setPlainText(memo);
        const QString marker = f.Label7->text();
        QCOMPARE(marker, editMode ? QStringLiteral("1") : QStringLiteral("---"));
        f.Button3->click();
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("記事案件、タイトルが空白です。")});
        QCOMPARE(e.rows(), QStringList{seeded(1, QStringLiteral("a"))});
        QCOMPARE(e.triggerSwitches(), QStringLiteral("0"));
        QVERIFY(e.idle());
        QVERIFY(f.isVisible());
        // Every control as the user left it: only the title is missing.
        QCOMPARE(f.Edit1->text(), QString());
        QCOMPARE(f.Edit3->text(), QStringLiteral("x"));
        QCOMPARE(f.Edit2->text(), QStringLiteral("https://example.com/u"));
        QCOMPARE(f.Memo1->toPlainText(), memo);
        QCOMPARE(f.Label7->text(), marker);
        // Deleting is possible just where a stored article is loaded, so the button's state must
        // still match the mode after the refused register.
        QCOMPARE(f.Button4->isEnabled(), editMode);
        QCOMPARE(f.Edit4->text(), editMode ? QStringLiteral("相手a") : QString());
        // With the title given, the same form registers what was kept.
        f.Edit1->setText(QStringLiteral("b"));
        f.Button3->click();
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        // Holds the five texts from title to memo. The comparison below is a startsWith because
        // the date and state that follow differ between the two modes.
        const QString kept = QStringLiteral("b|x|https://example.com/u|%1|%2|")
                                 .arg(editMode ? QStringLiteral("相手a") : QString(), memo);
        const QStringList rows = e.rows();
        // A replace in edit mode leaves the one row with key 1, and a new article adds a second
        // with key 2. In both cases the registered article is the last row.
        QCOMPARE(rows.size(), editMode ? 1 : 2);
        QCOMPARE(rows.last().section(QLatin1Char('#'), 0, 0),
                 editMode ? QStringLiteral("1") : QStringLiteral("2"));
        // The memo alone is 2500 characters, so a failure prints just the first 80 of the row.
        QVERIFY2(rows.last().section(QLatin1Char('#'), 1).startsWith(kept), qPrintable(rows.last().left(80)));
        QCOMPARE(f.Edit1->text(), QString());
        QCOMPARE(f.Label7->text(), QStringLiteral("---"));
    }

    // A stored text longer than what the user may type (another tool wrote it into a widened
    // column) is shown whole; typing adds nothing to it, and registering again stores it whole.
    void loadedTextsPastTheTypingLimitStayWhole_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("widenTo"); // 0: the column as created
        // One character to the database but two UTF-16 units in a QString. The 41 emoji of the
        // title therefore fit VARCHAR(41) while text.size() is 82, so these rows show whether the
        // two ways of counting are kept apart.
        const QString emoji = QStringLiteral("😀");
        QTest::newRow("title of 41 emoji") << "TAITORU"
                                           << "Edit1" << emoji.repeated(41) << 41;
        QTest::newRow("summary of 60 kanji") << "GAIYOU"
                                             << "Edit3" << QString(60, QChar(0x6982)) << 60;
        QTest::newRow("URL of 55 characters")
            << "TAIOUSAKI"
            << "Edit2" << QStringLiteral("https://example.com/") + QString(35, QLatin1Char('p')) << 60;
        QTest::newRow("counterparty of 45 emoji") << "AITESAKI"
                                                  << "Edit4" << emoji.repeated(45) << 45;
        QTest::newRow("year of 5 emoji") << "LYEAR"
                                         << "Edit5" << emoji.repeated(5) << 5;
        QTest::newRow("month of 3 emoji") << "LMONTH"
                                          << "Edit6" << emoji.repeated(3) << 3;
        QTest::newRow("day of 3 digits") << "LDAY"
                                         << "Edit7" << QStringLiteral("031") << 3;
    }
    void loadedTextsPastTheTypingLimitStayWhole() {
        QFETCH(QString, column);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(int, widenTo);
        Env e;
        e.seed({QStringLiteral("a")});
        // Widening has to come before the update below, which would otherwise be refused as too
        // long for the column.
        if (widenTo > 0)
            test::execute(e.db.path(), QStringLiteral("ALTER TABLE LIST_TOROKU ALTER %1 TYPE VARCHAR(%2) "
                                                      "CHARACTER SET UTF8")
                                           .arg(column)
                                           .arg(widenTo));
        // The text goes straight into a quoted SQL literal, so a row's text must not contain an
        // apostrophe.
        test::execute(e.db.path(),
                      QStringLiteral("UPDATE LIST_TOROKU SET %1 = '%2' WHERE KEY1 = 1").arg(column, text));
        const QString stored = e.rows().value(0);
        // Makes sure the long text really is in the database; without this the later comparison
        // with stored could pass on a row that never held it.
        QVERIFY(stored.contains(text));
        Ttoroku_kiji& f = *e.form;
        f.show();
        e.openForEdit(QStringLiteral("1"));
        // The field column holds the object name of the edit, so a renamed control makes this
        // null, and the check below stops the test before it is used.
        auto* edit = f.findChild<QLineEdit*>(field);
        QVERIFY(edit);
        QCOMPARE(edit->text(), text);
        // Typing and pasting at the end add nothing; what the user deletes stays deleted.
        edit->setFocus();
        // Passing false moves the cursor without selecting. Typing over a selection would replace
        // text, which is a different case from adding at the end.
        edit->end(false);
        QTest::keyClicks(edit, QStringLiteral("xyz"));
        // Capitals tell a pasted text from the typed one if either gets in.
        QApplication::clipboard()->setText(QStringLiteral("XYZ"));
        edit->paste();
        QCOMPARE(edit->text(), text);
        f.Button3->click();
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        QCOMPARE(e.rows(), QStringList{stored});
        // Registering has put the form back into new mode, so the article must be loaded again
        // before the deletion is tried.
        e.openForEdit(QStringLiteral("1"));
        edit->end(false);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, QStringLiteral("xyz"));
        // Backspace removes a whole character: two units where the text ends in an emoji,
        // otherwise one. "031" becomes "03", for example, and the typing after it still adds
        // nothing because what is left already fills the field.
        QCOMPARE(edit->text(), text.chopped(text.back().isLowSurrogate() ? 2 : 1));
    }

    void oneSpaceIsATitleAndASecondPressFindsItEmpty() {
        Env e;
        Ttoroku_kiji& f = *e.form;
        f.PrepareNewArticle(QStringLiteral("2015/03/07"));
        f.Edit1->setText(QStringLiteral(" "));
        f.Button3->click();
        // The first press stored the article and emptied the title, so this one meets the
        // empty-title check and no second row appears. The space itself counts as a title because
        // it isn't trimmed.
        f.Button3->click();
        QCOMPARE(MessageBox::takeShownTexts(),
                 (QStringList{QStringLiteral("登録しました。"),
                              QStringLiteral("記事案件、タイトルが空白です。")}));
        // The date parts come from PrepareNewArticle with their leading zeros, "03" and "07", as
        // nothing was typed over them.
        QCOMPARE(e.rows(), QStringList{QStringLiteral("1# |||||2015|03|07|2")});
        QVERIFY(e.idle());
    }

    void textsAreStoredExactly_data() {
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("empty fields are empty texts")
            << QStringList{QStringLiteral("t"), {}, {}, {}, {}, {}, {}, {}};
        QString memo;
        for (int i = 0; i < 500; ++i)
            memo += i % 50 == 49 ? QStringLiteral("\n") : QStringLiteral("記");
        // Together with the 500 characters from the loop this makes 2500: 1000 spaces, four units
        // for the two characters outside the BMP, and 996 kana. The loop ends on a line break, so
        // the long run of spaces starts a line, where trimming or collapsing would be noticed.
        memo += QString(1000, QLatin1Char(' ')) + QStringLiteral("😀𠮷") + QString(996, QChar(0x3042));
        QTest::newRow("full fields, Japanese and characters outside the BMP")
            << QStringList{QString(40, QChar(0x984C)),
                           QString(20, QChar(0xD83D)).replace(QChar(0xD83D), QStringLiteral("😀")),
                           QStringLiteral("https://example.com/") + QString(20, QLatin1Char('a')),
                           QStringLiteral(" 𠮷野家　さん "),
                           memo,
                           QStringLiteral("二〇一五"),
                           QStringLiteral("１２"),
                           QStringLiteral("3日")};
    }
    void textsAreStoredExactly() {
        QFETCH(QStringList, fields);
        // Checks the test data itself: the full memo has to be exactly at the limit, counted in
        // UTF-16 units, or the row would no longer test the boundary.
        QCOMPARE(fields[4].size(), fields[4].isEmpty() ? 0 : 2500);
        Env e;
        Ttoroku_kiji& f = *e.form;
        f.PrepareNewArticle(QStringLiteral("2015/03/07"));
        fill(f, fields);
        f.Button3->click();
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        // The check box is left unticked, hence the final 2. For the row of empty fields this
        // gives "1#t||||||||2", with the date empty too because fill() overwrote the prepared one.
        const QString expected = QStringLiteral("1#") + fields.join(QLatin1Char('|')) + QStringLiteral("|2");
        QCOMPARE(e.rows(), QStringList{expected});
        // Through the edit mode and a replace, nothing changes either.
        e.openForEdit(QStringLiteral("1"));
        f.Button3->click();
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        QCOMPARE(e.rows(), QStringList{expected});
    }

    void replaceKeepsTheKeyAndWritesEveryColumn_data() {
        QTest::addColumn<bool>("switched");
        // The callback adds nothing because switched is the test's sole column.
        addKeyTriggerRows("replace", [](QTestData&) {});
    }
    void replaceKeepsTheKeyAndWritesEveryColumn() {
        QFETCH(bool, switched);
        Env e(switched);
        e.seed({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        e.countTriggerSwitches();
        Ttoroku_kiji& f = *e.form;
        f.show();
        e.openForEdit(QStringLiteral("2"));
        QVERIFY(!f.CheckBox1->isChecked());
        // Each value differs from what seed() stored for article 2, and the box ticked below
        // changes the state from 2 to 1, so a column the replace left out would keep its old value
        // and fail the comparison.
        fill(f, {QStringLiteral("変更後"), QStringLiteral("概要2"), QStringLiteral("http://new"),
                 QStringLiteral("新相手"), QStringLiteral("新メモ\n二行目"), QStringLiteral("2016"),
                 QStringLiteral("12"), QStringLiteral("1")});
        f.CheckBox1->setChecked(true);
        f.Button3->click();
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        // Same key, so the same place in key order; every column from the form.
        QCOMPARE(e.rows(),
                 (QStringList{seeded(1, QStringLiteral("a")),
                              QStringLiteral("2#変更後|概要2|http://new|新相手|新メモ\n二行目|2016|12|1|1"),
                              seeded(3, QStringLiteral("c"))}));
        // Off and on where the trigger is switched; never where it keeps the key itself.
        QCOMPARE(e.triggerSwitches(), !switched ? QStringLiteral("0") : QStringLiteral("2"));
        QCOMPARE(e.triggerInactive(), QStringLiteral("0"));
        QVERIFY(e.idle());
        QVERIFY(f.isVisible());
        QCOMPARE(f.Label7->text(), QStringLiteral("---"));
        QVERIFY(f.CheckBox1->isChecked());
        // New mode: nothing to delete, so 削除 is off and pressing it neither closes the form
        // nor deletes the article just stored.
        QVERIFY(!f.Button4->isEnabled());
        // Sent as a real mouse event, which a disabled button ignores.
        QTest::mouseClick(f.Button4, Qt::LeftButton);
        QVERIFY(f.isVisible());
        QVERIFY(MessageBox::takeShown().isEmpty());
        QCOMPARE(e.rows().size(), 3);
        // The trigger gives keys again: the next new article gets the next one.
        f.Edit1->setText(QStringLiteral("次"));
        f.Button3->click();
        // Key 4 follows directly on the three seeded keys, so the replace used up no key of its
        // own.
        QCOMPARE(e.rows().value(3).section(QLatin1Char('|'), 0, 0), QStringLiteral("4#次"));
    }

    // Deleted by another program after the form loaded it: 登録 writes nothing and asks, and the
    // question's default (back to the form) keeps the article deleted and the form as typed.
    // Another program's delete names the user it logged in with.
    void replaceOfARowDeletedMeanwhileAsksAndWritesNothing() {
        Env e;
        e.seed({QStringLiteral("a"), QStringLiteral("b")});
        // Loading must come before the delete below: the form has to hold an article that was
        // still there when it was read.
        e.openForEdit(QStringLiteral("1"));
        e.form->Edit1->setText(QStringLiteral("変更"));
        test::execute(e.db.path(), QStringLiteral("DELETE FROM LIST_TOROKU WHERE KEY1 = 1"));
        e.form->Button3->click();
        const auto shown = MessageBox::takeShown();
        // Stops the test before shown[0] is read if nothing was recorded.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, Kind::Choice);
        // The comparison ends at the opening bracket. What stands between it and the words checked
        // next is left open, as it isn't fixed from run to run.
        QVERIFY2(shown[0].text.startsWith(QStringLiteral("記事 1 は、読み込んだ後でSYSDBA さん（")),
                 qPrintable(shown[0].text));
        QVERIFY2(shown[0].text.contains(QStringLiteral("が削除しました。")), qPrintable(shown[0].text));
        QCOMPARE(shown[0].choices,
                 (QStringList{QStringLiteral("フォームに戻る"), QStringLiteral("新しい記事として登録")}));
        QCOMPARE(e.rows(), QStringList{seeded(2, QStringLiteral("b"))});
        QCOMPARE(e.triggerInactive(), QStringLiteral("0"));
        QVERIFY(e.idle());
        // Still the old key and not "---", so the form remains in edit mode for article 1 although
        // its row is gone.
        QCOMPARE(e.form->Label7->text(), QStringLiteral("1"));
        QCOMPARE(e.form->Edit1->text(), QStringLiteral("変更"));
    }

    void newArticleSwitchesALeftOffTriggerOnFirst() {
        Env e;
        e.seed({QStringLiteral("a")});
        // Has to follow the seeding, which relies on the trigger for its keys.
        test::execute(e.db.path(), QStringLiteral("ALTER TRIGGER TRG_REPORT INACTIVE"));
        Ttoroku_kiji& f = *e.form;
        f.PrepareNewArticle(QStringLiteral("2015/03/07"));
        f.Edit1->setText(QStringLiteral("新"));
        f.Button3->click();
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        QCOMPARE(e.rows(),
                 (QStringList{seeded(1, QStringLiteral("a")), QStringLiteral("2#新|||||2015|03|07|2")}));
        QCOMPARE(e.triggerInactive(), QStringLiteral("0"));
        QVERIFY(e.idle());
    }

    // A local database made before the register lock existed has no REGISTER_LOCK: the first
    // register brings the file's schema up to date, and both paths work.
    void registersAddAMissingRegisterLockTable_data() {
        QTest::addColumn<bool>("replace");
        QTest::newRow("new article") << false;
        QTest::newRow("replace") << true;
    }
    void registersAddAMissingRegisterLockTable() {
        QFETCH(bool, replace);
        // An int argument, so this is a database of schema version 1 and not the switched-trigger
        // variant.
        Env e(1);
        e.seed({QStringLiteral("a")});
        Ttoroku_kiji& f = *e.form;
        if (replace) {
            e.openForEdit(QStringLiteral("1"));
            f.Edit1->setText(QStringLiteral("変更"));
        } else {
            f.PrepareNewArticle(QStringLiteral("2015/03/07"));
            f.Edit1->setText(QStringLiteral("新"));
        }
        f.Button3->click();
        QCOMPARE(MessageBox::takeShownTexts(), QStringList{QStringLiteral("登録しました。")});
        // The table must hold its single row with ID 1 and not merely exist.
        QCOMPARE(test::queryColumn(e.db.path(), QStringLiteral("SELECT ID FROM REGISTER_LOCK")),
                 QStringList{QStringLiteral("1")});
        QCOMPARE(data::databaseSchemaVersion(test::connectionTo(e.db.path())), data::currentSchemaVersion());
        QCOMPARE(e.rows().size(), replace ? 1 : 2);
        QVERIFY(e.rows().at(0).startsWith(replace ? QStringLiteral("1#変更|") : QStringLiteral("1#a|")));
        QCOMPARE(e.triggerInactive(), QStringLiteral("0"));
        QVERIFY(e.idle());
    }

    // Faults injected into a replace of article 2: whatever fails, both stored articles stay as
    // they were and the key trigger is on afterwards.
    void failedReplaceLosesNothing_data() {
        QTest::addColumn<bool>("switched");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        // The number of ALTER TRIGGER statements expected, or -1 where the count isn't checked.
        QTest::addColumn<int>("switches");
        // The marker is turned into a number before anything is switched, so the count is 0 even
        // in the database where a replace switches the trigger.
        addKeyTriggerRows("empty marker", [](QTestData& row) {
            row << "marker"
                << "'' is not a valid integer value." << 0;
        });
        addKeyTriggerRows("text too long for its column", [](QTestData& row) {
            row << "memo"
                << "string right truncation" << -1;
        });
        addKeyTriggerRows("row refused by the database", [](QTestData& row) {
            row << "check"
                << "TEST_NO_REFUSED" << -1;
        });
        addKeyTriggerRows("commit refused", [](QTestData& row) {
            row << "commit"
                << "refused for the test" << -1;
        });
        // Only a switched trigger is ever off.
        QTest::newRow("reconnect after the switch-off refused") << true << "connect"
                                                                << "refused for the test" << -1;
    }
    void failedReplaceLosesNothing() {
        QFETCH(bool, switched);
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(int, switches);
        Env e(switched);
        e.seed({QStringLiteral("a"), QStringLiteral("b")});
        const QStringList before = e.rows();
        e.countTriggerSwitches();
        // Created before the triggers below, as their bodies name it.
        test::execute(e.db.path(), QStringLiteral("CREATE EXCEPTION TEST_REFUSED 'refused for the test'"));
        QString title = QStringLiteral("変更");
        if (fault == QLatin1String("check")) {
            // The seeded titles satisfy the constraint, so it can be added to the filled table;
            // the title typed later is what breaks it.
            test::execute(e.db.path(),
                          QStringLiteral("ALTER TABLE LIST_TOROKU ADD CONSTRAINT TEST_NO_REFUSED "
                                         "CHECK (TAITORU <> '拒否')"));
            title = QStringLiteral("拒否");
        } else if (fault == QLatin1String("commit")) {
            // Fires at each commit but raises the exception just when the marked title is in the
            // table. Commits made by the test's own setup pass, and the replace gets as far as
            // writing its row before it is refused.
            test::execute(e.db.path(),
                          QStringLiteral("CREATE TRIGGER TEST_REFUSE_COMMIT ON TRANSACTION COMMIT AS BEGIN "
                                         "IF (EXISTS(SELECT 1 FROM LIST_TOROKU WHERE TAITORU = 'no commit')) "
                                         "THEN EXCEPTION TEST_REFUSED; END"));
            title = QStringLiteral("no commit");
        } else if (fault == QLatin1String("connect")) {
            // Refuses the first connection made while the key trigger is off.
            test::execute(e.db.path(), QStringLiteral("CREATE SEQUENCE TEST_CONNECTS"));
            // The counter is advanced just while the key trigger is off, because the outer IF
            // guards it. A sequence isn't rolled back by the exception, so the first such
            // connection gets 1 and is refused, while later ones get 2 and up and can connect to
            // switch the trigger on again.
            test::execute(
                e.db.path(),
                QStringLiteral("CREATE TRIGGER TEST_REFUSE_CONNECT ON CONNECT AS BEGIN "
                               "IF (EXISTS(SELECT 1 FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'TRG_REPORT' "
                               "AND RDB$TRIGGER_INACTIVE = 1)) THEN "
                               "IF (GEN_ID(TEST_CONNECTS, 1) = 1) THEN EXCEPTION TEST_REFUSED; END"));
        }
        Ttoroku_kiji& f = *e.form;
        f.show();
        e.openForEdit(QStringLiteral("2"));
        f.Edit1->setText(title);
        // Done after the article was loaded, since loading writes the key into this label.
        if (fault == QLatin1String("marker"))
            f.Label7->setText(QString());
        // setPlainText gets past the limit that applies to typing, so the column itself has to
        // refuse the 2501 characters.
        if (fault == QLatin1String("memo"))
            f.Memo1->setPlainText(QString(2501, QLatin1Char('m'))); // past the typing limit
        f.Button3->click();

        const auto shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, Kind::Error);
        QVERIFY2(shown[0].text.contains(message), qPrintable(shown[0].text));
        // Compares whole rows, so neither a lost article nor a half-written one would pass.
        QCOMPARE(e.rows(), before);
        QCOMPARE(e.triggerInactive(), QStringLiteral("0"));
        if (switches >= 0)
            QCOMPARE(e.triggerSwitches(), QString::number(switches));
        QVERIFY(e.idle());
        // The handler ended at the error: the form keeps what the user typed.
        QVERIFY(f.isVisible());
        QCOMPARE(f.Edit1->text(), title);
        QCOMPARE(f.Label7->text(), fault == QLatin1String("marker") ? QString() : QStringLiteral("2"));
    }

    void deleteArticle_data() {
        QTest::addColumn<QString>("marker");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("remaining");
        QTest::addColumn<bool>("closes");
        const QString question = QStringLiteral("削除しますか？");
        QTest::newRow("no") << "2" << false << QStringList{question} << keys("1,2,3") << true;
        QTest::newRow("yes") << "2" << true << QStringList{question, QStringLiteral("削除しました。")}
                             << keys("1,3") << true;
        // The Yes prepared by the test goes unused in this row: with "---" no question is asked
        // and the form simply closes.
        QTest::newRow("new mode") << "---" << true << QStringList{} << keys("1,2,3") << true;
        // The question comes before the key is read, so the user is asked first, then sees the
        // error, and the form stays open with nothing deleted.
        QTest::newRow("empty marker, yes")
            << "" << true << QStringList{question, QStringLiteral("'' is not a valid integer value.")}
            << keys("1,2,3") << false;
    }
    void deleteArticle() {
        QFETCH(QString, marker);
        QFETCH(bool, yes);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, remaining);
        QFETCH(bool, closes);
        Env e;
        e.seed({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        Ttoroku_kiji& f = *e.form;
        f.show();
        e.openForEdit(QStringLiteral("2"));
        // Set after loading, so the delete button is still enabled from edit mode. That lets the
        // "---" row reach the handler, which a form really in new mode would prevent by disabling
        // the button.
        f.Label7->setText(marker);
        // The answer has to be waiting before the click, because the handler asks and finishes
        // within that call.
        MessageBox::setNextAnswer(yes ? MessageBox::Answer::Yes : MessageBox::Answer::No);
        f.Button4->click();
        QCOMPARE(MessageBox::takeShownTexts(), shown);
        // Seen from another connection: a deletion is committed by the time it is reported.
        QCOMPARE(test::queryColumn(e.db.path(), QStringLiteral("SELECT KEY1 FROM LIST_TOROKU ORDER BY KEY1")),
                 remaining);
        QVERIFY(e.idle());
        QCOMPARE(f.isVisible(), !closes);
        // Needed because MessageBox outlives the test: a Yes left over from the "new mode" row
        // would otherwise answer a question in a later one.
        MessageBox::setTestMode(true); // drops an answer left unused
    }
};

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// meta-object code for a Q_OBJECT class declared in a .cpp file.
QTEST_MAIN(TestRegisterDelete)
#include "test_register_delete.moc"
