#include "ArticleStore.h"

#include "RegisterLock.h"
#include "Schema.h"
#include "SearchPattern.h"
#include "data/engine/SchemaChangeLock.h"
#include "platform/core/Error.h"
#include "platform/core/Settings.h"
#include "platform/core/WaitNotice.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace casefolio::data {

namespace {

// How long a statement waits for another program's change of the schema of a shared local
// file (a register or a replace, normally well under a second), and a change for the others'
// statements, before it gives up and says so: as long as a register waits for the register
// lock.
int schemaLockWaitMs() {
    return platform::Settings::registerWaitSeconds() * 1000;
}

const QString kReadBusyMessage =
    QStringLiteral("他のプログラムが同じデータベースに記事を登録しているため、読み込めませんでした。"
                   "もう一度お試しください。");

// Runs an operation; a right the engine refused is explained by what is missing (the role, or
// the administrator's upgrade of the database).
template <typename F> decltype(auto) explainingRefusals(const ArticleConnection& c, F&& operation) {
    try {
        return std::forward<F>(operation)();
    } catch (DatabaseError& e) {
        adviseOnRefusedRight(c.database.Connection, e);
        throw;
    }
}

// A statement's hold of the schema change lock: alone, like a change. Two programs whose
// statements both reload the key trigger's definition after a change (each engine keeps its own
// cache) collide in the engine even without a change running: under load, one of two programs
// listing at once read "BLOB not found.", or a delete it had committed was still listed.
SchemaChangeLock statementLock(const ArticleConnection& c) {
    return SchemaChangeLock(c.database.Connection.embeddedFile(), SchemaChangeLock::Kind::Change,
                            schemaLockWaitMs(), kReadBusyMessage);
}

// One line per article column, each after the prefix, every line but the last ending in ",".
void addColumnLines(IBQuery& q, const QString& prefix) {
    for (size_t i = 0; i < kArticleColumns.size(); ++i)
        q.SQL.Add(prefix + QLatin1String(kArticleColumns[i].name) +
                  (i + 1 < kArticleColumns.size() ? QStringLiteral(",") : QString()));
}

void addInsertStatement(IBQuery& q) {
    q.SQL.Add(QStringLiteral("INSERT INTO LIST_TOROKU"));
    q.SQL.Add(QStringLiteral("("));
    addColumnLines(q, QStringLiteral("  "));
    q.SQL.Add(QStringLiteral(")"));
    q.SQL.Add(QStringLiteral("VALUES"));
    q.SQL.Add(QStringLiteral("("));
    addColumnLines(q, QStringLiteral("  :"));
    q.SQL.Add(QStringLiteral(");"));
}

// KEY1 as an integer, every other column as the unchanged text (an empty text, not NULL).
void bindArticle(IBQuery& q, qint32 key, const ArticleTexts& article) {
    for (const ArticleColumn& column : kArticleColumns) {
        IBQuery::Param& param = q.ParamByName(QLatin1String(column.name));
        if (column.member == &ArticleTexts::KEY1)
            param.setAsInteger(key);
        else
            param.setAsString(article.*column.member);
    }
}

ArticleTexts readArticle(const IBQuery& q) {
    ArticleTexts article;
    for (const ArticleColumn& column : kArticleColumns)
        article.*column.member = q.FieldByName(QLatin1String(column.name)).AsString();
    return article;
}

void switchKeyTrigger(IBQuery& q, bool active) {
    q.SQL.Clear();
    q.SQL.Add(active ? QStringLiteral("ALTER TRIGGER TRG_REPORT ACTIVE ;")
                     : QStringLiteral("ALTER TRIGGER TRG_REPORT INACTIVE ;"));
    q.ExecSQL();
}

// Under the register lock no replace is running, so a key trigger found off is what a replace
// that stopped half-way (a crash) left behind; a new article would then be stored under the 0
// it passes. Switch it on, committed, then take the lock again (the commit ended it) and look
// once more.
void ensureKeyTriggerActive(IBDatabase& database, IBQuery& q) {
    for (int round = 0;; ++round) {
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS"));
        q.SQL.Add(QStringLiteral("WHERE RDB$TRIGGER_NAME = 'TRG_REPORT';"));
        q.Open();
        const bool inactive = !q.Eof() && q.FieldByName(QStringLiteral("RDB$TRIGGER_INACTIVE")).AsString() ==
                                              QLatin1String("1");
        q.Close();
        if (!inactive)
            return;
        if (round == 3)
            throw DatabaseError(
                QStringLiteral("記事番号を振るトリガー TRG_REPORT を有効にできませんでした。"));
        switchKeyTrigger(q, true);
        database.setConnected(false);
        database.setConnected(true);
        lockRegisterRow(q);
    }
}

// How the database's key trigger lets a replace store its article under the key it had.
enum class KeyKeeping {
    // The program's own trigger (schema version 7) keeps the key an insert gives when the
    // inserting transaction asks it to: a replace is one transaction, and the trigger is never
    // switched.
    InTransaction,
    // Any other TRG_REPORT (another program's, or one found switched off): switched off for
    // every connection while the replace stores the article, under the register lock.
    BySwitch,
};

// Asked in the operation's transaction, and committed: the register lock's transaction starts
// afresh, with its time-out.
KeyKeeping keyKeepingOf(const ArticleConnection& c) {
    bool keepsInTransaction = false;
    {
        const SchemaChangeLock schemaLock = statementLock(c);
        IBQuery& q = c.query;
        q.SQL.Clear();
        q.SQL.Add(
            QStringLiteral("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'TRG_REPORT' AND"));
        q.SQL.Add(QStringLiteral(
            "  RDB$TRIGGER_INACTIVE = 0 AND RDB$TRIGGER_SOURCE CONTAINING 'CASEFOLIO_KEEP_KEY'"));
        q.Open();
        keepsInTransaction = q.takeString(0) != QLatin1String("0");
        q.Close();
    }
    c.transaction.Commit();
    return keepsInTransaction ? KeyKeeping::InTransaction : KeyKeeping::BySwitch;
}

// The statements after this one, in the same transaction, store a replaced article under the
// key they give (the program's own key trigger reads this).
void keepKeyInThisTransaction(IBQuery& q) {
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral(
        "SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'CASEFOLIO_KEEP_KEY', '1') FROM RDB$DATABASE"));
    q.Open();
    q.Close();
}

