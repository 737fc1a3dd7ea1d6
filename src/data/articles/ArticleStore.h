#pragma once

#include "Article.h"
#include "ArticleHistory.h"
#include "data/firebird/IBComponents.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>
#include <vector>

namespace casefolio::data {

// Which column the list's search looks in.
enum class SearchField { Title, Summary, Memo };

// The list window's search as plain values: the field, the user's text (unchanged; the store
// makes the LIKE pattern of it) and the two state boxes.
struct ArticleSearch {
    SearchField field = SearchField::Title;
    QString text;
    bool showDone = false; // 対応済みを表示
    bool showOpen = false; // 未対応を表示; both ticked shows both, as neither does
};

// Where a list's reading stood: what changed after it is found from here (changesSince).
struct ChangeMarks {
    qint32 highestKey = 0; // the highest key stored (0: no article)
    qint64 historyId = 0;  // the history's newest row (0: none yet, or no history)
};

// What other users changed after the marks: the articles the history names (replaced, deleted,
// brought back) as they are stored now, the keys among them under which nothing is stored any
// more, and how many articles lie above the marks' highest key.
struct ArticleChanges {
    std::vector<ArticleTexts> stored;
    QList<qint32> deleted;
    qint64 newArticles = 0;
    QList<qint64> historyIds; // the history's rows read, oldest first
    bool history = false;     // whether the database keeps the history (else only newArticles)
};

// The connection, transaction and statement runner the article operations run on: the data
// module's IBDatabase1, IBTransaction1 and IBQuery1 (TDM::articles()), or a set of a program's
// own (the benchmark).
struct ArticleConnection {
    IBDatabase& database;
    IBTransaction& transaction;
    IBQuery& query;
};

// Every statement on LIST_TOROKU, run on the connection's runner in the order the article
// operations give them. One object serves one operation
// of a window's handler: the handler connects through it, runs its operations, and
// disconnects.
//
// A right the engine refuses (a user without the role CASEFOLIO_USER, or a server database
// older than the role) ends the operation with words on what is missing and who grants it.
//
// The object is also the operation's guard: when it is left by an exception (a statement
// refused, a conversion failed, the connection lost), it rolls the open transaction back and
// closes the connection, so that no later disconnect commits half of the operation. A handler
// that returns normally leaves the connection as its steps left it.
class ArticleStore {
  public:
    explicit ArticleStore(ArticleConnection connection);
    ~ArticleStore();
    ArticleStore(const ArticleStore&) = delete;
    ArticleStore& operator=(const ArticleStore&) = delete;

    // Connects the database and points the transaction and the runner at it.
    void connect();
    // Disconnects, which commits the open transaction.
    void disconnect();

    // Gets each row as it is read, and may move its texts out (the store does not read them
    // again); it may also report progress, and stop the reading by throwing (Cancelled when the
    // user stops it), which leaves the store as any error does.
    using RowSink = std::function<void(ArticleTexts&)>;
    // Every article whose title is not NULL, in key order (the list's opening).
    void listAll(const RowSink& row);
    // The display's search, in key order.
    void search(const ArticleSearch& search, const RowSink& row);

    // A statement's lines and its text parameters by name.
    struct Statement {
        QStringList lines;
        QList<std::pair<QString, QString>> texts;
    };
    // The statement that search() runs for the search (the benchmark runs it on its own too):
    // on the search copies (schema version 4) when the database has them, in the database's
    // SQL dialect (1 knows no NATURAL JOIN).
    static Statement searchStatement(const ArticleSearch& search, bool searchCopies, int dialect = 3);
    // The article stored under the key; empty texts throughout when there is none.
    ArticleTexts load(qint32 key);

    // The highest key stored; 0 when there is no article.
    qint32 highestKey();
    // Every article whose key is above the given one, in key order (what was stored since the
    // highest key was read).
    std::vector<ArticleTexts> articlesAbove(qint32 key);

    // Where the articles stand now, read before a list is read (a local file of an older version
    // is brought up to date first: its lists then hear of changes, schema version 9).
    ChangeMarks changeMarks();
    // What changed since the marks: the history's rows above historyIdAbove and the articles
    // above highestKey. Reads only; the database's version is left as it is (without the
    // history, only the new articles are counted).
    ArticleChanges changesSince(qint32 highestKey, qint64 historyIdAbove);

    // A new article under the key the trigger gives it (KEY1 of the texts is not used); ends
    // disconnected, committed. With a key trigger another program made, it takes the register
    // lock first (RegisterLock.h).
    // highestKeyBefore, when given, is told the highest key stored just before the article is
    // sent (not told when the user may not read it), by which the article can be recognised
    // should the answer never come.
    void registerNew(const ArticleTexts& article, const std::function<void(qint32)>& highestKeyBefore = {});

