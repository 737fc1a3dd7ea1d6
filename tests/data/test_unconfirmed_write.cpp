// A write whose answer never came: what the next press finds in the database, and what it tells
// the person. Each case stores what the earlier press might have left (apart from the program)
// on a fresh database, and asks through the data module as the entry form does.

#include "data/program/DM1.h"
#include "data/program/UnconfirmedWrite.h"
#include "support/ArticleSamples.h"
#include "support/TestSupport.h"

#include <QTest>

using namespace casefolio;
using Kind = data::UnconfirmedWrite::Kind;

namespace {

// The article stored again under the key, as a replace that went through leaves it.
QString updateStatement(int key, const data::ArticleTexts& a) {
    // The SET list is built from kArticleColumns, so it covers the same columns the program maps.
    // KEY1 is left out because it picks the row in the WHERE clause, and a replace keeps the key.
    QStringList sets;
    for (const data::ArticleColumn& column : data::kArticleColumns)
        if (column.member != &data::ArticleTexts::KEY1)
            sets.append(QString::fromLatin1(column.name) + QStringLiteral(" = ") +
                        test::sqlLiteral(a.*column.member));
    // Texts pass through sqlLiteral, while the key is an int and goes in as plain digits. If no
    // row has that key, the UPDATE matches nothing and raises no error.
    return QStringLiteral("UPDATE LIST_TOROKU SET ") + sets.join(QStringLiteral(", ")) +
           QStringLiteral(" WHERE KEY1 = ") + QString::number(key);
}

// "insert:T" stores articleFor(T) under the next key, "update:K:T" stores articleFor(T) again
// under K, "delete:K" deletes K.
void apply(const QString& database, const QString& step) {
    // A title must not contain a colon, since the split would cut it short. "update:2:R" gives the
    // parts "update", "2" and "R".
    const QStringList parts = step.split(QLatin1Char(':'));
    // An insert step names no key because the database hands it out. An unknown verb reaches
    // QFAIL, which marks the test failed but returns only from this function, so the caller's loop
    // goes on.
    if (parts[0] == QLatin1String("insert"))
        test::writeArticle(database, test::articleFor(parts[1]));
    else if (parts[0] == QLatin1String("update"))
        test::execute(database, updateStatement(parts[1].toInt(), test::articleFor(parts[2])));
    else if (parts[0] == QLatin1String("delete"))
        test::execute(database, QStringLiteral("DELETE FROM LIST_TOROKU WHERE KEY1 = ") + parts[1]);
    else
        QFAIL(qPrintable(step));
}

} // namespace

// Each row is played in a fixed order: the `before` steps, a reading of the highest key, the
// `after` steps, then the question through the data module. The expected keys rest on each row
// having a new database whose keys count up from 1.
class TestUnconfirmedWrite : public QObject {
    Q_OBJECT
  private slots:
    void foundAndSaid_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("before"); // stored before the write was sent
        QTest::addColumn<QStringList>("after");  // what the write (or another user) left
        QTest::addColumn<QString>("sent");       // the title of the texts sent
        QTest::addColumn<int>("key");            // replaced or deleted
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("foundKey");
        QTest::addColumn<QString>("message");

        // A gets key 1 and B key 2, so for rows starting from `ab` the highest key before the
        // write is 2 and the next insert gets 3.
        const QStringList ab{QStringLiteral("insert:A"), QStringLiteral("insert:B")};
        const QString registerStored = QStringLiteral(
            "応答のなかった前回の登録は、保存されていました（キー %1）。同じ記事をもう一度は登録しません。");
        const QString registerNotStored =
            QStringLiteral("応答のなかった前回の登録は、保存されていませんでした。");

        QTest::newRow("register stored")
            << int(Kind::Register) << ab << QStringList{QStringLiteral("insert:N")} << QStringLiteral("N")
            << 0 << true << 3 << registerStored.arg(3);
        // O takes key 3 and N key 4. Both lie above the old highest key 2, so the texts have to
        // decide which one was sent.
        QTest::newRow("register stored after another user's")
            << int(Kind::Register) << ab
            << QStringList{QStringLiteral("insert:O"), QStringLiteral("insert:N")} << QStringLiteral("N") << 0
            << true << 4 << registerStored.arg(4);
        QTest::newRow("register not stored") << int(Kind::Register) << ab << QStringList{}
                                             << QStringLiteral("N") << 0 << false << 0 << registerNotStored;
        // A new key alone proves nothing: O lies above key 2, but its texts are not those sent.
        QTest::newRow("register not stored, another user's stored")
            << int(Kind::Register) << ab << QStringList{QStringLiteral("insert:O")} << QStringLiteral("N")
            << 0 << false << 0 << registerNotStored;
        // The same texts stored before the write was sent are an earlier article, not this one.
        QTest::newRow("register not stored, the same article stored before")
            << int(Kind::Register) << QStringList{QStringLiteral("insert:A"), QStringLiteral("insert:N")}
            << QStringList{} << QStringLiteral("N") << 0 << false << 0 << registerNotStored;
        // N is under key 1 and again under key 3. With 2 as the highest key before, only key 3 can
        // be the write in question.
        QTest::newRow("register stored, the same article stored before as well")
            << int(Kind::Register) << QStringList{QStringLiteral("insert:N"), QStringLiteral("insert:A")}
            << QStringList{QStringLiteral("insert:N")} << QStringLiteral("N") << 0 << true << 3
            << registerStored.arg(3);
        QTest::newRow("register not stored, on an empty database")
            << int(Kind::Register) << QStringList{} << QStringList{} << QStringLiteral("N") << 0 << false << 0
            << registerNotStored;
        // The highest key before is 0 here, so the very first key, 1, still counts as new.
        QTest::newRow("register stored, on an empty database")
            << int(Kind::Register) << QStringList{} << QStringList{QStringLiteral("insert:N")}
            << QStringLiteral("N") << 0 << true << 1 << registerStored.arg(1);

