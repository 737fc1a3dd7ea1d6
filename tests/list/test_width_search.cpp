// The list's search finds what the user typed whatever its letter case, width (full-width
// "ＡＢＣ", half-width "ｶﾀｶﾅ") or kana (hiragana, katakana), in the title, the summary and the
// memo, on rows written by other tools; it finds at least what LIKE finds, keeps "%" and "_" as
// wildcards and the NULL rule, and a search text of any length gives no error box.

#include "data/articles/ArticleStore.h"
#include "data/articles/Schema.h"
#include "data/articles/SearchPattern.h"
#include "data/program/DM1.h"
#include "entry/toroku_kiji1.h"
#include "list/kiji_ichiran1.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTest>
#include <memory>

using namespace casefolio;

namespace {

// NULL for a null text.
QString sqlValue(const QString& text) {
    return text.isNull() ? QStringLiteral("NULL") : test::sqlLiteral(text);
}

const QString kLong = QString(2500, QChar(u'長'));

// An open article (done flag 2) of these texts, as another program writes it: a null text is
// NULL, as are the columns not given.
data::ArticleTexts openArticle(const QString& title, const QString& summary = QString(),
                               const QString& memo = QString()) {
    data::ArticleTexts a;
    a.TAITORU = title;
    a.GAIYOU = summary;
    a.MEMO = memo;
    a.KANRYO = QStringLiteral("2");
    return a;
}

// Written apart from the program, as another tool would: keys 1, 2, 3, ... in this order.
const struct {
    QString title, summary, memo;
} kArticles[] = {
    {QStringLiteral("ＡＢＣ商事の件"), QStringLiteral("ｶﾀｶﾅ概要"), QStringLiteral("ひらがなメモ")},
    {QStringLiteral("abc商事"), QStringLiteral("カタカナ"), QStringLiteral("ヒラガナめも")},
    {QStringLiteral("ｶﾞｲﾄﾞ作成"), QStringLiteral("がいど"), QStringLiteral("ガイド")},
    {QStringLiteral("50％オフ"), QStringLiteral("100%"), QStringLiteral("a_b")},
    {QStringLiteral("Ｔｏｋｙｏ　Ｔｏｗｅｒ"), QString(), QStringLiteral("tokyo tower")},
    {QString(), QStringLiteral("ＡＢＣ"), QString()},
    {QStringLiteral("価格[税込](円)|^-+*?{}\\"), QStringLiteral("C:\\path"), QStringLiteral("ｱｲｳ＼漢字ｶﾅ")},
    {QString(40, QChar(u'長')), QStringLiteral(""), kLong},
};

struct Fixture {
    test::TempDatabase db;
    std::unique_ptr<data::TDM> dm = test::makeDataModule(db.path());
    std::unique_ptr<entry::Ttoroku_kiji> entryForm = std::make_unique<entry::Ttoroku_kiji>();
    std::unique_ptr<list::Tkiji_ichiran> window = std::make_unique<list::Tkiji_ichiran>();
    Fixture() {
        entryForm->FormCreate();
        window->FormCreate();
        window->showEntryForm = [] {};
        for (const auto& a : kArticles)
            test::writeArticle(db.path(), openArticle(a.title, a.summary, a.memo));
    }
    QStringList keys() const {
        QStringList k;
        for (int r = 2; r < window->SGrid1->RowCount() && !window->SGrid1->Cells(0, r).isEmpty(); ++r)
            k.append(window->SGrid1->Cells(0, r));
        return k;
    }
};

const char* const kColumns[] = {"TAITORU", "GAIYOU", "MEMO"};

// The keys that the store's statement for the search finds, on the search copies or on the
// articles themselves, run apart from the program.
QStringList keysFound(const QString& databaseName, data::SearchField field, const QString& text,
                      bool copies) {
    const data::ArticleStore::Statement statement =
        data::ArticleStore::searchStatement({field, text, false, false}, copies);
    return test::queryColumnAs(test::connectionTo(databaseName), statement.lines.join(QLatin1Char('\n')),
                               statement.texts);
}

// Every character the search may treat as a variant of another (and a half-width kana with
// each mark), each once, and characters that are no one's variant.
QStringList foldedUnits() {
    QStringList units = data::variantCandidates();
    units << QStringLiteral("漢") << QStringLiteral("ÄÖÜ") << QStringLiteral("ΣΑΣ") << QStringLiteral("ДОМ")
          << QStringLiteral("゛") << QStringLiteral("ｱﾞ") << QStringLiteral("か\u3099") << QStringLiteral("😀")
          << QStringLiteral("%%") << QStringLiteral("Ⅻ");
    return units;
}

} // namespace