void insertArticleStatement(IBQuery& q, qint32 key, const ArticleTexts& article) {
    q.SQL.Clear();
    addInsertStatement(q);
    q.Close();
    bindArticle(q, key, article);
    q.Open();
}

// Whether the two hold the same texts in every stored column (the key aside).
bool sameArticle(const ArticleTexts& a, const ArticleTexts& b) {
    for (const ArticleColumn& column : kArticleColumns)
        if (column.member != &ArticleTexts::KEY1 && a.*column.member != b.*column.member)
            return false;
    return true;
}

// Whether anything is stored under the key, as the open transaction reads it.
bool keyIsStored(IBQuery& q, qint32 key) {
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU WHERE KEY1 = :KEY1"));
    q.ParamByName(QStringLiteral("KEY1")).setAsInteger(key);
    q.Open();
    const bool stored = q.takeString(0) != QLatin1String("0");
    q.Close();
    return stored;
}

void runDelete(IBQuery& q, qint32 key) {
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("DELETE FROM LIST_TOROKU"));
    q.SQL.Add(QStringLiteral("WHERE"));
    q.SQL.Add(QStringLiteral("  (KEY1   = :KEY1  );"));
    q.ParamByName(QStringLiteral("KEY1")).setAsInteger(key);
    q.ExecSQL();
}

void runPlain(IBQuery& q, const QString& sql) {
    q.SQL.Clear();
    q.SQL.Add(sql);
    q.ExecSQL();
}

const QString kHistoryTable = QStringLiteral("LIST_TOROKU_HISTORY");

bool historyTableExists(IBQuery& q) {
    q.SQL.Clear();
    q.SQL.Add(
        QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'LIST_TOROKU_HISTORY'"));
    q.Open();
    const bool exists = q.takeString(0) != QLatin1String("0");
    q.Close();
    return exists;
}

// The history's columns as the versions are read, each prefixed (a table's alias).
void addVersionColumns(IBQuery& q, const QString& prefix) {
    q.SQL.Add(QStringLiteral("SELECT ") + prefix + QStringLiteral("HISTORY_ID, ") + prefix +
              QStringLiteral("ACTION,"));
    for (const ArticleColumn& column : kArticleColumns)
        q.SQL.Add(QStringLiteral("  ") + prefix + QLatin1String(column.name) + QLatin1Char(','));
    // The time as numbers: a timestamp cast to text is "2026-12-18 10:05:09.1234" in dialect 3
    // but "18-DEC-2026 10:05:09.1234" in a dialect 1 database, and longer from ten o'clock.
    const auto part = [&](const char* unit) {
        return QStringLiteral("EXTRACT(%1 FROM %2CHANGED_AT)").arg(QLatin1String(unit), prefix);
    };
    q.SQL.Add(QStringLiteral("  ") + prefix + QStringLiteral("CHANGED_BY, ") + part("YEAR") +
              QStringLiteral(" || '-' || ") + part("MONTH") + QStringLiteral(" || '-' || ") + part("DAY") +
              QStringLiteral(" || ' ' || ") + part("HOUR") + QStringLiteral(" || ':' || ") + part("MINUTE") +
              QStringLiteral(" || ':' || ") + part("SECOND") + QStringLiteral(" AS CHANGED_AT, ") + prefix +
              QStringLiteral("RESTORED_AS"));
}

HistoryAction historyActionOf(const QString& stored) {
    const QString action = stored.trimmed();
    if (action == QLatin1String("DELETE"))
        return HistoryAction::Delete;
    if (action == QLatin1String("RESTORE"))
        return HistoryAction::Restore;
    return HistoryAction::Replace;
}

// "2026-12-18 10:5:9.1234", as addVersionColumns reads the time (seconds with a fraction).
QDateTime historyTimeOf(const QString& text) {
    static const QRegularExpression parts(
        QStringLiteral("^(\\d+)-(\\d+)-(\\d+) (\\d+):(\\d+):(\\d+)(?:\\.(\\d*))?$"));
    const QRegularExpressionMatch m = parts.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    const auto number = [&](int i) { return m.captured(i).toInt(); };
    return QDateTime(QDate(number(1), number(2), number(3)),
                     QTime(number(4), number(5), number(6),
                           m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt()));
}

QList<ArticleVersion> readVersions(IBQuery& q) {
    QList<ArticleVersion> versions;
    q.Open();
    while (!q.Eof()) {
        ArticleVersion v;
        v.historyId = q.FieldByName(QStringLiteral("HISTORY_ID")).AsString().toLongLong();
        v.action = historyActionOf(q.FieldByName(QStringLiteral("ACTION")).AsString());
        v.texts = readArticle(q);
        v.changedBy = q.FieldByName(QStringLiteral("CHANGED_BY")).AsString().trimmed();
        v.changedAt = historyTimeOf(q.FieldByName(QStringLiteral("CHANGED_AT")).AsString());
        v.restoredAs = q.FieldByName(QStringLiteral("RESTORED_AS")).AsString().toInt();
        versions.append(std::move(v));
        q.Next();
    }
    q.Close();
    return versions;
}

// The versions of the key, newest first.
QList<ArticleVersion> versionsOf(IBQuery& q, qint32 key) {
    q.SQL.Clear();
    addVersionColumns(q, QString());
    q.SQL.Add(QStringLiteral("FROM LIST_TOROKU_HISTORY WHERE KEY1 = :KEY1 ORDER BY HISTORY_ID DESC"));
    q.ParamByName(QStringLiteral("KEY1")).setAsInteger(key);
    return readVersions(q);
}

// What the check found, with the history's word on who and when: the change that ended the
// version the form loaded (the newest kept version equal to it), else the newest change.
ArticleChangedMeanwhile changedMeanwhile(IBQuery& q, qint32 key, std::optional<ArticleTexts> stored,
                                         const ArticleTexts* loaded) {
    std::optional<ArticleVersion> change;
    if (historyTableExists(q)) {
        const QList<ArticleVersion> versions = versionsOf(q, key);
        if (stored && loaded)
            for (const ArticleVersion& v : versions)
                if (sameArticle(v.texts, *loaded)) {
                    change = v;
                    break;
                }
        if (!change && !versions.isEmpty())
            change = versions.first();
    }
    const auto what =
        stored ? ArticleChangedMeanwhile::What::Changed : ArticleChangedMeanwhile::What::Deleted;
    return ArticleChangedMeanwhile(key, what, std::move(stored), std::move(change));
}

// The delete of a checked replace or delete, in the operation's transaction: the row it deletes
// (read by the delete itself, so that no other change comes between) must be the article the
// form loaded (`loaded`; none: whatever is stored), and be there at all. Otherwise the delete
// is undone and the operation ends here, having written nothing. The delete needs no right
// beyond the ones a replace has (a read that locks, WITH LOCK, would need UPDATE).
void deleteCheckedArticle(IBQuery& q, qint32 key, const ArticleTexts* loaded) {
    runPlain(q, QStringLiteral("SAVEPOINT CASEFOLIO_CHECKED_DELETE"));
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("DELETE FROM LIST_TOROKU WHERE KEY1 = :KEY1 RETURNING"));
    addColumnLines(q, QStringLiteral("  "));
    q.ParamByName(QStringLiteral("KEY1")).setAsInteger(key);
    q.Open();
    // With no row deleted, the engine returns NULLs.
    std::optional<ArticleTexts> stored;
    if (q.RowsAffected() > 0)
        stored = readArticle(q);
    q.Close();
    if (stored && (!loaded || sameArticle(*stored, *loaded)))
        return;
    runPlain(q, QStringLiteral("ROLLBACK TO SAVEPOINT CASEFOLIO_CHECKED_DELETE"));
    throw changedMeanwhile(q, key, std::move(stored), loaded);
}

