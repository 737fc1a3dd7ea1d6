// Backup and search at N articles, each against a baseline measured in the same run, the two
// runs interleaved (A, B, A, B, ...), minimum and median reported:
//   backup: the program's backup (the engine's backup service, in process) against gbak, the
//           engine's own command-line tool, with the same engine settings;
//   search: the list's width-insensitive search through the article store against the LIKE
//           statement it replaces, run the same way; both read every column of every row.

#include "bench_backup_search.h"

#include "BenchFigures.h"
#include "data/articles/ArticleStore.h"
#include "data/articles/Backup.h"
#include "data/articles/Schema.h"
#include "data/firebird/IBComponents.h"
#include "data/program/DM1.h"
#include "support/ArticleSamples.h"
#include "support/ProgramProcess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace casefolio;

namespace {

struct Connection {
    data::IBDatabase database;
    data::IBTransaction transaction;
    data::IBQuery query;
    explicit Connection(const QString& path) {
        database.Connection = data::ConnectionSettings::localFile(path, QStringLiteral("SYSDBA"));
        transaction.Params = {QStringLiteral("read_committed"), QStringLiteral("no_rec_version"),
                              QStringLiteral("wait")};
        transaction.setDefaultDatabase(&database);
        query.Database = &database;
        query.Transaction = &transaction;
    }
};

// n articles of Japanese sentences in titles, summaries and memos, some in full-width or
// half-width letters and kana, written as the tests write theirs.
void fill(const QString& path, int n) {
    static const QString sentences[] = {
        QStringLiteral("先方の担当者と電話で打ち合わせを行い、次回の日程を調整した。"),
        QStringLiteral("見積書を作成して送付済み。回答は来週の予定。"),
        QStringLiteral("資料の修正依頼があったため、担当部署に確認中である。"),
        QStringLiteral("前回の議事録を共有し、課題の洗い出しを行った。"),
        QStringLiteral("予算の上限について再度確認が必要。"),
        QStringLiteral("納品物の検収が完了し、請求手続きに進む。"),
        QStringLiteral("関係者全員に周知のメールを送信した。"),
        QStringLiteral("Webサイトの問い合わせフォームから連絡があった。"),
        QStringLiteral("ｷｰﾜｰﾄﾞ：ﾊﾝｿｸ、イベント、新規顧客、ＲＥＰＥＡＴ。"),
        QStringLiteral("次のアクションは契約書のドラフト作成。")};
    static const QString titles[] = {
        QStringLiteral("東京　新製品発表会の件 "), QStringLiteral("大阪　ｼｽﾃﾑ移行について "),
        QStringLiteral("名古屋　ＷＥＢサイト改修 "), QStringLiteral("札幌　打ち合わせの準備 ")};
    static const QString summaries[] = {QStringLiteral("契約更新と保守点検"),
                                        QStringLiteral("ﾒｰﾙ対応と請求書の確認"),
                                        QStringLiteral("展示会出展と広告掲載")};
    test::writeArticles(
        data::ConnectionSettings::localFile(path, QStringLiteral("SYSDBA")), n, [](qsizetype i) {
            QString memo;
            for (qsizetype j = 0; j < 6 + i % 9; ++j)
                memo += sentences[(i * 7 + j * 3) % 10];
            return test::articleOf({titles[i % 4] + QString::number(i % 1000), summaries[i % 3],
                                    QStringLiteral("https://example.jp/case/%1").arg(i),
                                    QStringLiteral("株式会社山田商事"), memo, QStringLiteral("2026"),
                                    QStringLiteral("12"), QStringLiteral("15"),
                                    i % 3 == 0 ? QStringLiteral("1") : QStringLiteral("2")});
        });
}

// The engine's cost of a search: the statement's condition tested on every row and the rows
// found counted, so that the two statements compared are not told apart by how many rows each
// sends back (a width-insensitive search finds more). Returns the count.
int countFound(const QString& path, const data::ArticleStore::Statement& statement) {
    Connection c(path);
    data::IBQuery& q = c.query;
    for (const QString& line : statement.lines) {
        if (line.startsWith(QLatin1String("Select *")))
            q.SQL.Add(QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU"));
        else if (!line.startsWith(QLatin1String("ORDER BY")))
            q.SQL.Add(line);
    }
    for (const auto& [name, text] : statement.texts)
        q.ParamByName(name).setAsString(text);
    q.Open();
    const int rows = q.takeString(0).toInt();
    q.Close();
    c.database.setConnected(false);
    return rows;
}

// Today's LIKE statement for the same search.
data::ArticleStore::Statement likeStatement(const QString& column, const QString& text) {
    data::ArticleStore::Statement statement;
    statement.lines = {QStringLiteral("Select * FROM LIST_TOROKU"), QStringLiteral("where    "),
                       QStringLiteral(" %1  Like  :%1").arg(column), QStringLiteral("ORDER BY KEY1;")};
    statement.texts.append({column, QLatin1Char('%') + text + QLatin1Char('%')});
    return statement;
}

// How the statement searches, in words.
const char* searchWay(const data::ArticleStore::Statement& statement) {
    const QString condition = statement.lines.at(1) + statement.lines.value(2);
    if (statement.lines.at(1).contains(QLatin1String("LIST_TOROKU_SEARCH")))
        return condition.contains(QLatin1String("Similar"))
                   ? "LIKE on the search copies, SIMILAR TO where the last kana may be voiced"
                   : "LIKE on the search copies";
    if (condition.contains(QLatin1String("CHARACTER SET NONE")))
        return "byte-for-byte LIKEs first, then SIMILAR TO";
    return condition.contains(QLatin1String("Similar")) ? "SIMILAR TO" : "LIKE alone";
}

} // namespace

bool benchBackupAndSearch(int n, int pairs) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DATA.FDB"));
    data::createDatabase(path, QStringLiteral("SYSDBA"), QString(), data::schemaScript());
    const double filled = bench::secondsOf([&] { fill(path, n); });
    std::printf("\nBackup and search, N = %d articles (made by the engine in %.2f s, file %.1f MiB)\n", n,
                filled, static_cast<double>(QFileInfo(path).size()) / 1048576.0);
    constexpr int kPairs = 3;
    bool ok = true;