class TestWidthSearch : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> m_fixture;

    // The keys the list shows for a search; no message comes up.
    QStringList keysShown(int field, const QString& text) {
        Fixture& f = *m_fixture;
        QRadioButton* radios[] = {f.window->RadioButton1, f.window->RadioButton2, f.window->RadioButton3};
        radios[field]->setChecked(true);
        f.window->Edit1->setText(text);
        f.window->CheckBox1->setChecked(false);
        f.window->CheckBox2->setChecked(false);
        platform::runHandler([&] { f.window->Button1Click(); });
        [&] { QCOMPARE(platform::MessageBox::takeShownTexts(), QStringList()); }();
        return f.keys();
    }
    // The same in another database.
    QStringList keysShownIn(const QString& databaseName, int field, const QString& text) {
        QString& usedName = m_fixture->dm->IBDatabase1->Connection.DatabaseName;
        const QString usual = usedName;
        const auto restore = qScopeGuard([&] { usedName = usual; });
        usedName = databaseName;
        return keysShown(field, text);
    }

  private slots:
    void initTestCase() {
        platform::MessageBox::setTestMode(true);
        m_fixture = std::make_unique<Fixture>();
        m_fixture->window->OpenWithAllArticles();
    }
    void cleanupTestCase() { m_fixture.reset(); }

    void search_data() {
        QTest::addColumn<int>("field"); // 0 title, 1 summary, 2 memo
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("keys");
        const auto k = [](std::initializer_list<int> keys) {
            QStringList l;
            for (int key : keys)
                l.append(QString::number(key));
            return l;
        };
        QTest::newRow("title, half-width finds full-width") << 0 << "abc" << k({1, 2});
        QTest::newRow("title, full-width finds half-width") << 0 << "ＡＢＣ" << k({1, 2});
        QTest::newRow("title, mixed case and width") << 0 << "aＢc商" << k({1, 2});
        QTest::newRow("summary, katakana finds half-width kana") << 1 << "カタカナ" << k({1, 2});
        QTest::newRow("summary, half-width kana finds katakana") << 1 << "ｶﾀｶﾅ" << k({1, 2});
        QTest::newRow("summary, hiragana finds katakana") << 1 << "かたかな" << k({1, 2});
        QTest::newRow("memo, hiragana finds katakana") << 2 << "ひらがな" << k({1, 2});
        QTest::newRow("memo, katakana finds hiragana") << 2 << "メモ" << k({1, 2});
        QTest::newRow("title, voiced kana finds half-width with its mark") << 0 << "ガイド" << k({3});
        QTest::newRow("summary, half-width with mark finds hiragana") << 1 << "ｶﾞｲﾄﾞ" << k({3});
        QTest::newRow("memo, hiragana finds voiced katakana") << 2 << "がいど" << k({3});
        QTest::newRow("summary, unvoiced is another kana") << 1 << "かいと" << k({});
        QTest::newRow("title, half-width kana alone finds the voiced one's base") << 0 << "ｶ" << k({3});
        QTest::newRow("title, last kana finds a half-width voiced one") << 0 << "がいと" << k({3});
        QTest::newRow("summary, last kana is not a full-width voiced one") << 1 << "がいと" << k({});
        QTest::newRow("title, kana before a wildcard finds a half-width voiced one")
            << 0 << "か%作" << k({3});
        QTest::newRow("title, ideographic space is a space") << 0 << "tokyo tower" << k({5});
        QTest::newRow("memo, full-width finds half-width words") << 2 << "ＴＯＫＹＯ　ＴＯＷＥＲ" << k({5});
        QTest::newRow("title, % stays a wildcard") << 0 << "50%フ" << k({4});
        QTest::newRow("title, full-width ％ is a percent sign") << 0 << "50％フ" << k({});
        QTest::newRow("title, full-width ％ finds itself") << 0 << "50％オ" << k({4});
        QTest::newRow("title, full-width digits find half-width") << 0 << "５０％" << k({4});
        QTest::newRow("title, kanji alone") << 0 << "商事" << k({1, 2});
        QTest::newRow("title, kanji and kana of another kind") << 0 << "商事ノ件" << k({1});
        QTest::newRow("title, kanji as stored and in another width") << 0 << "abc商事" << k({1, 2});
        QTest::newRow("title, kanji around a wildcard and kana") << 0 << "商_の件" << k({1});
        QTest::newRow("title, kanji in another order") << 0 << "事商" << k({});
        QTest::newRow("memo, kanji and kana of another width") << 2 << "漢字かな" << k({7});
        QTest::newRow("memo, kanji and kana as stored") << 2 << "漢字ｶﾅ" << k({7});
        QTest::newRow("memo, kanji around a wildcard") << 2 << "＼漢_ｶ" << k({7});
        QTest::newRow("memo, kanji without the kana") << 2 << "漢字かなかな" << k({});
        QTest::newRow("summary, full-width ％ finds the half-width sign") << 1 << "100％" << k({4});
        QTest::newRow("memo, _ stays a wildcard") << 2 << "a_b" << k({4});
        QTest::newRow("memo, full-width ＿ is an underscore") << 2 << "a＿b" << k({4});
        QTest::newRow("memo, full-width ＿ matches no other letter") << 2 << "ひら＿な" << k({});
        QTest::newRow("title, pattern characters are plain text") << 0 << "[税込](円)|^-+*?{}\\" << k({7});
        QTest::newRow("title, full-width brackets") << 0 << "［税込］" << k({7});
        QTest::newRow("summary, backslash") << 1 << "c:\\" << k({7});
        QTest::newRow("memo, full-width backslash finds itself") << 2 << "ｱｲｳ＼" << k({7});
        QTest::newRow("title, empty text: all but NULL") << 0 << "" << k({1, 2, 3, 4, 5, 7, 8});
        QTest::newRow("summary, empty text: all but NULL") << 1 << "" << k({1, 2, 3, 4, 6, 7, 8});
        QTest::newRow("memo, % alone: all but NULL") << 2 << "%" << k({1, 2, 3, 4, 5, 7, 8});
        QTest::newRow("title, trailing blank counts") << 0 << "abc " << k({});
        // Texts as long as the columns, and longer: what LIKE finds, and never an error box.
        QTest::newRow("title, 39 characters") << 0 << QString(39, QChar(u'長')) << k({8});
        QTest::newRow("title, 40 characters") << 0 << QString(40, QChar(u'長')) << k({8});
        QTest::newRow("title, 41 characters") << 0 << QString(41, QChar(u'長')) << k({});
        QTest::newRow("summary, 60 kana") << 1 << QString(60, QChar(u'カ')) << k({});
        QTest::newRow("memo, 2,500 characters") << 2 << kLong << k({8});
        QTest::newRow("memo, 2,501 characters") << 2 << kLong + QChar(u'長') << k({});
        QTest::newRow("memo, 3,000 kana with variants") << 2 << QString(3000, QChar(u'ｶ')) << k({});
        QTest::newRow("memo, 2,000 characters and %")
            << 2 << QString(2000, QChar(u'長')) + QStringLiteral("%") << k({8});
        QTest::newRow("memo, 20,000 characters") << 2 << QString(20000, QChar(u'長')) << k({});
        QTest::newRow("title, 20,000 percent signs")
            << 0 << QString(20000, QLatin1Char('%')) << k({1, 2, 3, 4, 5, 7, 8});
    }

    void search() {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QStringList, keys);
        Fixture& f = *m_fixture;
        QCOMPARE(keysShown(field, text), keys);
        QVERIFY(!f.dm->IBDatabase1->Connected());

        // Everything LIKE finds is found too (the pattern written into the statement, as
        // another tool would search).
        if (text.size() > 4000)
            return;
        const QStringList likeKeys = test::queryColumn(
            f.db.path(),
            QStringLiteral("SELECT KEY1 FROM LIST_TOROKU WHERE %1 LIKE %2 ORDER BY KEY1")
                .arg(QLatin1String(kColumns[field]), sqlValue(QLatin1Char('%') + text + QLatin1Char('%'))));
        for (const QString& key : likeKeys)
            QVERIFY2(keys.contains(key), qPrintable(QStringLiteral("LIKE finds %1").arg(key)));

        // On the search copies and on the articles themselves alike.
        for (const bool copies : {true, false})
            QCOMPARE(keysFound(f.db.path(), static_cast<data::SearchField>(field), text, copies), keys);
    }

    // The database's copies hold each character in the form the program folds a search text
    // into, and every other character lower-cased only.
    void copiesFoldAsTheProgramDoes() {
        const QString units = foldedUnits().join(QLatin1Char('\n'));
        QVERIFY(units.size() <= 2500);
        const test::TempDatabase db;
        const data::ConnectionSettings connection = test::connectionTo(db.path());
        const QStringList inDatabase =
            test::queryColumnAs(connection,
                                QStringLiteral("SELECT CASEFOLIO_SEARCH_FOLD(:T) FROM RDB$DATABASE"),
                                {{QStringLiteral("T"), units}})
                .first()
                .split(QLatin1Char('\n'));
        const QStringList inProgram =
            test::queryColumnAs(
                connection,
                QStringLiteral("SELECT CAST(LOWER(CAST(:T AS VARCHAR(2500))) AS VARCHAR(10000) "
                               "CHARACTER SET NONE) FROM RDB$DATABASE"),
                {{QStringLiteral("T"), data::searchFold(units)}})
                .first()
                .split(QLatin1Char('\n'));
        QCOMPARE(inDatabase.size(), foldedUnits().size());
        for (qsizetype i = 0; i < inDatabase.size(); ++i)
            QVERIFY2(inDatabase.at(i) == inProgram.at(i),
                     qPrintable(QStringLiteral("%1: the database %2, the program %3")
                                    .arg(foldedUnits().at(i), inDatabase.at(i), inProgram.at(i))));
    }

    // Whatever another program writes, changes or deletes is searched as it stands.
    void copiesFollowWhatOtherProgramsWrite() {
        const test::TempDatabase db;
        const auto found = [&] {
            return keysFound(db.path(), data::SearchField::Title, QStringLiteral("ｶﾀｶﾅ"), true);
        };
        test::writeArticle(db.path(), openArticle(QStringLiteral("カタカナ")));
        QCOMPARE(found(), QStringList{QStringLiteral("1")});
        test::execute(db.path(), QStringLiteral("UPDATE LIST_TOROKU SET TAITORU = '漢字'"));
        QCOMPARE(found(), QStringList());
        test::execute(db.path(), QStringLiteral("UPDATE LIST_TOROKU SET TAITORU = 'かたかな', KEY1 = 10"));
        QCOMPARE(found(), QStringList{QStringLiteral("10")});
        test::execute(db.path(), QStringLiteral("DELETE FROM LIST_TOROKU"));
        QCOMPARE(found(), QStringList());
        QCOMPARE(test::queryColumn(db.path(), QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU_SEARCH")),
                 QStringList{QStringLiteral("0")});
    }

    // A searched column widened by hand holds texts longer than their copies: the search runs
    // on such a database's articles and still finds what lies past that length.
    void aWidenedColumnIsSearchedOnTheArticles() {
        const test::TempDatabase db;
        test::execute(db.path(), QStringLiteral("ALTER TABLE LIST_TOROKU ALTER TAITORU TYPE VARCHAR(100)"));
        test::writeArticle(db.path(), openArticle(QString(60, QChar(u'カ')) + QStringLiteral("ｼｽﾃﾑ")));
        QCOMPARE(keysShownIn(db.path(), 0, QStringLiteral("システム")), QStringList{QStringLiteral("1")});
    }

    // A local file made before the copies gets them at its first search, for the articles it
    // holds already.
    void anOlderLocalFileGetsItsCopiesAtTheFirstSearch() {
        const test::TempDatabase old(3);
        test::writeArticle(old.path(), openArticle(QStringLiteral("ｶﾀｶﾅ")));
        QCOMPARE(keysShownIn(old.path(), 0, QStringLiteral("かたかな")), QStringList{QStringLiteral("1")});
        QCOMPARE(data::databaseSchemaVersion(test::connectionTo(old.path())), data::currentSchemaVersion());
        QCOMPARE(keysFound(old.path(), data::SearchField::Title, QStringLiteral("カタカナ"), true),
                 QStringList{QStringLiteral("1")});
    }

    // The state filters go on narrowing the width-insensitive search.
    void searchWithStateFilter() {
        Fixture& f = *m_fixture;
        test::execute(f.db.path(), QStringLiteral("UPDATE LIST_TOROKU SET KANRYO = '1' WHERE KEY1 = 2"));
        f.window->RadioButton1->setChecked(true);
        f.window->Edit1->setText(QStringLiteral("ａｂｃ"));
        const struct {
            bool done, open;
            QStringList keys;
        } cases[] = {
            {true, false, {QStringLiteral("2")}},
            {false, true, {QStringLiteral("1")}},
            {true, true, {QStringLiteral("1"), QStringLiteral("2")}},
        };
        for (const auto& c : cases) {
            f.window->CheckBox1->setChecked(c.done);
            f.window->CheckBox2->setChecked(c.open);
            platform::runHandler([&] { f.window->Button1Click(); });
            QCOMPARE(platform::MessageBox::takeShownTexts(), QStringList());
            QCOMPARE(f.keys(), c.keys);
        }
        test::execute(f.db.path(), QStringLiteral("UPDATE LIST_TOROKU SET KANRYO = '2' WHERE KEY1 = 2"));
    }
};

QTEST_MAIN(TestWidthSearch)
#include "test_width_search.moc"