    // Gives the next article to store into its argument; false when there is none left. It may
    // throw to stop (Cancelled when the user stops), which stores nothing.
    using ArticleSource = std::function<bool(ArticleTexts&)>;
    // Every article of the source as a new article (an import), each under the key the trigger
    // gives it, all in one transaction that is locked and committed as registerNew's is: the
    // same register path, with the INSERT prepared once. stored(n) follows each article (n so
    // far) and may throw as the source may. Any error, a cancel included, rolls back the whole:
    // nothing is stored. Ends disconnected, committed; returns how many were stored.
    qint64 registerNewArticles(const ArticleSource& next, const std::function<void(qint64)>& stored = {});
    // The article stored again under the key; ends disconnected, committed. With the program's
    // own key trigger, one transaction asks the trigger to keep the key; with another program's,
    // the trigger is switched off meanwhile, under the register lock throughout, and another
    // user's register in the way is reported with a text that asks the user to press again.
    // On a failure the stored article (and the trigger) stay or are put back as they were.
    //
    // `loaded` is the article as the form loaded it (load()'s texts, unchanged): in the
    // replace's own transaction, with the stored row locked, the stored article must still be
    // that one in every column, or nothing is written and ArticleChangedMeanwhile says what
    // happened (changed, or deleted) and, where the history knows, who and when.
    void replace(qint32 key, const ArticleTexts& article, const ArticleTexts& loaded);
    // "Store over theirs", after ArticleChangedMeanwhile: the article is stored over whatever is
    // stored now (the version it ends stays in the history). An article deleted meanwhile is
    // never stored again this way: ArticleChangedMeanwhile (Deleted), and nothing is written
    // (restoreDeleted or registerNew bring it back).
    void replaceOverTheirs(qint32 key, const ArticleTexts& article);
    // The replace as the windows made it before the check: stored over whatever is stored, and
    // stored again when it was deleted meanwhile. The entry form passes what it loaded; this is
    // kept for the tests that write as another program would, regardless.
    void replace(qint32 key, const ArticleTexts& article);
    // Deletes the article under the key and commits; checked against `loaded` as replace is.
    void remove(qint32 key, const ArticleTexts& loaded);
    // Deletes the article under the key, whatever is stored, and commits.
    void remove(qint32 key);

    // Whether the database keeps the articles' history (schema version 8; a server's database
    // once its administrator upgraded it). Without it the operations below throw.
    bool hasHistory();
    // The versions the history keeps of the key, newest first (the stored article is not among
    // them: load() reads it).
    QList<ArticleVersion> history(qint32 key);
    // The articles deleted and not brought back: for each key whose newest history row is a
    // delete and under which nothing is stored now, that row; newest first.
    QList<ArticleVersion> deletedArticles();
    // Brings back the deleted article of the key (its newest history row, a delete): under its
    // old key when that is free, else as a new article under the key the trigger gives it;
    // a 'RESTORE' row in the history says which. Ends disconnected, committed. An article that
    // is no longer deleted (brought back meanwhile) is ArticleChangedMeanwhile (Changed).
    RestoredArticle restoreDeleted(qint32 key);
    // "Bring back this version": the version's texts stored over the article, checked against
    // the article the form loaded as replace is.
    void bringBack(const ArticleVersion& version, const ArticleTexts& loaded);

  private:
    // A local file of an older version is brought up to date once per run, before the first
    // search, register or replace, which use what the newer versions add (the search copies,
    // the key trigger that keeps keys); a server's database by its administrator. An upgrade
    // that fails leaves the file as it was, and the operations run as its version allows.
    void upgradeLocalFileOnce();
    // Whether the database keeps search copies that answer for every searched column.
    bool hasSearchCopies();
    void runList(const RowSink& row);
    ArticleTexts loadArticle(qint32 key);
    void registerNewArticle(const ArticleTexts& article, const std::function<void(qint32)>& highestKeyBefore);
    qint64 registerArticles(const ArticleSource& next, const std::function<void(qint64)>& stored);
    // What a replace checks before it writes.
    enum class ReplaceCheck { Nothing, Present, AsLoaded };
    void replaceArticle(qint32 key, const ArticleTexts& article, ReplaceCheck check,
                        const ArticleTexts* loaded);
    void removeArticle(qint32 key, const ArticleTexts* loaded);
    RestoredArticle restoreArticle(qint32 key);
    // Names the desktop user for the history on a local file (the session's CASEFOLIO_CHANGED_BY).
    void nameTheChanger();
    ArticleConnection m_c;
    int m_uncaughtAtStart;
};

} // namespace casefolio::data
