/*
 * Words the history's actions and the conflict error for the user, and prunes old history rows.
 * The exception's message is composed during its construction from the key, what happened and the
 * optional history row.
 */
#include "ArticleHistory.h"

#include "data/firebird/QuerySession.h"

namespace casefolio::data {

QString historyActionText(HistoryAction action) {
    switch (action) {
    case HistoryAction::Replace:
        return QStringLiteral("書き換え");
    case HistoryAction::Delete:
        return QStringLiteral("削除");
    case HistoryAction::Restore:
        return QStringLiteral("復元");
    }
    return QString();
}

namespace {

// "記事 12 は、読み込んだ後で alice さん（2026/12/18 10:05）が書き換えました。" and what happened
// to the form's article: nothing was written.
QString changedMeanwhileMessage(qint32 key, ArticleChangedMeanwhile::What what,
                                const std::optional<ArticleVersion>& change) {
    // Stays when there is no history row or its name is blank; the time is then left out too.
    QString who = QStringLiteral("他の利用者");
    if (change && !change->changedBy.trimmed().isEmpty()) {
        who = change->changedBy.trimmed() + QStringLiteral(" さん");
        if (change->changedAt.isValid())
            who +=
                QStringLiteral("（%1）").arg(change->changedAt.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
    }
    QString done;
    // Deleted decides the verb whatever the history row says; the row's action matters only for
    // Changed, where a Restore gets its own verb.
    if (what == ArticleChangedMeanwhile::What::Deleted)
        done = QStringLiteral("削除しました");
    else if (change && change->action == HistoryAction::Restore)
        done = QStringLiteral("元に戻しました");
    else
        done = QStringLiteral("書き換えました");
    // The name and verb go in through one two-argument call, so a user name containing "%3" is not
    // itself filled in.
    return QStringLiteral("記事 %1 は、読み込んだ後で%2が%3。何も書き込んでいません。")
        .arg(key)
        .arg(who, done);
}

} // namespace

// The base is initialised before the members, so the message reads `change` before it is moved
// from.
ArticleChangedMeanwhile::ArticleChangedMeanwhile(qint32 key, What what, std::optional<ArticleTexts> stored,
                                                 std::optional<ArticleVersion> change)
    : DatabaseError(changedMeanwhileMessage(key, what, change)), m_key(key), m_what(what),
      m_stored(std::move(stored)), m_change(std::move(change)) {}

int pruneHistory(const ConnectionSettings& administrator, int days) {
    // A negative number must not reach the statement: -5 would give "DATEADD(--5", and "--" starts
    // an SQL comment.
    if (days < 0)
        throw Error(QStringLiteral("日数は 0 以上で指定してください。"));
    QuerySession session(administrator);
    const int pruned = session.execute(
        QStringLiteral(
            "DELETE FROM LIST_TOROKU_HISTORY WHERE CHANGED_AT < DATEADD(-%1 DAY TO CURRENT_TIMESTAMP)")
            .arg(days));
    session.close();
    return pruned;
}

} // namespace casefolio::data
