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
#include "data/firebird/FbHandles.h"
#include "data/firebird/IBComponents.h"
#include "data/program/DM1.h"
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

// n articles made by the engine itself: titles, summaries and memos of Japanese sentences, some
// in full-width or half-width letters and kana.
void fill(const QString& path, int n) {
    // Straight through the client library: the block's variables would read as parameters.
    const QByteArray sql =
        QStringLiteral(
            "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE M VARCHAR(2500) CHARACTER SET UTF8; "
            "DECLARE S VARCHAR(200) CHARACTER SET UTF8; DECLARE J INTEGER; BEGIN "
            "WHILE (I < %1) DO BEGIN "
            "M = ''; J = 0; "
            "WHILE (J < 6 + MOD(I, 9)) DO BEGIN "
            "S = DECODE(MOD(I * 7 + J * 3, 10), 0, "
            "'先方の担当者と電話で打ち合わせを行い、次回の日程を調整した。', "
            "1, '見積書を作成して送付済み。回答は来週の予定。', 2, "
            "'資料の修正依頼があったため、担当部署に確認中である。', "
            "3, '前回の議事録を共有し、課題の洗い出しを行った。', 4, '予算の上限について再度確認が必要。', "
            "5, '納品物の検収が完了し、請求手続きに進む。', 6, '関係者全員に周知のメールを送信した。', "
            "7, 'Webサイトの問い合わせフォームから連絡があった。', 8, "
            "'ｷｰﾜｰﾄﾞ：ﾊﾝｿｸ、イベント、新規顧客、ＲＥＰＥＡＴ。', "
            "'次のアクションは契約書のドラフト作成。'); "
            "M = M || S; J = J + 1; END "
            "INSERT INTO LIST_TOROKU (KEY1, TAITORU, GAIYOU, TAIOUSAKI, AITESAKI, MEMO, LYEAR, LMONTH, LDAY, "
            "KANRYO) "
            "VALUES (0, DECODE(MOD(:I, 4), 0, '東京　新製品発表会の件 ', 1, '大阪　ｼｽﾃﾑ移行について ', "
            "2, '名古屋　ＷＥＢサイト改修 ', '札幌　打ち合わせの準備 ') || MOD(:I, 1000), "
            "DECODE(MOD(:I, 3), 0, '契約更新と保守点検', 1, 'ﾒｰﾙ対応と請求書の確認', "
            "'展示会出展と広告掲載'), "
            "'https://example.jp/case/' || :I, '株式会社山田商事', :M, '2026', '12', '15', "
            "IIF(MOD(:I, 3) = 0, '1', '2')); "
            "I = I + 1; END END")
            .arg(n)
            .toUtf8();
    data::fb::call([&] {
        data::fb::Status status;
        data::fb::Ref<Firebird::IXpbBuilder> dpb(
            data::fb::util()->getXpbBuilder(&status, Firebird::IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        dpb->insertString(&status, isc_dpb_config, "Providers=Engine12");
        data::fb::Ref<Firebird::IProvider> provider(data::fb::master()->getDispatcher());
        const QByteArray name = path.toUtf8();
        data::fb::Ref<Firebird::IAttachment> attachment(provider->attachDatabase(
            &status, name.constData(), dpb->getBufferLength(&status), dpb->getBuffer(&status)));
        data::fb::Ref<Firebird::ITransaction> transaction(attachment->startTransaction(&status, 0, nullptr));
        attachment->execute(&status, transaction.get(), static_cast<unsigned>(sql.size()), sql.constData(), 3,
                            nullptr, nullptr, nullptr, nullptr);
        transaction->commit(&status);
        transaction.forget();
        attachment->detach(&status);
        attachment.forget();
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
