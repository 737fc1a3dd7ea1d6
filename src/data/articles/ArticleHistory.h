#pragma once

#include "Article.h"
#include "data/firebird/Connection.h"
#include "platform/core/Error.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace casefolio::data {

// The articles' history (schema version 8, LIST_TOROKU_HISTORY): every version of an article
// that a replace or a delete ended, whoever wrote it and however (the program, another program,
// isql), kept by a trigger on LIST_TOROKU; and the deleted articles the program brought back.
// Kept until the administrator prunes it (pruneHistory); members read it and add to it only.

// The first version with the history.
inline constexpr int kHistoryVersion = 8;

enum class HistoryAction {
    Replace, // the version was replaced (by the program's replace, or an UPDATE of any writer)
    Delete,  // the version was deleted
    Restore, // the version was brought back after its delete (restoredAs: the key it went in under)
};

// One row of the history.
struct ArticleVersion {
    qint64 historyId = 0; // in the order the engine kept them
    HistoryAction action = HistoryAction::Replace;
    ArticleTexts texts;  // KEY1 is the article's key
    QString changedBy;   // the server's user; on a local file the desktop user
    QDateTime changedAt; // the database's local time
    qint32 restoredAs = 0;
};

// What the history says of the action, in the words the windows show ("書き換え", ...).
QString historyActionText(HistoryAction action);

// A checked replace or delete found the stored article other than the one the form loaded:
// another user (another window, another program) changed or deleted it meanwhile. Nothing was
// written. The window asks what to do: store the form's article as a new one
// (ArticleStore::registerNew), store it over theirs (ArticleStore::replaceOverTheirs; theirs
// stays in the history), or drop it and load theirs.
class ArticleChangedMeanwhile : public DatabaseError {
  public:
    enum class What { Changed, Deleted };
    ArticleChangedMeanwhile(qint32 key, What what, std::optional<ArticleTexts> stored,
                            std::optional<ArticleVersion> change);

    qint32 key() const { return m_key; }
    What happened() const { return m_what; }
    // The article as it is stored now (Changed); none when it is deleted. happened() says which.
    const std::optional<ArticleTexts>& stored() const { return m_stored; }
    // The history's row of the change that ended the loaded version (who, when); none when the
    // database keeps no history yet, or it was pruned.
    const std::optional<ArticleVersion>& change() const { return m_change; }

  private:
    qint32 m_key;
    What m_what;
    std::optional<ArticleTexts> m_stored;
    std::optional<ArticleVersion> m_change;
};

// What a restore of a deleted article did.
struct RestoredArticle {
    qint32 key = 0;           // the key it is stored under now
    bool underOldKey = false; // false: its old key was taken, it went in as a new article
};

// Deletes the history's rows kept more than `days` days ago (0: every row), as the database's
// administrator; returns how many. Without a prune the history keeps everything.
int pruneHistory(const ConnectionSettings& administrator, int days);

} // namespace casefolio::data
