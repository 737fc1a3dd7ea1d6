/*
 * Turns a failed database operation into Japanese advice on what happened and what the user can
 * do. failureAdvice first answers the situations that the context already names, then tests the
 * error's codes one after another and returns at the first match, so the order of the tests
 * decides the wording. Small helpers cut a database name down to its server or fill in a default
 * settings file. The other functions supply remedies for article failures and the words for an
 * operation that was given up.
 */
#include "ProgramAdvice.h"

#include "data/articles/Schema.h"
#include "data/firebird/DatabaseLocation.h"

#include <QDir>
#include <cerrno>
#include <ibase.h>

namespace casefolio::data {

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The server part of the name as written: "host" of "host:/path", "host/3051" of
// "host/3051:/path", "host:3051" of "inet://host:3051/path"; the whole name when it has none.
QString serverOf(const QString& databaseName) {
    return DatabaseLocation::parse(databaseName).serverShown;
}

QString settingsNamed(const FailureContext& context) {
    return context.namedIn.isEmpty() ? QStringLiteral("connect.ini") : shown(context.namedIn);
}

bool isDamagedDatabase(const DatabaseError& e) {
    // One matching code is enough. failureAdvice has by then answered isc_wrong_ods for a local
    // file, so that code leads here only for a server's database.
    for (const qint64 code : {isc_bad_db_format, isc_db_corrupt, isc_no_crypt_plugin, isc_bug_check,
                              isc_badpage, isc_wrong_ods, isc_bad_checksum})
        if (e.hasCode(code))
            return true;
    return false;
}

QString missingDatabaseNameAdvice(const QString& settingsFile) {
    const QString file = settingsFile.isEmpty() ? QStringLiteral("connect.ini") : shown(settingsFile);
    return QStringLiteral(
               "接続先のデータベースが決まっていません。%1 がないか、その [SECTION] に "
               "Mode=local_SYS も Server_SYS もありません。%1 を作り、Mode=local_SYS（このフォルダーの "
               "data/DATA.FDB）か、Server_SYS にサーバーのデータベース名を書いてください。")
        .arg(file);
}

QString unansweredServerAdvice(const FailureContext& context) {
    return QStringLiteral(
               "データベースサーバー %1 が決められた時間内に応答しませんでした。サーバーが動いているか、"
               "ネットワークがつながっているか、%2 の Server_SYS にあるサーバー名とポート（%3）が"
               "正しいかを確かめてから、もう一度操作してください。待つ時間は "
               "~/.config/casefolio/casefolio.conf の [database] connect_timeout_seconds（秒）です。")
        .arg(serverOf(context.databaseName), settingsNamed(context), shown(context.databaseName));
}

} // namespace

// One error can carry several codes at once, so a new test belongs above any broader one that
// would also match it.
QString failureAdvice(const DatabaseError& e, const FailureContext& context) {
    using Situation = FailureContext::Situation;
    // These two situations are decided by the context alone: the error's codes are not looked at,
    // and with NoDatabaseName there is no name to parse.
    if (context.situation == Situation::NoDatabaseName)
        return missingDatabaseNameAdvice(context.namedIn);
    if (context.situation == Situation::ServerSilent)
        return unansweredServerAdvice(context);
    // Decides the remedy further down: only for a local file is the user told to run
    // casefolio-initdb or casefolio-backup.
    const bool server = DatabaseLocation::parse(context.databaseName).server;
    const QString name = shown(context.databaseName);

    // Full disk first: it comes wrapped in an I/O error of the write.
    if (e.hasSystemError(ENOSPC) || e.hasSystemError(EDQUOT))
        return QStringLiteral("ディスクの空きが足りないため、データベース %1 に書き込めませんでした。"
                              "不要なファイルを消して空きを作り、もう一度操作してください。")
            .arg(name);
    // The promise to ask for the password again rests on the passwordRefused hook in
    // ProgramConnections.cpp, which forgets the refused one.
    if (e.hasCode(isc_login))
        return QStringLiteral(
                   "データベース %1 がユーザー名「%2」またはパスワードを受け付けませんでした。"
                   "パスワードを確かめて、もう一度操作してください（次の接続で改めて尋ねます）。"
                   "ユーザー名は ~/.config/casefolio/casefolio.conf の [database] user_name です。")
            .arg(name, context.userName);
    // The program requires an encrypted wire to every server (kServerConnectionConfig).
    if (e.hasCode(isc_wirecrypt_incompatible) || e.hasCode(isc_miss_wirecrypt))
        return QStringLiteral(
                   "データベースサーバー %1 が通信の暗号化に応じないため、接続しませんでした。"
                   "記事やパスワードを暗号化せずにネットワークへ流さないためです。サーバーの管理者に、"
                   "サーバーの firebird.conf の WireCrypt を Enabled か Required にしてもらってください。")
            .arg(serverOf(context.databaseName));
    // The client's own wait for the server's first answer ran out (or what answered was no
    // database server).
    if (e.hasCode(isc_connect_reject) && server)
        return unansweredServerAdvice(context);
    // The session was ended on the server's side: the administrator deleted it (casefolio-initdb
    // --revoke and --remove-user do), or the database or the server was shut down.
    if (e.hasCode(isc_att_shutdown))
        return QStringLiteral(
            "データベースの管理者かサーバーが、この接続を終わらせました（利用者の権限の取り消し、"
            "データベースの停止など）。もう一度操作すると、改めて接続します。");
    if (e.hasCode(isc_network_error) || e.hasCode(isc_net_connect_err))
        return QStringLiteral("データベースサーバー %1 に接続できません。サーバーが動いているか、%2 の "
                              "Server_SYS にあるサーバー名とポート（%3）が正しいかを確かめてください。")
            .arg(serverOf(context.databaseName), settingsNamed(context), name);
    // isc_no_priv counts here only with the argument read-write, where the advice is about the
    // file's permissions. Without it the error falls through to the user's rights near the end, so
    // this test has to stay above that one.
    if (e.hasCode(isc_read_only_database) || e.hasSystemError(EROFS) || e.hasSystemError(EACCES) ||
        e.hasSystemError(EPERM) || (e.hasCode(isc_no_priv) && e.hasArgument(QStringLiteral("read-write"))))
        return QStringLiteral(
                   "データベースファイル %1 に書き込めません（読み取り専用か、書き込む権限がありません）。"
                   "ファイルと、そのフォルダーの権限を確かめてください。")
            .arg(name);
    // Both conditions are needed: ENOENT says that something is missing, and isc_io_error ties it
    // to the engine's file access.
    if (e.hasCode(isc_io_error) && e.hasSystemError(ENOENT)) {
        if (server)
            return QStringLiteral("サーバー上にデータベースファイル %1 がありません。%2 の Server_SYS "
                                  "を確かめてください。")
                .arg(name, settingsNamed(context));
        return QStringLiteral("データベースファイル %1 がありません。%2 の指定を確かめるか、"
                              "casefolio-initdb %1 で新しいデータベースを作ってください。")
            .arg(name, settingsNamed(context));
    }
    // A file of an older engine (Firebird 2.5 and before): its own gbak writes a backup that
    // this one restores into a new file.
    if (e.hasCode(isc_wrong_ods) && !server)
        return QStringLiteral("データベースファイル %1 は古い版の Firebird（2.5 "
                              "以前）で作られた形式のため、このままでは開けません。"
                              "ファイルは変えていません。そのデータベースを使っていた古い Firebird の gbak "
                              "でバックアップを取り、"
                              "それをここで新しいファイルに戻してください。古い版のある機械で: gbak -b %1 "
                              "DATA.fbk 、ここで: casefolio-backup --restore DATA.fbk data/DATA-new.FDB 。"
                              "戻したファイルを %1 と入れ替えると使えます。")
            .arg(name);
    if (isDamagedDatabase(e))
        return QStringLiteral("データベース %1 が壊れているか、この形式のデータベースではありません。"
                              "バックアップから戻してください（gbak -c で新しいファイルに戻します）。")
            .arg(name);
    // A right on data, or (isc_dyn_no_priv) on a change of the database's metadata.
    if (e.hasCode(isc_no_priv) || e.hasCode(isc_dyn_no_priv))
        return QStringLiteral("データベースのユーザー「%1」には、この操作の権限がありません。"
                              "データベースの管理者に権限を付けてもらってください。")
            .arg(context.userName);
    return {};
}