// Copies the texts of a history row into a new article under the key (0: the key the trigger
// gives), as the bytes the history keeps; returns the key it went in under.
qint32 insertFromHistory(IBQuery& q, qint64 historyId, qint32 key) {
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("INSERT INTO LIST_TOROKU ("));
    addColumnLines(q, QStringLiteral("  "));
    q.SQL.Add(QStringLiteral(") SELECT CAST(:KEY1 AS INTEGER),"));
    for (size_t i = 1; i < kArticleColumns.size(); ++i)
        q.SQL.Add(QStringLiteral("  ") + QLatin1String(kArticleColumns[i].name) +
                  (i + 1 < kArticleColumns.size() ? QStringLiteral(",") : QString()));
    q.SQL.Add(QStringLiteral("FROM LIST_TOROKU_HISTORY WHERE HISTORY_ID = :HISTORY_ID"));
    q.SQL.Add(QStringLiteral("RETURNING KEY1"));
    q.ParamByName(QStringLiteral("KEY1")).setAsInteger(key);
    q.ParamByName(QStringLiteral("HISTORY_ID")).setAsInteger(static_cast<qint32>(historyId));
    q.Open();
    const qint32 storedUnder = q.FieldByName(QStringLiteral("KEY1")).AsString().toInt();
    q.Close();
    return storedUnder;
}

// The history's RESTORE row of a deleted article brought back: the texts of its delete row,
// and the key they went in under.
void addRestoreRow(IBQuery& q, qint64 historyId, qint32 restoredAs) {
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("INSERT INTO LIST_TOROKU_HISTORY ("));
    addColumnLines(q, QStringLiteral("  "));
    q.SQL.Add(QStringLiteral(", ACTION, RESTORED_AS) SELECT"));
    addColumnLines(q, QStringLiteral("  "));
    q.SQL.Add(QStringLiteral(", 'RESTORE', CAST(:RESTORED_AS AS INTEGER)"));
    q.SQL.Add(QStringLiteral("FROM LIST_TOROKU_HISTORY WHERE HISTORY_ID = :HISTORY_ID"));
    q.ParamByName(QStringLiteral("RESTORED_AS")).setAsInteger(restoredAs);
    q.ParamByName(QStringLiteral("HISTORY_ID")).setAsInteger(static_cast<qint32>(historyId));
    q.ExecSQL();
}

// The delete row a restore brings back: the key's newest history row, which must be a delete.
ArticleVersion deletedVersionOf(IBQuery& q, qint32 key) {
    const QList<ArticleVersion> versions = versionsOf(q, key);
    if (!versions.isEmpty() && versions.first().action == HistoryAction::Delete)
        return versions.first();
    std::optional<ArticleVersion> change;
    if (!versions.isEmpty())
        change = versions.first();
    throw ArticleChangedMeanwhile(key,
                                  keyIsStored(q, key) ? ArticleChangedMeanwhile::What::Changed
                                                      : ArticleChangedMeanwhile::What::Deleted,
                                  std::nullopt, std::move(change));
}

// The desktop user running the program, as the history names them on a local file.
QString desktopUserName() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

// The lock a register of new articles holds on a shared local file. With the program's own key
// trigger no replace ever switches it off: a statement's share is enough. Another program's
// trigger is touched (ALTER TRIGGER): no other program's statement runs until the register ends.
SchemaChangeLock registerSchemaLock(const ArticleConnection& c, KeyKeeping keeping) {
    if (keeping == KeyKeeping::InTransaction)
        return statementLock(c);
    return SchemaChangeLock(c.database.Connection.embeddedFile(), SchemaChangeLock::Kind::Change,
                            schemaLockWaitMs(), registerBusyMessage());
}

// New articles as a register stores them. The entry form's register (one article) and an import
// (many, in one transaction) both store through this, so that a change of the register path
// reaches both.
class NewArticleRegister {
  public:
    // With another program's key trigger, register operations run one at a time: no replace can
    // have the key trigger off while these articles go in; the register lock ends with this
    // operation's commit (or its roll-back). The INSERT is prepared once for all the articles.
    NewArticleRegister(const ArticleConnection& c, KeyKeeping keeping)
        : m_c(c), m_schemaLock(registerSchemaLock(c, keeping)) {
        IBQuery& q = m_c.query;
        q.SQL.Clear();
        q.Close();
        if (keeping == KeyKeeping::BySwitch) {
            lockRegisterRow(q);
            ensureKeyTriggerActive(m_c.database, q);

            q.SQL.Clear();
            q.SQL.Add(QStringLiteral("ALTER TRIGGER TRG_REPORT"));
            q.Open();
        }

        q.SQL.Clear();
        addInsertStatement(q);
        q.Prepare();
    }

    // One article under the key the trigger gives it: KEY1 goes in as 0, as from every new
    // article's register.
    void add(const ArticleTexts& article) {
        IBQuery& q = m_c.query;
        q.Close();
        bindArticle(q, 0, article);
        q.ExecSQL();
    }

    // Commits the articles, which ends the register lock, and disconnects.
    void commit() { m_c.database.setConnected(false); }