        QTest::newRow("replace stored")
            << int(Kind::Replace) << ab << QStringList{QStringLiteral("update:2:R")} << QStringLiteral("R")
            << 2 << true << 2 << QStringLiteral("応答のなかった前回の登録（キー 2）は、保存されていました。");
        QTest::newRow("replace not stored")
            << int(Kind::Replace) << ab << QStringList{} << QStringLiteral("R") << 2 << false << 2
            << QStringLiteral("応答のなかった前回の登録（キー 2）は、保存されていませんでした。");
        // The sent texts are in the table, but under key 1. A replace counts as stored only if its
        // own key 2 holds them.
        QTest::newRow("replace not stored, another article changed")
            << int(Kind::Replace) << ab << QStringList{QStringLiteral("update:1:R")} << QStringLiteral("R")
            << 2 << false << 2
            << QStringLiteral("応答のなかった前回の登録（キー 2）は、保存されていませんでした。");
        QTest::newRow("replace not stored, the article deleted meanwhile")
            << int(Kind::Replace) << ab << QStringList{QStringLiteral("delete:2")} << QStringLiteral("R") << 2
            << false << 2
            << QStringLiteral("応答のなかった前回の登録（キー 2）は、保存されていませんでした。");

        // A delete sends no texts, so `sent` stays empty. `stored` then means that the row with
        // the key is gone.
        QTest::newRow("delete done") << int(Kind::Delete) << ab << QStringList{QStringLiteral("delete:2")}
                                     << QString() << 2 << true << 2
                                     << QStringLiteral(
                                            "応答のなかった前回の削除（キー 2）は、済んでいました。");
        QTest::newRow("delete not done")
            << int(Kind::Delete) << ab << QStringList{} << QString() << 2 << false << 2
            << QStringLiteral("応答のなかった前回の削除（キー 2）は、されていませんでした。");
        // One article fewer is no proof: key 1 went, and key 2 is still there.
        QTest::newRow("delete not done, another article deleted")
            << int(Kind::Delete) << ab << QStringList{QStringLiteral("delete:1")} << QString() << 2 << false
            << 2 << QStringLiteral("応答のなかった前回の削除（キー 2）は、されていませんでした。");
    }

    void foundAndSaid() {
        QFETCH(int, kind);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, sent);
        QFETCH(int, key);
        QFETCH(bool, stored);
        QFETCH(int, foundKey);
        QFETCH(QString, message);

        const test::TempDatabase db;
        for (const QString& step : before)
            apply(db.path(), step);
        // This must run between the two loops. Read after the second one, "register stored" would
        // give 3 instead of 2, and N would no longer count as new. MAX over an empty table is
        // NULL, which COALESCE turns into 0.
        const int highestKeyBefore =
            test::queryColumn(db.path(), QStringLiteral("SELECT COALESCE(MAX(KEY1), 0) FROM LIST_TOROKU"))
                .value(0)
                .toInt();
        for (const QString& step : after)
            apply(db.path(), step);
        // Taken after the `after` steps, so the last comparison shows only what the question
        // itself might have changed.
        const QStringList rows = test::storedRows(db.path());

        data::UnconfirmedWrite write;
        write.kind = static_cast<Kind>(kind);
        write.key = key;
        if (!sent.isEmpty())
            write.sent = test::articleFor(sent);
        write.highestKeyBefore = highestKeyBefore;

        const std::unique_ptr<data::TDM> dm = test::makeDataModule(db.path());
        // The lambda captures `write` by value and so works on its own copy. It connects before
        // asking, and its result comes back through run().
        const data::WriteFound found = dm->run(data::OperationKind::Read, [write](data::ArticleStore& store) {
            store.connect();
            const data::WriteFound what = data::findUnconfirmedWrite(store, write);
            store.disconnect();
            return what;
        });
        QCOMPARE(found.stored, stored);
        // A register that was not stored has no key to report, so the 0 in those rows is a filler
        // and is not compared.
        if (stored || kind != int(Kind::Register))
            QCOMPARE(found.key, foundKey);
        QCOMPARE(data::unconfirmedWriteMessage(write, found), message);
        // Asking changes nothing.
        QCOMPARE(test::storedRows(db.path()), rows);
    }
};

QTEST_GUILESS_MAIN(TestUnconfirmedWrite)
#include "test_unconfirmed_write.moc"
