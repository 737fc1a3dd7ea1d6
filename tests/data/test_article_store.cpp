// The article store on its own, with no window and no GUI: what each operation leaves in the
// database, and that a failed operation leaves nothing committed without anyone's clean-up.

#include "data/articles/ArticleStore.h"
#include "data/articles/SearchPattern.h"
#include "data/program/DM1.h"
#include "platform/core/Convert.h"
#include "platform/core/Error.h"
#include "support/ArticleSamples.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QTest>
#include <vector>

using namespace casefolio;
using data::ArticleStore;
using data::ArticleTexts;

Q_DECLARE_METATYPE(data::SearchField)

namespace {

struct Fixture {
    test::TempDatabase db;
    std::unique_ptr<data::TDM> dm = test::makeDataModule(db.path());

    QStringList stored() const { return test::storedRows(db.path()); }
    QString triggerInactive() const { return test::keyTriggerInactive(db.path()); }
    bool idle() const { return !dm->IBDatabase1->Connected() && !dm->IBTransaction1->InTransaction(); }

    // Registers each title as a new article, one operation each, as the entry form does.
    void registerTitles(const QStringList& titles) {
        for (const QString& title : titles) {
            ArticleStore store(dm->articles());
            store.connect();
            store.registerNew(test::articleFor(title));
            store.disconnect();
        }
    }
};

QStringList keysOf(const std::vector<ArticleTexts>& rows) {
    QStringList keys;
    for (const ArticleTexts& a : rows)
        keys.append(a.KEY1);
    return keys;
}

} // namespace

class TestArticleStore : public QObject {
    Q_OBJECT
  private slots:
    // New articles get the trigger's keys; a replace keeps its key and writes every column;
    // loading gives back exactly what was stored; the trigger is on after each operation.
    void registerReplaceLoad() {
        Fixture f;
        f.registerTitles({QStringLiteral("一1"), QStringLiteral("二2"), QStringLiteral("三3")});
        QVERIFY(f.idle());
        {
            ArticleStore store(f.dm->articles());
            store.connect();
            store.replace(2, test::articleFor(QStringLiteral("改4")));
        }
        QVERIFY(f.idle());
        QCOMPARE(f.triggerInactive(), QStringLiteral("0"));
        QCOMPARE(f.stored(), (QStringList{test::storedRow(1, test::articleFor(QStringLiteral("一1"))),
                                          test::storedRow(2, test::articleFor(QStringLiteral("改4"))),
                                          test::storedRow(3, test::articleFor(QStringLiteral("三3")))}));

        ArticleStore store(f.dm->articles());
        store.connect();
        const ArticleTexts loaded = store.load(2);
        QCOMPARE(loaded.KEY1, QStringLiteral("2"));
        QCOMPARE(test::rowText(loaded), test::rowText(test::articleFor(QStringLiteral("改4"))));
        // A key that is gone reads as empty texts throughout.
        const ArticleTexts missing = store.load(99);
        QCOMPARE(missing.KEY1, QString());
        QCOMPARE(test::rowText(missing), QString(8, QLatin1Char('|')));
        store.disconnect();
        QVERIFY(f.idle());
    }

    void removeCommits() {
        Fixture f;
        f.registerTitles({QStringLiteral("一1"), QStringLiteral("二2")});
        ArticleStore store(f.dm->articles());
        store.remove(1); // runs on a closed connection, which the statement opens
        QVERIFY(f.idle());
        QCOMPARE(f.stored(), QStringList{test::storedRow(2, test::articleFor(QStringLiteral("二2")))});
    }