  private:
    ArticleConnection m_c;
    SchemaChangeLock m_schemaLock;
};

// After a failed replace neither the stored article nor the key trigger may stay lost: roll
// the open transaction back (it holds the delete) and put the trigger back on, still under the
// replace's register lock.
void restoreAfterFailedReplace(IBDatabase& database, IBQuery& q) noexcept {
    try {
        q.Close();
        database.AbandonConnection();
        database.setConnected(true);
        switchKeyTrigger(q, true);
        database.setConnected(false);
    } catch (...) {
        // The first error is the one the user sees; a trigger still left off is switched on
        // by the next new article.
        try {
            database.AbandonConnection();
        } catch (...) {
        }
    }
}

// The write of a replace or restore on a database whose key trigger is another program's: the
// trigger is switched off for every connection (committed, as the engine needs), the write runs
// in a transaction of its own, the trigger is switched on again in it and all of it committed.
// On any failure the write is rolled back and the trigger switched on again.
void writeWithKeyTriggerOff(IBDatabase& database, IBQuery& q, const std::function<void()>& write) {
    switchKeyTrigger(q, false);
    try {
        database.setConnected(false);
        database.setConnected(true);
        write();
        switchKeyTrigger(q, true);
        database.setConnected(false);
        database.setConnected(true);
        database.setConnected(false);
    } catch (...) {
        restoreAfterFailedReplace(database, q);
        throw;
    }
}

} // namespace

ArticleStore::ArticleStore(ArticleConnection connection)
    : m_c(connection), m_uncaughtAtStart(std::uncaught_exceptions()) {}

ArticleStore::~ArticleStore() {
    if (std::uncaught_exceptions() <= m_uncaughtAtStart)
        return;
    try {
        m_c.query.Close();
        m_c.database.AbandonConnection();
    } catch (...) {
        // The error on its way out is the one to report.
    }
}

void ArticleStore::connect() {
    m_c.database.setConnected(true);
    m_c.transaction.setDefaultDatabase(&m_c.database);
    m_c.query.Database = &m_c.database;
}

void ArticleStore::disconnect() {
    m_c.database.setConnected(false);
}

void ArticleStore::runList(const RowSink& row) {
    explainingRefusals(m_c, [&] {
        const SchemaChangeLock schemaLock = statementLock(m_c);
        IBQuery& q = m_c.query;
        q.Open();
        q.First();
        // Each column's place in the result is looked up once; every row's texts are moved out of
        // the query into the article, and the sink may move them on.
        std::array<int, kArticleColumns.size()> place{};
        for (size_t i = 0; i < kArticleColumns.size(); ++i)
            place[i] = q.FieldIndex(QLatin1String(kArticleColumns[i].name));
        ArticleTexts article;
        while (!q.Eof()) {
            for (size_t i = 0; i < kArticleColumns.size(); ++i)
                article.*kArticleColumns[i].member = q.takeString(place[i]);
            row(article);
            q.Next();
        }
    });
}

void ArticleStore::listAll(const RowSink& row) {
    IBQuery& q = m_c.query;
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("Select * FROM LIST_TOROKU"));
    q.SQL.Add(QStringLiteral("where    "));
    q.SQL.Add(QStringLiteral(" TAITORU  Like  :TAITORU"));
    q.SQL.Add(QStringLiteral("ORDER BY KEY1;"));
    q.ParamByName(QStringLiteral("TAITORU")).setAsString(QStringLiteral("%%"));
    runList(row);
}