// Each remedy is a function that gets the database name or the connection as its argument, so one
// object serves every database. The lambdas capture nothing and depend on nothing from this call.
ArticleAdvice programArticleAdvice() {
    ArticleAdvice advice;
    advice.upgradeOnServer = [](const QString& databaseName) {
        return QStringLiteral(
                   "データベースの管理者に、サーバーで casefolio-initdb --upgrade %1 を実行してもらってから、"
                   "もう一度操作してください。")
            .arg(databaseName);
    };
    advice.upgradeByHand = [](const QString& databaseName) {
        return QStringLiteral(
                   "データベースを作った利用者（または管理者）が casefolio-initdb --upgrade %1 を実行すると、"
                   "このプログラムで使える形式になります。")
            .arg(databaseName);
    };
    advice.grantRole = [](const ConnectionSettings& connection) {
        // One arg call fills the places in order: for user alice and database host:/path the
        // command reads casefolio-initdb --grant alice host:/path, and kUserRole goes into the
        // role= line.
        return QStringLiteral(
                   "データベースの管理者に casefolio-initdb --grant %1 %2 でロールを付けてもらい、"
                   "~/.config/casefolio/casefolio.conf の [database] に role=%3 と書いてください。")
            .arg(connection.userName(), connection.DatabaseName, kUserRole);
    };
    return advice;
}

QString abandonedOperationMessage(const QString& databaseName, bool write) {
    // Only a write leaves open whether something was stored. The check these words promise is the
    // work of findUnconfirmedWrite.
    if (write)
        return QStringLiteral(
                   "データベース %1 "
                   "から応答がないため、待つのをやめました。記事が保存されたかどうかは分かりません。"
                   "入力した内容はそのままです。次にデータベースにつながったときに確かめてお知らせします。")
            .arg(shown(databaseName));
    return QStringLiteral("データベース %1 から応答がないため、待つのをやめました。")
        .arg(shown(databaseName));
}

QString abandonedOperationAdvice(const QString& databaseName, bool serverSilent) {
    // Here the database did not take a cancel, so the advice mentions neither the network nor
    // databaseName.
    if (!serverSilent)
        return QStringLiteral("キャンセルしましたが、データベースが止まりませんでした。しばらくしてから、もう"
                              "一度操作してください。");
    // Concerns a connection that was already up, hence answer_timeout_seconds;
    // unansweredServerAdvice names connect_timeout_seconds, for a server that never gave its first
    // answer.
    return QStringLiteral(
               "データベースサーバー %1 との通信が途絶えました。ネットワーク（LAN、無線 "
               "LAN、VPN）がつながっているか、"
               "サーバーが動いているかを確かめてから、もう一度操作してください。待つ時間は "
               "~/.config/casefolio/casefolio.conf の [database] answer_timeout_seconds（秒）です。")
        .arg(serverOf(databaseName));
}

} // namespace casefolio::data