    // The search as plain values: which field, the text (wildcards kept), the two boxes.
    void search_data() {
        QTest::addColumn<data::SearchField>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("showDone");
        QTest::addColumn<bool>("showOpen");
        QTest::addColumn<QStringList>("keys");
        using F = data::SearchField;
        const QStringList all{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                              QStringLiteral("4")};
        QTest::newRow("title, empty text, no box") << F::Title << QString() << false << false << all;
        QTest::newRow("title, done only") << F::Title << QString() << true << false
                                          << QStringList{QStringLiteral("2"), QStringLiteral("4")};
        QTest::newRow("title, open only") << F::Title << QString() << false << true
                                          << QStringList{QStringLiteral("1"), QStringLiteral("3")};
        QTest::newRow("both boxes: both") << F::Title << QString() << true << true << all;
        QTest::newRow("summary text")
            << F::Summary << QStringLiteral("要 b") << false << false << QStringList{QStringLiteral("2")};
        QTest::newRow("memo, underscore is a wildcard")
            << F::Memo << QStringLiteral("\nc_") << false << false << QStringList{QStringLiteral("3")};
        QTest::newRow("memo text, done only")
            << F::Memo << QStringLiteral("\nd") << true << false << QStringList{QStringLiteral("4")};
        QTest::newRow("title, nothing")
            << F::Title << QStringLiteral("zz") << false << false << QStringList{};
    }
    void search() {
        QFETCH(data::SearchField, field);
        QFETCH(QString, text);
        QFETCH(bool, showDone);
        QFETCH(bool, showOpen);
        QFETCH(QStringList, keys);
        Fixture f;
        // Titles ending in an even digit are done.
        f.registerTitles(
            {QStringLiteral("a1"), QStringLiteral("b2"), QStringLiteral("c3"), QStringLiteral("d4")});
        ArticleStore store(f.dm->articles());
        store.connect();
        std::vector<ArticleTexts> rows;
        store.search({field, text, showDone, showOpen}, [&](const ArticleTexts& a) { rows.push_back(a); });
        store.disconnect();
        QCOMPARE(keysOf(rows), keys);
        for (const ArticleTexts& a : rows)
            QCOMPARE(test::rowText(a), test::rowText(test::articleFor(a.TAITORU)));

        // The list's opening ignores every filter and gives all in key order.
        ArticleStore opening(f.dm->articles());
        opening.connect();
        rows.clear();
        opening.listAll([&](const ArticleTexts& a) { rows.push_back(a); });
        opening.disconnect();
        QCOMPARE(keysOf(rows), QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                            QStringLiteral("4")}));
    }

    // The search runs as plain LIKE exactly when no character of the text has another width,
    // kana or case that LIKE would miss (test_width_search checks what each way finds).
    void plainLikeOnlyWithoutVariants_data() {
        QTest::addColumn<QString>("like");
        QTest::addColumn<QString>("plain"); // empty: the SIMILAR TO pattern
        QTest::newRow("kanji") << QStringLiteral("%新製品%") << QStringLiteral("%新製品%");
        QTest::newRow("kanji, wildcards, runs of %")
            << QStringLiteral("%%該_当%%%") << QStringLiteral("%該_当%");
        QTest::newRow("kanji beyond the basic plane") << QStringLiteral("%𠮷野%") << QStringLiteral("%𠮷野%");
        QTest::newRow("hiragana") << QStringLiteral("%打ち合わせ%") << QString();
        QTest::newRow("katakana") << QStringLiteral("%キーワード%") << QString();
        QTest::newRow("half-width kana") << QStringLiteral("%ｼｽﾃﾑ%") << QString();
        QTest::newRow("letters") << QStringLiteral("%新abc%") << QString();
        QTest::newRow("digits") << QStringLiteral("%新製品2%") << QString();
        QTest::newRow("full-width digits") << QStringLiteral("%２０%") << QString();
        QTest::newRow("blank") << QStringLiteral("%新 製品%") << QString();
        QTest::newRow("ideographic space") << QStringLiteral("%新　製品%") << QString();
        QTest::newRow("full-width percent sign") << QStringLiteral("%５０％%") << QString();
        QTest::newRow("longer than the statement takes")
            << QLatin1Char('%') + QString(8190, QChar(u'長')) + QLatin1Char('%') << QString();
        QTest::newRow("as long as the statement takes")
            << QLatin1Char('%') + QString(8189, QChar(u'長')) + QLatin1Char('%')
            << QLatin1Char('%') + QString(8189, QChar(u'長')) + QLatin1Char('%');
    }
    void plainLikeOnlyWithoutVariants() {
        QFETCH(QString, like);
        QFETCH(QString, plain);
        QCOMPARE(data::plainLikePattern(like), plain);
    }

    // What a SIMILAR TO search may check byte for byte first: the characters with no variant
    // at all, in order (adjacent ones together), and the text as typed unless it has a "_".
    void searchShortcuts_data() {
        QTest::addColumn<QString>("like");
        QTest::addColumn<QString>("anchors");
        QTest::addColumn<QString>("asTyped");
        QTest::newRow("kanji around kana")
            << QStringLiteral("%打ち合わせ%") << QStringLiteral("%打%合%") << QStringLiteral("%打ち合わせ%");
        QTest::newRow("adjacent kanji stay together")
            << QStringLiteral("%該当なし%") << QStringLiteral("%該当%") << QStringLiteral("%該当なし%");
        QTest::newRow("letters have case, kanji none")
            << QStringLiteral("%Ωabc商事%") << QStringLiteral("%商事%") << QStringLiteral("%Ωabc商事%");
        QTest::newRow("a wildcard \"_\" matches a byte: no text as typed")
            << QStringLiteral("%商_の件%") << QStringLiteral("%商%件%") << QString();
        QTest::newRow("no anchors: nothing") << QStringLiteral("%キーワード%") << QString() << QString();
        QTest::newRow("too long: nothing")
            << QLatin1Char('%') + QString(8190, QChar(u'長')) + QStringLiteral("か%") << QString()
            << QString();
    }
    void searchShortcuts() {
        QFETCH(QString, like);
        QFETCH(QString, anchors);
        QFETCH(QString, asTyped);
        const data::SearchShortcuts shortcuts = data::searchShortcuts(like);
        QCOMPARE(shortcuts.anchors, anchors);
        QCOMPARE(shortcuts.asTyped, asTyped);
    }

    // An operation that fails part-way leaves nothing of itself behind: with no clean-up
    // installed by anyone, the connection is rolled back and closed when the error leaves the
    // store's scope, so a later disconnect commits nothing, the stored articles and the key
    // trigger are as before, and the register lock is free for the next register.
    void failedOperationLeavesNothingCommitted_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("new article, title too long") << "new-title";
        QTest::newRow("new article, memo too long") << "new-memo";
        QTest::newRow("replace, title too long") << "replace";
        QTest::newRow("replace under a marker that is no key") << "replace-badkey";
        QTest::newRow("the handler fails after a statement") << "handler";
    }
    void failedOperationLeavesNothingCommitted() {
        QFETCH(QString, operation);
        Fixture f;
        f.registerTitles({QStringLiteral("一1"), QStringLiteral("二2")});
        const QStringList before = f.stored();

        ArticleTexts tooLong = test::articleFor(QStringLiteral("x"));
        if (operation == QLatin1String("new-memo"))
            tooLong.MEMO = QString(2501, QLatin1Char('m'));
        else
            tooLong.TAITORU = QString(41, QChar(0x8a18));
        bool failed = false;
        try {
            ArticleStore store(f.dm->articles());
            store.connect();
            if (operation.startsWith(QLatin1String("new"))) {
                store.registerNew(tooLong);
            } else if (operation == QLatin1String("replace")) {
                store.replace(2, tooLong);
            } else if (operation == QLatin1String("replace-badkey")) {
                // The entry form converts its marker inside the operation's scope.
                store.replace(StrToInt(QString()), test::articleFor(QStringLiteral("x")));
            } else {
                store.load(1);
                throw ConvertError(QStringLiteral("a later step failed"));
            }
        } catch (const Error&) {
            failed = true;
        }
        QVERIFY(failed);
        QVERIFY(f.idle());
        f.dm->IBDatabase1->setConnected(false); // the disconnect that would have committed
        QCOMPARE(f.stored(), before);
        QCOMPARE(f.triggerInactive(), QStringLiteral("0"));
        // No transaction holds the register lock: another connection takes it at once.
        QCOMPARE(
            test::queryColumn(f.db.path(), QStringLiteral("UPDATE REGISTER_LOCK SET ID = ID WHERE ID = 1")),
            QStringList{});

        f.registerTitles({QStringLiteral("三3")});
        QCOMPARE(f.stored().value(2), test::storedRow(3, test::articleFor(QStringLiteral("三3"))));
    }
};

QTEST_GUILESS_MAIN(TestArticleStore)
#include "test_article_store.moc"