ArticleStore::Statement ArticleStore::searchStatement(const ArticleSearch& search, bool searchCopies,
                                                      int dialect) {
    QString field;
    switch (search.field) {
    case SearchField::Title:
        field = QStringLiteral("TAITORU");
        break;
    case SearchField::Summary:
        field = QStringLiteral("GAIYOU");
        break;
    case SearchField::Memo:
        field = QStringLiteral("MEMO");
        break;
    }
    // One box ticked narrows the list to that state; both ticked, as neither, shows both.
    QString kanryo;
    if (search.showOpen != search.showDone)
        kanryo = kanryoText(search.showDone);

    Statement statement;
    statement.lines.append(QStringLiteral("Select * FROM LIST_TOROKU"));
    // A text whose characters have no other width or kana is found by LIKE alone; any other by
    // a SIMILAR TO pattern of each character's case, width and kana variants (SearchPattern.h),
    // which costs the engine more than half as much again as LIKE. Where the text has characters
    // without variants (kanji), byte-for-byte LIKEs on them go first: rows without them are
    // passed over for less than a case-insensitive LIKE costs, and rows holding the text as
    // typed are found without the SIMILAR TO. Every parameter is wide enough for a search text
    // of any length.
    const QString likePattern = QLatin1Char('%') + search.text + QLatin1Char('%');
    const QString plain = plainLikePattern(likePattern);
    // Only the memo is long enough for them to pay: on a title the casts cost more than they spare.
    const SearchShortcuts shortcuts = plain.isEmpty() && search.field == SearchField::Memo
                                          ? searchShortcuts(likePattern)
                                          : SearchShortcuts();
    // Where the database keeps search copies (LIST_TOROKU_SEARCH, LIST_TOROKU_SEARCH_MEMO), any
    // other text is a byte-for-byte LIKE on them, and the articles found there are read by their
    // keys: about what LIKE costs on the column. A memo search whose text has characters without
    // variants costs less on the articles, behind the byte-for-byte LIKEs on those characters.
    const CopiesSearch copies = searchCopies && plain.isEmpty() && shortcuts.anchors.isEmpty()
                                    ? copiesSearch(likePattern)
                                    : CopiesSearch();
    if (!copies.pattern.isEmpty()) {
        const auto likeOnCopies = [&](const QString& name) {
            return field + QStringLiteral(" Like CAST(LOWER(CAST(:") + name +
                   QStringLiteral(" AS VARCHAR(8191))) AS VARCHAR(32765) CHARACTER SET NONE) escape '\\'");
        };
        QString condition = likeOnCopies(field);
        statement.texts.append({field, copies.pattern});
        if (!copies.voicedEndings.isEmpty()) {
            QStringList endings;
            for (qsizetype i = 0; i < copies.voicedEndings.size(); ++i) {
                const QString name = QStringLiteral("VOICED%1").arg(i + 1);
                endings.append(likeOnCopies(name));
                statement.texts.append({name, copies.voicedEndings.at(i)});
            }
            condition +=
                QStringLiteral(" or (") + endings.join(QStringLiteral(" or ")) +
                QStringLiteral(") and exists (SELECT 1 FROM LIST_TOROKU A WHERE A.KEY1 = S.KEY1 and A.") +
                field + QStringLiteral(" Similar to CAST(:SIMILAR AS VARCHAR(8191)) escape '\\')");
            statement.texts.append({QStringLiteral("SIMILAR"), similarSearchPattern(likePattern)});
        }
        const QString found = QStringLiteral("(SELECT KEY1 FROM ") +
                              (search.field == SearchField::Memo ? QStringLiteral("LIST_TOROKU_SEARCH_MEMO")
                                                                 : QStringLiteral("LIST_TOROKU_SEARCH")) +
                              QStringLiteral(" S WHERE ") + condition + QStringLiteral(") FOUND");
        if (dialect >= 3) {
            statement.lines.append(QStringLiteral(" NATURAL JOIN ") + found);
        } else {
            // The same join spelt out: the articles' own columns, joined on the key.
            statement.lines.first() = QStringLiteral("Select LIST_TOROKU.* FROM LIST_TOROKU");
            statement.lines.append(QStringLiteral(" JOIN ") + found +
                                   QStringLiteral(" ON FOUND.KEY1 = LIST_TOROKU.KEY1"));
        }
        if (!kanryo.isEmpty()) {
            statement.lines.append(QStringLiteral("where    "));
            statement.lines.append(QStringLiteral(" KANRYO  Like  :KANRYO"));
            statement.texts.append({QStringLiteral("KANRYO"), kanryo});
        }
        // The order of the copies' key (the same key): the engine then reads the copies in key
        // order instead of sorting the whole rows found, memos and all (2.5 times faster for a
        // text found in most of 100,000 articles).
        statement.lines.append(QStringLiteral("ORDER BY FOUND.KEY1;"));
        return statement;
    }
    statement.lines.append(QStringLiteral("where    "));
    const QString wide = QStringLiteral(" AS VARCHAR(8191))");
    const QString bytes =
        QStringLiteral("CAST(") + field + QStringLiteral(" AS VARCHAR(32765) CHARACTER SET NONE)");
    QString condition;
    if (!plain.isEmpty()) {
        condition = QLatin1Char(' ') + field + QStringLiteral("  Like  CAST(:") + field + wide;
    } else {
        condition =
            field + QStringLiteral("  Similar to  CAST(:") + field + wide + QStringLiteral(" escape '\\'");
        if (!shortcuts.asTyped.isEmpty())
            condition = QLatin1Char('(') + bytes + QStringLiteral(" Like CAST(:AS_TYPED") + wide +
                        QStringLiteral(" or ") + condition + QLatin1Char(')');
        if (!shortcuts.anchors.isEmpty())
            condition =
                bytes + QStringLiteral(" Like CAST(:ANCHORS") + wide + QStringLiteral(" and ") + condition;
        condition = shortcuts.anchors.isEmpty() ? QLatin1Char(' ') + condition
                                                : QStringLiteral(" (") + condition + QLatin1Char(')');
    }
    if (kanryo.isEmpty()) {
        statement.lines.append(condition);
    } else {
        statement.lines.append(condition + QStringLiteral(" and"));
        statement.lines.append(QStringLiteral(" KANRYO  Like  :KANRYO"));
    }
    statement.lines.append(QStringLiteral("ORDER BY KEY1;"));
    statement.texts.append({field, plain.isEmpty() ? similarSearchPattern(likePattern) : plain});
    if (!shortcuts.anchors.isEmpty())
        statement.texts.append({QStringLiteral("ANCHORS"), shortcuts.anchors});
    if (!shortcuts.asTyped.isEmpty())
        statement.texts.append({QStringLiteral("AS_TYPED"), shortcuts.asTyped});
    if (!kanryo.isEmpty())
        statement.texts.append({QStringLiteral("KANRYO"), kanryo});
    return statement;
}

namespace {

// What the database has of the search copies: both tables, and whether a searched column was
// widened by hand past the length its copy holds.
struct SearchCopies {
    bool tables = false;
    bool widened = false;
};

SearchCopies searchCopiesOf(IBQuery& q) {
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("SELECT (SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME IN"));
    q.SQL.Add(QStringLiteral("          ('LIST_TOROKU_SEARCH', 'LIST_TOROKU_SEARCH_MEMO')),"));
    q.SQL.Add(QStringLiteral("       (SELECT COUNT(*) FROM RDB$RELATION_FIELDS C"));
    q.SQL.Add(QStringLiteral("          JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = C.RDB$FIELD_SOURCE"));
    q.SQL.Add(QStringLiteral("        WHERE C.RDB$RELATION_NAME = 'LIST_TOROKU' AND"));
    q.SQL.Add(
        QStringLiteral("          F.RDB$CHARACTER_LENGTH > IIF(C.RDB$FIELD_NAME = 'MEMO', 2500, 40) AND"));
    q.SQL.Add(QStringLiteral("          C.RDB$FIELD_NAME IN ('TAITORU', 'GAIYOU', 'MEMO'))"));
    q.SQL.Add(QStringLiteral("FROM RDB$DATABASE"));
    q.Open();
    SearchCopies copies;
    copies.tables = q.takeString(0) == QLatin1String("2");
    copies.widened = q.takeString(1) != QLatin1String("0");
    q.Close();
    return copies;
}

} // namespace

bool ArticleStore::hasSearchCopies() {
    const SchemaChangeLock schemaLock = statementLock(m_c);
    const SearchCopies copies = searchCopiesOf(m_c.query);
    // A column widened by hand may hold more than its copy: such a database is searched on its
    // articles. A server's database without copies until its administrator upgrades it, too:
    // the search finds the same there, only slower.
    return copies.tables && !copies.widened;
}

void ArticleStore::upgradeLocalFileOnce() {
    const ConnectionSettings& connection = m_c.database.Connection;
    const QString file = connection.embeddedFile();
    if (file.isEmpty())
        return;
    // Looked at once per run: the answer stays, and a failed upgrade is not tried at every press.
    static std::mutex lookedAtGuard;
    static QSet<QString> lookedAt;
    {
        const std::lock_guard<std::mutex> guard(lookedAtGuard);
        if (lookedAt.contains(file))
            return;
        lookedAt.insert(file);
    }
    try {
        if (databaseSchemaVersion(connection) >= currentSchemaVersion())
            return;
        const SchemaChangeLock schemaLock(file, SchemaChangeLock::Kind::Change, schemaLockWaitMs(),
                                          kReadBusyMessage);
        const platform::WaitNotice upgrading;
        upgradeSchema(connection);
    } catch (const DatabaseError&) {
        // The operation runs as the file's own version allows (a register that needs the
        // register lock says what failed).
    }
}