    int round = 0;
    const bench::Interleaved backup = bench::interleave(
        kPairs,
        [&] {
            const QString written =
                QFileInfo(path).dir().filePath(QStringLiteral("gbak-%1.fbk").arg(++round));
            const double s = bench::secondsOf([&] {
                const test::Finished gbak = test::runProgram(
                    QStringLiteral("gbak"),
                    {QStringLiteral("-b"), QStringLiteral("-user"), QStringLiteral("SYSDBA"), path, written},
                    {}, -1);
                if (!gbak.succeeded()) {
                    std::printf("  gbak failed: %s\n", gbak.err.constData());
                    ok = false;
                }
            });
            QFile::remove(written);
            return s;
        },
        [&] {
            QString written;
            const double s =
                bench::secondsOf([&] { written = data::backUpDatabase(path, QStringLiteral("SYSDBA")); });
            QFile::remove(written);
            return s;
        });
    bench::printRatio("backup (backup service)", backup.b, "gbak -b", backup.a);

    struct Search {
        const char* what;
        QString column;
        data::SearchField field;
        QString text;
    };
    // Texts that LIKE finds as often as the new search (the same forms are stored), one that
    // neither finds, and one written in another width than stored. Each statement's cost in the
    // engine: its condition tested on every row, the rows found counted, not fetched.
    const Search searches[] = {
        {"memo search", QStringLiteral("MEMO"), data::SearchField::Memo, QStringLiteral("打ち合わせ")},
        {"memo search, no match", QStringLiteral("MEMO"), data::SearchField::Memo,
         QStringLiteral("該当なし")},
        {"memo search, other width", QStringLiteral("MEMO"), data::SearchField::Memo,
         QStringLiteral("キーワード")},
        {"title search, kanji", QStringLiteral("TAITORU"), data::SearchField::Title,
         QStringLiteral("新製品")},
        {"title search, half-width kana", QStringLiteral("TAITORU"), data::SearchField::Title,
         QStringLiteral("ｼｽﾃﾑ")},
        {"summary search, no match", QStringLiteral("GAIYOU"), data::SearchField::Summary,
         QStringLiteral("該当なし")},
    };
    for (const Search& s : searches) {
        // The statement the list window runs for the search, against today's LIKE.
        const data::ArticleStore::Statement own =
            data::ArticleStore::searchStatement({s.field, s.text, false, false}, true);
        const data::ArticleStore::Statement like = likeStatement(s.column, s.text);
        int ownRows = 0;
        int likeRows = 0;
        const bench::Interleaved times = bench::interleave(
            pairs, [&] { return bench::secondsOf([&] { ownRows = countFound(path, own); }); },
            [&] { return bench::secondsOf([&] { likeRows = countFound(path, like); }); });
        bench::printRatio(s.what, times.a, "LIKE, in the engine", times.b, "target <= 1.15x");
        std::printf("  %-34s %d found (LIKE: %d) by %s\n", "", ownRows, likeRows, searchWay(own));
        ok = ok && ownRows >= likeRows;
    }
    return ok;
}