void ArticleStore::search(const ArticleSearch& search, const RowSink& row) {
    upgradeLocalFileOnce();
    const bool copies = hasSearchCopies();
    const Statement statement = searchStatement(search, copies, m_c.database.DBSQLDialect());
    IBQuery& q = m_c.query;
    q.SQL.Clear();
    for (const QString& line : statement.lines)
        q.SQL.Add(line);
    for (const auto& [name, text] : statement.texts)
        q.ParamByName(name).setAsString(text);
    runList(row);
}

ArticleTexts ArticleStore::load(qint32 key) {
    return explainingRefusals(m_c, [&] { return loadArticle(key); });
}

ArticleTexts ArticleStore::loadArticle(qint32 key) {
    const SchemaChangeLock schemaLock = statementLock(m_c);
    IBQuery& q = m_c.query;
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("SELECT"));
    addColumnLines(q, QStringLiteral("  "));
    q.SQL.Add(QStringLiteral("FROM"));
    q.SQL.Add(QStringLiteral("  LIST_TOROKU"));
    q.SQL.Add(QStringLiteral("WHERE"));
    q.SQL.Add(QStringLiteral("  (KEY1      = :KEY1     )"));
    q.Close();
    q.ParamByName(QStringLiteral("KEY1")).setAsInteger(key);
    q.Open();
    // A key that is gone reads as empty texts throughout.
    ArticleTexts article = readArticle(q);
    q.Close();
    return article;
}

qint32 ArticleStore::highestKey() {
    return explainingRefusals(m_c, [&] {
        const SchemaChangeLock schemaLock = statementLock(m_c);
        IBQuery& q = m_c.query;
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("SELECT COALESCE(MAX(KEY1), 0) FROM LIST_TOROKU"));
        q.Close();
        q.Open();
        const qint32 key = q.takeString(0).toInt();
        q.Close();
        return key;
    });
}

std::vector<ArticleTexts> ArticleStore::articlesAbove(qint32 key) {
    return explainingRefusals(m_c, [&] {
        const SchemaChangeLock schemaLock = statementLock(m_c);
        IBQuery& q = m_c.query;
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("SELECT"));
        addColumnLines(q, QStringLiteral("  "));
        q.SQL.Add(QStringLiteral("FROM LIST_TOROKU WHERE KEY1 > :KEY1 ORDER BY KEY1"));
        q.Close();
        q.ParamByName(QStringLiteral("KEY1")).setAsInteger(key);
        q.Open();
        std::vector<ArticleTexts> articles;
        while (!q.Eof()) {
            articles.push_back(readArticle(q));
            q.Next();
        }
        q.Close();
        return articles;
    });
}

ChangeMarks ArticleStore::changeMarks() {
    upgradeLocalFileOnce();
    return explainingRefusals(m_c, [&] {
        const SchemaChangeLock schemaLock = statementLock(m_c);
        // Beside the operation's own transaction, in one that reads what is committed and never
        // waits: another user's change not yet committed must not hold the list's opening up.
        m_c.database.setConnected(true);
        IBTransaction glance;
        glance.Params = {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                         QStringLiteral("nowait"), QStringLiteral("read")};
        glance.setDefaultDatabase(&m_c.database);
        IBQuery q;
        q.Database = &m_c.database;
        q.Transaction = &glance;
        ChangeMarks marks;
        // Without the trigger that posts the change event nothing is heard, and the marks go
        // unused: a database not yet upgraded does not pay for a MAX without its index.
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = '") +
                  QLatin1String(kArticlesChangedEvent) + QStringLiteral("'"));
        q.Open();
        const bool heard = q.takeString(0) != QLatin1String("0");
        q.Close();
        if (!heard) {
            glance.Commit();
            return marks;
        }
        const bool history = historyTableExists(q);
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("SELECT COALESCE(MAX(KEY1), 0) FROM LIST_TOROKU"));
        q.Open();
        marks.highestKey = q.takeString(0).toInt();
        q.Close();
        if (history) {
            // A user who may read the articles but not the history (a database's own grants)
            // lists as before; the listener then hears nothing it could read.
            try {
                q.SQL.Clear();
                q.SQL.Add(QStringLiteral("SELECT COALESCE(MAX(HISTORY_ID), 0) FROM LIST_TOROKU_HISTORY"));
                q.Open();
                marks.historyId = q.takeString(0).toLongLong();
            } catch (const DatabaseError&) {
                marks.historyId = 0;
            }
            q.Close();
        }
        glance.Commit();
        return marks;
    });
}

ArticleChanges ArticleStore::changesSince(qint32 highestKey, qint64 historyIdAbove) {
    return explainingRefusals(m_c, [&] {
        const SchemaChangeLock schemaLock = statementLock(m_c);
        IBQuery& q = m_c.query;
        ArticleChanges changes;
        changes.history = historyTableExists(q);
        if (changes.history) {
            // The keys each row names: the article's own, and the key a restore put it under.
            QList<qint32> keys;
            q.SQL.Clear();
            q.SQL.Add(QStringLiteral("SELECT HISTORY_ID, KEY1, RESTORED_AS FROM LIST_TOROKU_HISTORY"));
            q.SQL.Add(QStringLiteral("WHERE HISTORY_ID > :HISTORY_ID ORDER BY HISTORY_ID"));
            // Dialect 1 has no BIGINT parameters: the generator's numbers stay far below 2^31.
            q.ParamByName(QStringLiteral("HISTORY_ID"))
                .setAsInteger(static_cast<qint32>(std::clamp<qint64>(historyIdAbove, 0, INT32_MAX)));
            q.Open();
            while (!q.Eof()) {
                changes.historyIds.append(q.takeString(0).toLongLong());
                for (const int column : {1, 2}) {
                    const QString key = q.takeString(column);
                    if (!key.isEmpty() && !keys.contains(key.toInt()))
                        keys.append(key.toInt());
                }
                q.Next();
            }
            q.Close();
            // Read in groups by their keys (integers the program formats, no texts of anyone's).
            constexpr qsizetype kKeysPerStatement = 500;
            QSet<qint32> found;
            for (qsizetype from = 0; from < keys.size(); from += kKeysPerStatement) {
                QStringList group;
                for (qsizetype i = from; i < std::min(keys.size(), from + kKeysPerStatement); ++i)
                    group.append(QString::number(keys.at(i)));
                q.SQL.Clear();
                q.SQL.Add(QStringLiteral("SELECT"));
                addColumnLines(q, QStringLiteral("  "));
                q.SQL.Add(QStringLiteral("FROM LIST_TOROKU WHERE KEY1 IN (") + group.join(QLatin1Char(',')) +
                          QStringLiteral(")"));
                q.Open();
                while (!q.Eof()) {
                    ArticleTexts article = readArticle(q);
                    found.insert(article.KEY1.toInt());
                    changes.stored.push_back(std::move(article));
                    q.Next();
                }
                q.Close();
            }
            for (const qint32 key : keys)
                if (!found.contains(key))
                    changes.deleted.append(key);
        }
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU WHERE KEY1 > :KEY1"));
        q.ParamByName(QStringLiteral("KEY1")).setAsInteger(highestKey);
        q.Open();
        changes.newArticles = q.takeString(0).toLongLong();
        q.Close();
        return changes;
    });
}

void ArticleStore::registerNew(const ArticleTexts& article,
                               const std::function<void(qint32)>& highestKeyBefore) {
    upgradeLocalFileOnce();
    explainingRefusals(m_c, [&] { registerNewArticle(article, highestKeyBefore); });
}

void ArticleStore::registerNewArticle(const ArticleTexts& article,
                                      const std::function<void(qint32)>& highestKeyBefore) {
    // Read before the key trigger is asked about, which commits: the register's lock then starts
    // a transaction of its own, with its time-out.
    if (highestKeyBefore) {
        try {
            highestKeyBefore(highestKey());
        } catch (const DatabaseError&) {
            // A user who may store but not read: the article goes in all the same.
        }
    }
    const KeyKeeping keeping = keyKeepingOf(m_c);
    reportingRegisterBusy([&] {
        NewArticleRegister articles(m_c, keeping);
        articles.add(article);
        articles.commit();
    });
}

qint64 ArticleStore::registerNewArticles(const ArticleSource& next,
                                         const std::function<void(qint64)>& stored) {
    upgradeLocalFileOnce();
    return explainingRefusals(m_c, [&] { return registerArticles(next, stored); });
}

qint64 ArticleStore::registerArticles(const ArticleSource& next, const std::function<void(qint64)>& stored) {
    qint64 count = 0;
    const KeyKeeping keeping = keyKeepingOf(m_c);
    reportingRegisterBusy([&] {
        NewArticleRegister articles(m_c, keeping);
        ArticleTexts article;
        while (next(article)) {
            articles.add(article);
            ++count;
            if (stored)
                stored(count);
        }
        articles.commit();
    });
    return count;
}

void ArticleStore::replace(qint32 key, const ArticleTexts& article, const ArticleTexts& loaded) {
    upgradeLocalFileOnce();
    explainingRefusals(m_c, [&] { replaceArticle(key, article, ReplaceCheck::AsLoaded, &loaded); });
}

void ArticleStore::replaceOverTheirs(qint32 key, const ArticleTexts& article) {
    upgradeLocalFileOnce();
    explainingRefusals(m_c, [&] { replaceArticle(key, article, ReplaceCheck::Present, nullptr); });
}

void ArticleStore::replace(qint32 key, const ArticleTexts& article) {
    upgradeLocalFileOnce();
    explainingRefusals(m_c, [&] { replaceArticle(key, article, ReplaceCheck::Nothing, nullptr); });
}

void ArticleStore::bringBack(const ArticleVersion& version, const ArticleTexts& loaded) {
    replace(version.texts.KEY1.toInt(), version.texts, loaded);
}

void ArticleStore::nameTheChanger() {
    if (m_c.database.Connection.embeddedFile().isEmpty())
        return;
    IBQuery& q = m_c.query;
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("SELECT RDB$SET_CONTEXT('USER_SESSION', 'CASEFOLIO_CHANGED_BY',"));
    q.SQL.Add(QStringLiteral("  CAST(:CHANGED_BY AS VARCHAR(255))) FROM RDB$DATABASE"));
    q.ParamByName(QStringLiteral("CHANGED_BY")).setAsString(desktopUserName());
    q.Open();
    q.Close();
}

void ArticleStore::replaceArticle(qint32 key, const ArticleTexts& article, ReplaceCheck check,
                                  const ArticleTexts* loaded) {
    const auto deleteStored = [&](IBQuery& q) {
        if (check == ReplaceCheck::Nothing)
            runDelete(q, key);
        else
            deleteCheckedArticle(q, key, loaded);
    };
    if (keyKeepingOf(m_c) == KeyKeeping::InTransaction) {
        // One transaction: the article is stored again under its key, or (on any failure, the
        // store's guard rolls back) stays as it was. Another user's change of the article in
        // the way is a conflict: nothing is stored, and a second press goes through.
        reportingRegisterBusy([&] {
            const SchemaChangeLock schemaLock = statementLock(m_c);
            IBQuery& q = m_c.query;
            startRegisterTransaction(m_c.transaction);
            const platform::WaitNotice waiting;
            nameTheChanger();
            keepKeyInThisTransaction(q);
            deleteStored(q);
            insertArticleStatement(q, key, article);
            m_c.database.setConnected(false);
        });
        return;
    }
    reportingRegisterBusy([&] {
        IBDatabase& database = m_c.database;
        IBQuery& q = m_c.query;
        // A transaction still open on the connection would be committed by the disconnect
        // below anyway; commit it before waiting for the register lock, which it might hold
        // itself.
        if (m_c.transaction.InTransaction())
            m_c.transaction.Commit();
        // The key trigger goes off and on: no other program's statement on a shared local file
        // runs meanwhile.
        const SchemaChangeLock schemaLock(database.Connection.embeddedFile(), SchemaChangeLock::Kind::Change,
                                          schemaLockWaitMs(), registerBusyMessage());
        // The key trigger goes off for every connection until this replace ends: no other
        // register may run meanwhile.
        const HeldRegisterLock registerLock(database);

        writeWithKeyTriggerOff(database, q, [&] {
            startRegisterTransaction(m_c.transaction);
            nameTheChanger();
            // The history keeps the delete below as the replace's one row.
            keepKeyInThisTransaction(q);
            deleteStored(q);
            insertArticleStatement(q, key, article);
        });
    });
}

void ArticleStore::remove(qint32 key, const ArticleTexts& loaded) {
    explainingRefusals(m_c, [&] { removeArticle(key, &loaded); });
}

void ArticleStore::remove(qint32 key) {
    explainingRefusals(m_c, [&] { removeArticle(key, nullptr); });
}

void ArticleStore::removeArticle(qint32 key, const ArticleTexts* loaded) {
    const SchemaChangeLock schemaLock = statementLock(m_c);
    IBQuery& q = m_c.query;
    if (loaded) {
        // The wait for another user's change of the article in the way is bounded.
        startRegisterTransaction(m_c.transaction);
    }
    nameTheChanger();
    if (loaded) {
        deleteCheckedArticle(q, key, loaded);
        m_c.database.setConnected(false);
        return;
    }
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("DELETE FROM LIST_TOROKU"));
    q.SQL.Add(QStringLiteral("WHERE"));
    q.SQL.Add(QStringLiteral("  (key1   = :key1  );"));
    q.ParamByName(QStringLiteral("key1")).setAsInteger(key);
    q.ExecSQL();
    // Committed before the user is told it is done.
    m_c.database.setConnected(false);
}

bool ArticleStore::hasHistory() {
    upgradeLocalFileOnce();
    return explainingRefusals(m_c, [&] {
        const SchemaChangeLock schemaLock = statementLock(m_c);
        return historyTableExists(m_c.query);
    });
}

namespace {

// The history's operations need the history: a server's database without it waits for its
// administrator's upgrade.
void requireHistory(const ArticleConnection& c) {
    if (!historyTableExists(c.query))
        throw DatabaseError(schemaUpgradeNeededMessage(c.database.Connection.DatabaseName));
}

} // namespace

QList<ArticleVersion> ArticleStore::history(qint32 key) {
    upgradeLocalFileOnce();
    return explainingRefusals(m_c, [&] {
        const SchemaChangeLock schemaLock = statementLock(m_c);
        requireHistory(m_c);
        return versionsOf(m_c.query, key);
    });
}

QList<ArticleVersion> ArticleStore::deletedArticles() {
    upgradeLocalFileOnce();
    return explainingRefusals(m_c, [&] {
        const SchemaChangeLock schemaLock = statementLock(m_c);
        requireHistory(m_c);
        IBQuery& q = m_c.query;
        q.SQL.Clear();
        addVersionColumns(q, QStringLiteral("H."));
        q.SQL.Add(QStringLiteral("FROM LIST_TOROKU_HISTORY H"));
        q.SQL.Add(QStringLiteral("WHERE H.ACTION = 'DELETE' AND"));
        q.SQL.Add(QStringLiteral("  H.HISTORY_ID = (SELECT MAX(L.HISTORY_ID) FROM LIST_TOROKU_HISTORY L"));
        q.SQL.Add(QStringLiteral("                  WHERE L.KEY1 = H.KEY1) AND"));
        q.SQL.Add(QStringLiteral("  NOT EXISTS (SELECT 1 FROM LIST_TOROKU A WHERE A.KEY1 = H.KEY1)"));
        q.SQL.Add(QStringLiteral("ORDER BY H.HISTORY_ID DESC"));
        return readVersions(q);
    });
}

RestoredArticle ArticleStore::restoreDeleted(qint32 key) {
    upgradeLocalFileOnce();
    return explainingRefusals(m_c, [&] { return restoreArticle(key); });
}

RestoredArticle ArticleStore::restoreArticle(qint32 key) {
    const KeyKeeping keeping = keyKeepingOf(m_c);
    RestoredArticle restored;
    reportingRegisterBusy([&] {
        IBDatabase& database = m_c.database;
        IBQuery& q = m_c.query;
        if (keeping == KeyKeeping::InTransaction) {
            const SchemaChangeLock schemaLock = statementLock(m_c);
            const platform::WaitNotice waiting;
            // Restores take turns through the register lock: a second restore of the article
            // finds the first one's RESTORE row, and a key found free stays free.
            lockRegisterRow(q);
            nameTheChanger();
            requireHistory(m_c);
            const ArticleVersion deleted = deletedVersionOf(q, key);
            const bool keyFree = !keyIsStored(q, key);
            if (keyFree)
                keepKeyInThisTransaction(q);
            restored.key = insertFromHistory(q, deleted.historyId, keyFree ? key : 0);
            restored.underOldKey = restored.key == key;
            addRestoreRow(q, deleted.historyId, restored.key);
            database.setConnected(false);
            return;
        }
        // Another program's key trigger: switched off to store the article under its old key,
        // as a replace does, under the register lock throughout.
        if (m_c.transaction.InTransaction())
            m_c.transaction.Commit();
        const SchemaChangeLock schemaLock(database.Connection.embeddedFile(), SchemaChangeLock::Kind::Change,
                                          schemaLockWaitMs(), registerBusyMessage());
        const HeldRegisterLock registerLock(database);
        requireHistory(m_c);
        const ArticleVersion deleted = deletedVersionOf(q, key);
        const bool keyFree = !keyIsStored(q, key);
        m_c.transaction.Commit();
        if (!keyFree) {
            // The trigger gives the key; its definition read afresh, as a register does.
            startRegisterTransaction(m_c.transaction);
            nameTheChanger();
            q.SQL.Clear();
            q.SQL.Add(QStringLiteral("ALTER TRIGGER TRG_REPORT"));
            q.Open();
            restored.key = insertFromHistory(q, deleted.historyId, 0);
            addRestoreRow(q, deleted.historyId, restored.key);
            database.setConnected(false);
            return;
        }
        writeWithKeyTriggerOff(database, q, [&] {
            startRegisterTransaction(m_c.transaction);
            nameTheChanger();
            // Another program's writer does not take the register lock.
            if (keyIsStored(q, key))
                throw ArticleChangedMeanwhile(key, ArticleChangedMeanwhile::What::Changed, std::nullopt, {});
            restored.key = insertFromHistory(q, deleted.historyId, key);
            restored.underOldKey = restored.key == key;
            addRestoreRow(q, deleted.historyId, restored.key);
        });
    });
    return restored;
}

} // namespace casefolio::data
