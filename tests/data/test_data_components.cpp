/*
 * Runs the data components against real Firebird databases and checks when work is committed, how
 * long a statement stays prepared, which errors come back and how names and stored texts are read.
 * The tests on a local file create a temporary database, build a data module on its path and work
 * through that module's shared connection, transaction and query. Results are read back over a
 * separate connection, which sees committed rows only, so a test disconnects first:
 * setConnected(false) commits the open transaction. The server test skips itself when no server
 * database can be had. The table-driven tests need no database at all.
 */
#include "data/firebird/ServerProbe.h"
#include "data/firebird/StoredText.h"
#include "data/program/DM1.h"
#include "platform/core/Error.h"
#include "platform/core/Settings.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTest>
#include <atomic>
#include <sys/socket.h>
#include <thread>

using namespace casefolio;
using data::TDM;

namespace {

using test::errorOf;

// The program's own way to write an article with the insert statement (run by Open).
void insertArticle(TDM& dm, const QString& title, const QString& memo = QString(),
                   const QString& kanryo = QStringLiteral("2")) {
    // The query is shared by everything a test does on this module, so the text of the last
    // statement has to be cleared first; Add would otherwise append to it.
    auto& q = *dm.IBQuery1;
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("INSERT INTO LIST_TOROKU (KEY1, TAITORU, GAIYOU, TAIOUSAKI, AITESAKI, MEMO, "
                             "LYEAR, LMONTH, LDAY, KANRYO)"));
    q.SQL.Add(QStringLiteral(
        "VALUES (:KEY1, :TAITORU, :GAIYOU, :TAIOUSAKI, :AITESAKI, :MEMO, :LYEAR, :LMONTH, :LDAY, :KANRYO);"));
    // Each parameter named in VALUES gets a value, also the ones a test does not care about: Open
    // fails with "Required Param value not set" as soon as one is left out.
    q.ParamByName(QStringLiteral("KEY1")).setAsInteger(0);
    q.ParamByName(QStringLiteral("TAITORU")).setAsString(title);
    // A null QString is stored as an empty text, not as SQL NULL;
    // emptyTextIsNotNullAndTextsRoundTrip depends on this for GAIYOU.
    q.ParamByName(QStringLiteral("GAIYOU")).setAsString(QString());
    q.ParamByName(QStringLiteral("TAIOUSAKI")).setAsString(QString());
    q.ParamByName(QStringLiteral("AITESAKI")).setAsString(QString());
    q.ParamByName(QStringLiteral("MEMO")).setAsString(memo);
    q.ParamByName(QStringLiteral("LYEAR")).setAsString(QStringLiteral("2015"));
    q.ParamByName(QStringLiteral("LMONTH")).setAsString(QStringLiteral("3"));
    q.ParamByName(QStringLiteral("LDAY")).setAsString(QStringLiteral("07"));
    q.ParamByName(QStringLiteral("KANRYO")).setAsString(kanryo);
    // Open leaves the query active and the transaction running, so the row stays invisible to
    // other connections until the caller disconnects or commits.
    q.Open();
}

// Opens the connection and gives the transaction and the query their database. Without the default
// database the transaction refuses to start ("No databases are listed in transaction component").
// A test calls this again after a disconnect to go on with the same module.
void connectAndBind(TDM& dm) {
    dm.IBDatabase1->setConnected(true);
    dm.IBTransaction1->setDefaultDatabase(dm.IBDatabase1.get());
    dm.IBQuery1->Database = dm.IBDatabase1.get();
}

} // namespace

// Each test that stores rows makes its own database, so keys start at 1 and no test depends on
// another having run. Qt Test pairs a slot with the slot of the same name ending in _data and runs
// it once for each row defined there.
class TestDataComponents : public QObject {
    Q_OBJECT
  private slots:
    void insertByOpenThenCommitOnDisconnect() {
        // Declared before the module, so C++ destroys the module first and the database object
        // after it. The tests below keep this order.
        test::TempDatabase db;
        auto dm = test::makeDataModule(db.path());
        connectAndBind(*dm);
        insertArticle(*dm, QStringLiteral("最初の記事"));
        QVERIFY(dm->IBQuery1->Active());
        QVERIFY(dm->IBQuery1->Eof()); // an INSERT returns no rows
        QVERIFY(dm->IBTransaction1->InTransaction());
        // queryColumn reads through another connection, which cannot see the row the module has
        // inserted but not committed.
        QCOMPARE(test::queryColumn(db.path(), QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU")),
                 QStringList{QStringLiteral("0")}); // not yet committed
        // One call has three effects, checked in turn below: it commits and ends the transaction,
        // closes the query and drops the connection.
        dm->IBDatabase1->setConnected(false);
        QVERIFY(!dm->IBDatabase1->Connected());
        QVERIFY(!dm->IBTransaction1->InTransaction());
        QVERIFY(!dm->IBQuery1->Active());
        QCOMPARE(test::queryColumn(db.path(), QStringLiteral("SELECT TAITORU FROM LIST_TOROKU")),
                 QStringList{QStringLiteral("最初の記事")});
        // The trigger chose the key, not the 0 supplied.
        QCOMPARE(test::queryColumn(db.path(), QStringLiteral("SELECT KEY1 FROM LIST_TOROKU")),
                 QStringList{QStringLiteral("1")});
    }

    // A prepared statement runs again and again with new values, across a commit, until its
    // text changes or the connection closes; a failed run leaves it prepared.
    void preparedStatementRunsAgain() {
        // The proof runs in two parts: an INSERT whose engine id must stay the same from the first
        // Prepare to the disconnect, then a SELECT that is opened twice and loses its preparation
        // when its text grows.
        test::TempDatabase db;
        auto dm = test::makeDataModule(db.path());
        connectAndBind(*dm);
        auto& q = *dm->IBQuery1;
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("INSERT INTO LIST_TOROKU (KEY1, TAITORU, KANRYO) VALUES (0, :T, '2')"));
        q.Prepare();
        QVERIFY(q.Prepared());
        // The engine's own id of the connection's INSERT: the same statement runs each time.
        data::IBQuery side;
        // The side query shares the module's connection and transaction because CURRENT_CONNECTION
        // answers for whichever connection asks. Its own connection would give an id under which
        // the prepared INSERT is not listed.
        side.Database = dm->IBDatabase1.get();
        side.Transaction = dm->IBTransaction1.get();
        side.SQL.Add(QStringLiteral("SELECT CURRENT_CONNECTION FROM RDB$DATABASE"));
        side.Open();
        const QString connection = side.FieldByName(QStringLiteral("CURRENT_CONNECTION")).AsString();
        side.Close();
        // Lists the ids of the INSERT statements the engine holds for that connection. The filter
        // on the text leaves out the side query's SELECT. Had a run prepared the statement anew,
        // the list would no longer equal the first one, which a check of Prepared() alone could
        // not show.
        const auto statementIds = [&] {
            return test::queryColumn(db.path(),
                                     QStringLiteral("SELECT MON$STATEMENT_ID FROM MON$STATEMENTS WHERE "
                                                    "MON$ATTACHMENT_ID = %1 AND MON$SQL_TEXT "
                                                    "STARTING WITH 'INSERT'")
                                         .arg(connection));
        };
        const QStringList prepared = statementIds();
        QCOMPARE(prepared.size(), 1);
        for (const QString& title : {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")}) {
            // The query is closed before each new value, since ExecSQL refuses to work on an open
            // query. Closing ends the run but not the preparation.
            q.Close();
            q.ParamByName(QStringLiteral("T")).setAsString(title);
            q.ExecSQL();
            QCOMPARE(q.RowsAffected(), 1);
        }
        QVERIFY(q.Prepared());
        dm->IBTransaction1->Commit();
        QVERIFY(q.Prepared()); // a transaction's end keeps it
        q.Close();
        // 41 ASCII characters are 41 bytes, far below the column's 160, so the value gets past the
        // byte check and it is the server that refuses it, while the statement runs.
        q.ParamByName(QStringLiteral("T")).setAsString(QString(41, QLatin1Char('x')));
        QVERIFY(errorOf([&] { q.ExecSQL(); }) != QStringLiteral("<no error>")); // too long for the column
        QVERIFY(q.Prepared());
        q.ParamByName(QStringLiteral("T")).setAsString(QStringLiteral("四"));
        q.ExecSQL();
        // One unchanged id covers three runs, a commit, a failed run and a run after the failure.
        QCOMPARE(statementIds(), prepared);
        dm->IBDatabase1->setConnected(false);
        QVERIFY(!q.Prepared());
        // The keys go from 1 to 4 without a gap: the failed run between "三" and "四" left no row
        // and used up no number.
        QCOMPARE(test::queryColumn(db.path(),
                                   QStringLiteral("SELECT KEY1 || TAITORU FROM LIST_TOROKU ORDER BY 1")),
                 (QStringList{QStringLiteral("1一"), QStringLiteral("2二"), QStringLiteral("3三"),
                              QStringLiteral("4四")}));

        // A prepared SELECT opens again; ExecSQL is refused for it; a new text unprepares.
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("SELECT TAITORU FROM LIST_TOROKU WHERE KEY1 = :K"));
        // The connection was closed above and connectAndBind is not called again, so Prepare has
        // to reconnect and start a transaction by itself.
        q.Prepare();
        for (const int key : {2, 4}) {
            // The query must be closed before it can open with another key: with K = 2 it yields
            // "二", then with K = 4 it yields "四".
            q.Close();
            q.ParamByName(QStringLiteral("K")).setAsInteger(key);
            q.Open();
            QCOMPARE(q.FieldByName(QStringLiteral("TAITORU")).AsString(),
                     key == 2 ? QStringLiteral("二") : QStringLiteral("四"));
        }
        q.Close();
        // The refusal comes from the kind of statement, not from a failed run, and leaves the
        // statement prepared for a later Open.
        QVERIFY(errorOf([&] { q.ExecSQL(); }).contains(QStringLiteral("use Open")));
        QVERIFY(q.Prepared());
        // Even a line that would leave the result the same counts as a new text, so the old
        // preparation no longer fits.
        q.SQL.Add(QStringLiteral("ORDER BY 1"));
        QVERIFY(!q.Prepared());
        dm->IBDatabase1->setConnected(false);
    }

    // Checks that texts come back exactly as given: empty, a single space, and one full of
    // characters that mean something to SQL or take two UTF-16 units.
    void emptyTextIsNotNullAndTextsRoundTrip() {
        test::TempDatabase db;
        auto dm = test::makeDataModule(db.path());
        connectAndBind(*dm);
        // The quotes, the semicolon, the comment dashes and :NOTPARAM would all matter inside a
        // statement's text. Sent as a parameter value they are plain characters, and :NOTPARAM
        // must not turn into a parameter that wants a value.
        const QString memo = QStringLiteral("改行\r\nと😀𠮷 \t 'quote' \"dq\" ; -- :NOTPARAM");
        insertArticle(*dm, QStringLiteral(" "), memo);
        dm->IBDatabase1->setConnected(false);
        QCOMPARE(test::queryColumn(db.path(), QStringLiteral("SELECT GAIYOU FROM LIST_TOROKU")),
                 QStringList{QString()});
        // The comparison above cannot tell NULL from empty, because QString treats a null and an
        // empty string as equal. Counting the NULLs on the server settles it.
        QCOMPARE(test::queryColumn(db.path(),
                                   QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU WHERE GAIYOU IS NULL")),
                 QStringList{QStringLiteral("0")});
        QCOMPARE(test::queryColumn(db.path(), QStringLiteral("SELECT MEMO FROM LIST_TOROKU")),
                 QStringList{memo});
        // The single space must neither be trimmed nor turned into an empty title.
        QCOMPARE(test::queryColumn(db.path(), QStringLiteral("SELECT TAITORU FROM LIST_TOROKU")),
                 QStringList{QStringLiteral(" ")});
    }

    // Covers both ways to read rows, FieldByName for each value and FieldIndex once followed by
    // takeString, and shows that parameter and column names match whatever their case.
    void readsRowsByNameWithoutCase() {
        test::TempDatabase db;
        auto dm = test::makeDataModule(db.path());
        connectAndBind(*dm);
        // Three separate statements run in one transaction, which the disconnect below commits as
        // a whole; the trigger numbers the rows 1, 2 and 3.
        for (const char* t : {"a", "b", "c"})
            insertArticle(*dm, QString::fromLatin1(t), QString(), QStringLiteral("1"));
        dm->IBDatabase1->setConnected(false);

        connectAndBind(*dm);
        auto& q = *dm->IBQuery1;
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("Select * FROM LIST_TOROKU"));
        // The lines are joined into one statement, so the extra blanks, the mixed case and the
        // condition split from its WHERE must do no harm.
        q.SQL.Add(QStringLiteral("where    "));
        q.SQL.Add(QStringLiteral(" TAITORU  Like  :TAITORU"));
        q.SQL.Add(QStringLiteral("ORDER BY KEY1;"));
        // The name is given in lower case although the text says :TAITORU. In LIKE, % stands for
        // any run of characters, so "%%" matches each of the three titles.
        q.ParamByName(QStringLiteral("taitoru")).setAsString(QStringLiteral("%%"));
        q.Open();
        QStringList seen;
        // Open already stands on the first row when there is one. First is called all the same,
        // and must not skip or repeat a row.
        q.First();
        while (!q.Eof()) {
            seen << q.FieldByName(QStringLiteral("key1")).AsString() + QLatin1Char(':') +
                        q.FieldByName(QStringLiteral("TaiToru")).AsString();
            q.Next();
        }
        QCOMPARE(seen, (QStringList{QStringLiteral("1:a"), QStringLiteral("2:b"), QStringLiteral("3:c")}));
        q.First(); // reads again from the start
        QCOMPARE(q.FieldByName(QStringLiteral("TAITORU")).AsString(), QStringLiteral("a"));
        // The message carries the name as the caller wrote it, and an unknown column is an error
        // even though the query stands on a valid row.
        QCOMPARE(errorOf([&] { q.FieldByName(QStringLiteral("NOPE")); }),
                 QStringLiteral("Field 'NOPE' not found"));

        // By each column's place, looked up once (as the list reads its rows): every row's own
        // texts, whatever order the columns are taken in.
        const int title = q.FieldIndex(QStringLiteral("TaiToru"));
        const int key = q.FieldIndex(QStringLiteral("key1"));
        const int done = q.FieldIndex(QStringLiteral("KANRYO"));
        QStringList byPlace;
        // First starts the reading over although rows were already read by name. The title is
        // taken before the key, the reverse of the order used above, so a value must depend on its
        // index and not on how many were taken before it.
        for (q.First(); !q.Eof(); q.Next())
            byPlace << q.takeString(title) + QLatin1Char(':') + q.takeString(key) + QLatin1Char(':') +
                           q.takeString(done);
        QCOMPARE(byPlace,
                 (QStringList{QStringLiteral("a:1:1"), QStringLiteral("b:2:1"), QStringLiteral("c:3:1")}));
        QCOMPARE(errorOf([&] { q.FieldIndex(QStringLiteral("NOPE")); }),
                 QStringLiteral("Field 'NOPE' not found"));
        dm->IBDatabase1->setConnected(false);
    }

    // A field read without a row gives an empty text instead of an error, so the caller has to ask
    // Eof to tell "no row" from "a row with an empty value".
    void emptyResultIsEofAndReadsEmpty() {
        test::TempDatabase db;
        auto dm = test::makeDataModule(db.path());
        connectAndBind(*dm);
        auto& q = *dm->IBQuery1;
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("SELECT KEY1, MEMO FROM LIST_TOROKU WHERE (KEY1 = :KEY1 )"));
        q.ParamByName(QStringLiteral("KEY1")).setAsInteger(42);
        q.Open();
        QVERIFY(q.Eof());
        QCOMPARE(q.FieldByName(QStringLiteral("memo")).AsString(), QString());
        QCOMPARE(q.FieldByName(QStringLiteral("KEY1")).AsString(), QString());
        dm->IBDatabase1->setConnected(false);
    }

    // Walks through the failures in one session. Each must leave the module fit for the next step,
    // because the same connection and query go on to store a row that is checked at the end.
    void errorTexts() {
        test::TempDatabase db;
        auto dm = test::makeDataModule(db.path());
        auto& q = *dm->IBQuery1;
        // Before the transaction was ever given its database.
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("SELECT KEY1 FROM LIST_TOROKU"));
        // connectAndBind has not been called yet, so the transaction has no database to start on.
        QCOMPARE(errorOf([&] { q.Open(); }),
                 QStringLiteral("No databases are listed in transaction component"));

        connectAndBind(*dm);
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("SELECT KEY1 FROM LIST_TOROKU WHERE KEY1 = :KEY1 OR TAITORU = :T"));
        q.ParamByName(QStringLiteral("KEY1")).setAsInteger(1);
        // KEY1 was set but T was not. The gap is found before the query becomes active, which the
        // next check confirms.
        QCOMPARE(errorOf([&] { q.Open(); }), QStringLiteral("Required Param value not set"));
        QVERIFY(!q.Active());

        // Bytes, checked before the statement runs: 54 three-byte characters into VARCHAR(40).
        const QString tooLong(54, QChar(0x3042));
        // The 54 characters take 54 * 3 = 162 bytes in UTF-8, while a 40-character UTF-8 column
        // reserves 40 * 4 = 160. The message therefore speaks of bytes, not characters.
        QCOMPARE(
            errorOf([&] { insertArticle(*dm, tooLong); }),
            QStringLiteral("Trying to store a string of length 162 into a field that can only contain 160"));
        // Within the bytes but over the characters: the server's own message, whole.
        const QString serverMessage = errorOf([&] { insertArticle(*dm, QString(41, QLatin1Char('x'))); });
        // Only a part of the text is compared, since the rest is the server's wording; QVERIFY2
        // prints the whole message when the part is absent.
        QVERIFY2(serverMessage.contains(QStringLiteral("string right truncation")),
                 qPrintable(serverMessage));
        // Exactly at the limits: stored.
        insertArticle(*dm, QString(40, QChar(0x3042)), QString(2500, QChar(0x8A18)));

        // ExecSQL refuses a SELECT and an open query.
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("SELECT KEY1 FROM LIST_TOROKU"));
        QVERIFY(errorOf([&] { q.ExecSQL(); }).contains(QStringLiteral("use Open")));
        q.Open();
        // The text is still a SELECT, so two refusals would fit here. The open query is reported
        // first, ahead of the kind of statement.
        QCOMPARE(errorOf([&] { q.ExecSQL(); }),
                 QStringLiteral("Cannot perform this operation on an open query"));
        QCOMPARE(errorOf([&] { q.ParamByName(QStringLiteral("X")); }),
                 QStringLiteral("Parameter X not found"));
        // The server's message for a statement it refuses.
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("SELECT NOSUCHCOLUMN FROM LIST_TOROKU"));
        // The component passes on the server's message, so the name of the unknown column reaches
        // the caller.
        QVERIFY(errorOf([&] { q.Open(); }).contains(QStringLiteral("NOSUCHCOLUMN")));
        dm->IBDatabase1->setConnected(false);
        // A single value shows that only the row at the limits was stored and both refused inserts
        // left nothing. CHAR_LENGTH counts characters: the memo is 2500 of them, or 7500 bytes.
        QCOMPARE(test::queryColumn(db.path(), QStringLiteral("SELECT CHAR_LENGTH(MEMO) FROM LIST_TOROKU")),
                 QStringList{QStringLiteral("2500")});
    }

    // Switching to the state the connection is already in must change nothing, and running a
    // statement on a closed connection must open it.
    void implicitConnectAndNoOpSwitches() {
        test::TempDatabase db;
        auto dm = test::makeDataModule(db.path());
        dm->IBDatabase1->setConnected(false); // closed: nothing
        dm->IBTransaction1->setDefaultDatabase(dm->IBDatabase1.get());
        auto& q = *dm->IBQuery1;
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("DELETE FROM LIST_TOROKU"));
        q.SQL.Add(QStringLiteral("WHERE"));
        // The parameter is followed by blanks and a bracket, which must not become part of its
        // name.
        q.SQL.Add(QStringLiteral("  (key1   = :key1  );"));
        q.ParamByName(QStringLiteral("key1")).setAsInteger(5);
        q.ExecSQL(); // connects and starts the transaction on its own
        QVERIFY(dm->IBDatabase1->Connected());
        QVERIFY(dm->IBTransaction1->InTransaction());
        // Connecting again must keep the running transaction; a reconnect here would end it and
        // commit too early.
        dm->IBDatabase1->setConnected(true); // open: nothing
        QVERIFY(dm->IBTransaction1->InTransaction());
        dm->IBDatabase1->setConnected(false);
        QVERIFY(!dm->IBTransaction1->InTransaction());
    }

    // Statements that change the schema go through the same query. Run by Open, one without a
    // result simply stands at Eof, as an INSERT does.
    void alterTriggerWithoutClauseRunsByOpen() {
        test::TempDatabase db;
        auto dm = test::makeDataModule(db.path());
        connectAndBind(*dm);
        auto& q = *dm->IBQuery1;
        q.SQL.Clear();
        q.Close();
        q.SQL.Add(QStringLiteral("ALTER TRIGGER TRG_REPORT"));
        q.Open();
        QVERIFY(q.Eof());
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("ALTER TRIGGER TRG_REPORT INACTIVE ;"));
        q.ExecSQL();
        dm->IBDatabase1->setConnected(false);
        // The catalogue is read after the disconnect because the change is visible to others only
        // once committed. The value 1 marks the trigger as inactive.
        QCOMPARE(
            test::queryColumn(
                db.path(),
                QStringLiteral(
                    "SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'TRG_REPORT'")),
            QStringList{QStringLiteral("1")});
    }

    // A second program on the same local file works while this one holds a connection.
    void anotherProcessSharesTheLocalFile() {
        test::TempDatabase db;
        auto dm = test::makeDataModule(db.path());
        connectAndBind(*dm);
        // This row stays uncommitted while the other program writes to the same table, so neither
        // may block the other.
        insertArticle(*dm, QStringLiteral("mine"));
        const test::Finished isql = test::runProgram(
            QStringLiteral("isql-fb"),
            {QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("SYSDBA"), db.path()},
            {.input = "INSERT INTO LIST_TOROKU (KEY1, TAITORU) VALUES (0, 'theirs'); COMMIT; SELECT COUNT(*) "
                      "FROM LIST_TOROKU;\n"},
            30000);
        const QString output = QString::fromUtf8(isql.out + isql.err);
        // The exit status alone is not enough: the output is searched as well, so that a statement
        // isql reports as failed fails the test too.
        QVERIFY2(isql.succeeded() && !output.contains(QStringLiteral("Statement failed")),
                 qPrintable(output));
        dm->IBDatabase1->setConnected(false);
        // Two rows: "mine", committed by the disconnect, and "theirs", committed by isql.
        QCOMPARE(test::queryColumn(db.path(), QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU")),
                 QStringList{QStringLiteral("2")});
    }

    // A cancel from another thread (the window's キャンセル, the answer watch) while the
    // connection's own thread disconnects: the cancel takes the attachment under the state's
    // guard, so the disconnect may change it only under that guard too. The ThreadSanitizer run
    // reports the race otherwise; here the connection still ends cleanly every time.
    void cancelFromAnotherThreadWhileDisconnecting() {
        test::TempDatabase db;
        auto dm = test::makeDataModule(db.path());
        std::atomic<bool> stop{false};
        std::atomic<int> cancels{0};
        // Cancels without pause, so the calls also fall into the times when there is no
        // connection; cancelOperation has to accept that.
        std::thread canceller([&] {
            while (!stop.load()) {
                dm->IBDatabase1->cancelOperation();
                cancels.fetch_add(1);
            }
        });
        for (int round = 0; round < 5; ++round) {
            connectAndBind(*dm);
            // A cancel while connected before each disconnect.
            const int before = cancels.load();
            // Waits for two more cancels, not one. If before is 7, a cancel already under way when
            // it was read may have begun before the connection opened, and it counts as the 8th.
            // The 9th began after the reading, so it ran wholly while connected.
            QTRY_VERIFY_WITH_TIMEOUT(cancels.load() > before + 1, 60000);
            dm->IBDatabase1->setConnected(false);
            QVERIFY(!dm->IBDatabase1->Connected());
        }
        stop.store(true);
        // The thread uses the module and both counters by reference, so it has to end before they
        // go out of scope.
        canceller.join();
        connectAndBind(*dm);
        // With the cancelling over, a new connection must work normally: no earlier cancel may
        // strike this insert.
        insertArticle(*dm, QStringLiteral("after the cancels"));
        dm->IBDatabase1->setConnected(false);
        QCOMPARE(test::queryColumn(db.path(), QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU")),
                 QStringList{QStringLiteral("1")});
    }

    // A path without a host is opened as a local file. A missing folder gives an error that names
    // the path and leaves the connection closed.
    void localPathNeverGoesToAServer() {
        auto dm = test::makeDataModule(QStringLiteral("/nonexistent-folder/DATA.FDB"));
        const QString message = errorOf([&] { dm->IBDatabase1->setConnected(true); });
        QVERIFY2(message.contains(QStringLiteral("/nonexistent-folder/DATA.FDB")), qPrintable(message));
        QVERIFY(!dm->IBDatabase1->Connected());
    }

    // A real server on loopback: user name and password checked by it, statements committed.
    void serverConnectRunCommitAndWrongPassword() {
        // An empty name means there is no server to test against.
        const QString name = test::newServerDatabase(QStringLiteral("components"));
        if (name.isEmpty())
            QSKIP("no Firebird server was started for this run");
        const QString password = test::serverPassword();

        auto dm = test::makeDataModule(name);
        // The list replaces all connection parameters at once, so user, password and character set
        // are given together each time. It is changed only while disconnected and takes effect at
        // the next connect.
        dm->IBDatabase1->Connection.Params = {QStringLiteral("user_name=SYSDBA"),
                                              QStringLiteral("password=") + password,
                                              QStringLiteral("lc_ctype=UTF8")};
        connectAndBind(*dm);
        insertArticle(*dm, QStringLiteral("サーバーの記事"));
        dm->IBDatabase1->setConnected(false);
        QCOMPARE(test::queryColumn(name, QStringLiteral("SELECT TAITORU FROM LIST_TOROKU")),
                 QStringList{QStringLiteral("サーバーの記事")});

        dm->IBDatabase1->Connection.Params = {QStringLiteral("user_name=SYSDBA"),
                                              QStringLiteral("password=wrong-one"),
                                              QStringLiteral("lc_ctype=UTF8")};
        const QString message = errorOf([&] { dm->IBDatabase1->setConnected(true); });
        QVERIFY2(message.contains(QStringLiteral("password")), qPrintable(message));
        // The message may speak of a password but must not reveal the real one.
        QVERIFY(!message.contains(password));
        QVERIFY(!dm->IBDatabase1->Connected());
        test::execute(name, QStringLiteral("DELETE FROM LIST_TOROKU"));

        // No password known: the user is asked once, and the answer is kept in memory only.
        dm->IBDatabase1->Connection.Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password="),
                                              QStringLiteral("lc_ctype=UTF8")};
        // A password remembered from before would be used silently and the prompt would never be
        // reached.
        platform::Settings::forgetPassword();
        int asked = 0;
        platform::Settings::setPasswordPrompt([&](const QString&) -> std::optional<QString> {
            ++asked;
            return std::nullopt;
        });
        // An empty optional means the user gave no password. Connecting then fails after a single
        // question instead of asking again.
        QVERIFY(errorOf([&] { dm->IBDatabase1->setConnected(true); }).contains(QStringLiteral("パスワード")));
        QCOMPARE(asked, 1);
        platform::Settings::setPasswordPrompt([&](const QString&) -> std::optional<QString> {
            ++asked;
            return password;
        });
        dm->IBDatabase1->setConnected(true);
        dm->IBDatabase1->setConnected(false);
        dm->IBDatabase1->setConnected(true); // known now: not asked again
        dm->IBDatabase1->setConnected(false);
        // One question went unanswered and one was answered, 1 + 1 = 2; the second connect used
        // the remembered answer.
        QCOMPARE(asked, 2);
        // The prompt holds references to local variables of this function while Settings outlives
        // it, so it must be taken out before the function returns.
        platform::Settings::setPasswordPrompt({});
        platform::Settings::forgetPassword();
    }

    // The server's host and port as the client library reads them from the name; nothing for
    // a local path or a form not reached over TCP.
    void serverAddressesAreRead_data() {
        // An empty host means that no TCP address is expected. Family 0 leaves the choice of IPv4
        // or IPv6 open, and a name without a port gets 3050.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("host"); // empty: no TCP address
        QTest::addColumn<QString>("service");
        QTest::addColumn<int>("family");
        QTest::newRow("host") << QStringLiteral("db.example:/var/db/A.FDB") << QStringLiteral("db.example")
                              << QStringLiteral("3050") << 0;
        QTest::newRow("host and port") << QStringLiteral("db.example/3051:/var/db/A.FDB")
                                       << QStringLiteral("db.example") << QStringLiteral("3051") << 0;
        QTest::newRow("host and service") << QStringLiteral("10.1.2.3/gds_db:employee")
                                          << QStringLiteral("10.1.2.3") << QStringLiteral("gds_db") << 0;
        // Only the first colon ends the host; the one after the drive letter belongs to the path
        // on the server. In "C:/db/A.FDB" below, a single letter before the colon is a drive, not
        // a host.
        QTest::newRow("windows path on the server")
            << QStringLiteral("srv:C:\\db\\A.FDB") << QStringLiteral("srv") << QStringLiteral("3050") << 0;
        // The brackets keep the colons of the IPv6 address apart from the one that ends the host,
        // and are not part of the result.
        QTest::newRow("ipv6 with port") << QStringLiteral("[::1]/3051:/var/db/A.FDB") << QStringLiteral("::1")
                                        << QStringLiteral("3051") << 0;
        QTest::newRow("inet url") << QStringLiteral("inet://db.example//var/db/A.FDB")
                                  << QStringLiteral("db.example") << QStringLiteral("3050") << 0;
        QTest::newRow("inet url with port") << QStringLiteral("inet://db.example:3052/employee")
                                            << QStringLiteral("db.example") << QStringLiteral("3052") << 0;
        // The scheme is recognised in capitals too, and it fixes the address family, here IPv4.
        QTest::newRow("inet4 url") << QStringLiteral("INET4://127.0.0.1:3053//var/db/A.FDB")
                                   << QStringLiteral("127.0.0.1") << QStringLiteral("3053") << int(AF_INET);
        QTest::newRow("inet6 url") << QStringLiteral("inet6://[::1]:3054//var/db/A.FDB")
                                   << QStringLiteral("::1") << QStringLiteral("3054") << int(AF_INET6);
        QTest::newRow("inet url without host") << QStringLiteral("inet:///var/db/A.FDB")
                                               << QStringLiteral("localhost") << QStringLiteral("3050") << 0;
        QTest::newRow("absolute path")
            << QStringLiteral("/home/u/data/DATA.FDB") << QString() << QString() << 0;
        QTest::newRow("relative path") << QStringLiteral("data/DATA.FDB") << QString() << QString() << 0;
        // A colon that comes after a slash is part of a file name and does not make "/a/b" a host.
        QTest::newRow("colon later in a path")
            << QStringLiteral("/a/b:c/DATA.FDB") << QString() << QString() << 0;
        QTest::newRow("drive letter") << QStringLiteral("C:/db/A.FDB") << QString() << QString() << 0;
        QTest::newRow("xnet") << QStringLiteral("xnet://A.FDB") << QString() << QString() << 0;
    }
    void serverAddressesAreRead() {
        QFETCH(QString, name);
        QFETCH(QString, host);
        QFETCH(QString, service);
        QFETCH(int, family);
        const std::optional<data::ServerAddress> address = data::DatabaseLocation::parse(name).tcp;
        // A row with an empty host must give no address, and then there is nothing further to
        // compare.
        QCOMPARE(address.has_value(), !host.isEmpty());
        if (!address)
            return;
        QCOMPARE(address->host, host);
        QCOMPARE(address->service, service);
        QCOMPARE(address->family, family);
    }

    // Stored texts read as Qt's UTF-8 decoder reads them (a leading U+FEFF kept), each in a
    // string of exactly its size; well-formed texts without Qt's decoder, the rest with it.
    void storedTextsDecodeAsQtDoes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("direct");
        // Rows are taken as malformed unless they say otherwise, so "direct" is passed only for
        // well-formed bytes.
        const auto row = [](const char* name, const QByteArray& bytes, bool direct = false) {
            QTest::newRow(name) << bytes << direct;
        };
        row("empty", QByteArray(""), true);
        row("short ascii", QByteArray("2024"), true);
        row("long ascii", QByteArray("https://example.com/articles/2026/12/15?page=3"), true);
        // The length 5 is given because QByteArray would otherwise stop at the NUL and hold only
        // "ab".
        row("ascii with NUL", QByteArray("ab\0cd", 5), true);
        row("japanese", QByteArray("案件、記事管理ソフト"), true);
        row("runs of ascii around japanese", QByteArray("abcdefghij打ち合わせ0123456789ｼｽﾃﾑ!"), true);
        row("two-byte", QByteArray("café é"), true);
        row("beyond the BMP", QByteArray("𠮷野家 😀👍🏽 𝒜 xxxxxxxx😀"), true);
        // The literal is split after \xBF because a, b and c are hexadecimal digits and would be
        // read as part of the escape.
        row("leading U+FEFF",
            QByteArray("\xEF\xBB\xBF"
                       "abc"),
            true);
        row("U+FFFD itself", QByteArray("\xEF\xBF\xBD"), true);
        row("noncharacter U+FFFF",
            QByteArray("a\xEF\xBF\xBF"
                       "b"),
            true);
        row("noncharacter U+FDD0", QByteArray("\xEF\xB7\x90"), true);
        row("noncharacter U+10FFFF", QByteArray("\xF4\x8F\xBF\xBF"), true);
        // The rows from here on are not valid UTF-8: stray or missing continuation bytes, forms
        // longer than needed, and values no character may have.
        row("lone continuation", QByteArray("\x80"
                                            "abc"));
        row("cut three-byte at the end", QByteArray("あい\xE3\x81"));
        row("cut four-byte at the end", QByteArray("x\xF0\x9F\x98"));
        row("lead without continuation", QByteArray("\xE3"
                                                    "abcdefgh"));
        row("overlong two-byte", QByteArray("\xC0\x80"));
        row("overlong three-byte", QByteArray("\xE0\x80\xAF"));
        row("overlong four-byte", QByteArray("\xF0\x80\x80\xAF"));
        row("surrogate", QByteArray("\xED\xA0\x80"));
        // These bytes would give U+110000, one past the last code point; F4 8F BF BF above is the
        // last that is valid.
        row("beyond U+10FFFF", QByteArray("\xF4\x90\x80\x80"));
        row("lead F5", QByteArray("\xF5\x80\x80\x80"));
        row("FF within eight ascii", QByteArray("abcdefg\xFFhijklmnop"));
    }

    void storedTextsDecodeAsQtDoes() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, direct);
        // Stateless makes the decoder treat a sequence cut off at the end as an error at once
        // instead of keeping it for a further call, which suits texts that are complete in
        // themselves.
        QStringDecoder reference(QStringDecoder::Utf8, QStringConverter::Flag::Stateless |
                                                           QStringConverter::Flag::ConvertInitialBom);
        const QString expected = reference.decode(bytes);
        data::StoredTextDecoder decoder;
        const QString decoded = decoder.decode(bytes.constData(), bytes.size());
        QCOMPARE(decoded, expected);
        // Even zero bytes give an empty string that is not null, so a stored empty text stays
        // distinct from no text. The equality check above would not notice the difference.
        QVERIFY(!decoded.isNull());
        QCOMPARE(decoded.capacity(), decoded.size());
        // The direct decoder must give a value for the well-formed rows and none for the others;
        // declining is how it leaves a text to Qt's decoder.
        QCOMPARE(data::decodeWellFormedUtf8(bytes.constData(), bytes.size()).has_value(), direct);
    }

    // Only the question "server or local file" is tested here, separately from the address. An
    // alias after the colon, as in "server:employee", counts as a server name although it holds no
    // path.
    void serverNamesAreRecognised_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("server");
        QTest::newRow("absolute") << QStringLiteral("/home/u/data/DATA.FDB") << false;
        QTest::newRow("relative") << QStringLiteral("data/DATA.FDB") << false;
        QTest::newRow("colon later in a path") << QStringLiteral("/a/b:c/DATA.FDB") << false;
        QTest::newRow("host") << QStringLiteral("localhost:/var/db/DATA.FDB") << true;
        QTest::newRow("host and port") << QStringLiteral("db.example/3051:/var/db/DATA.FDB") << true;
        QTest::newRow("ip") << QStringLiteral("127.0.0.1:/var/db/DATA.FDB") << true;
        QTest::newRow("inet url") << QStringLiteral("inet://localhost//var/db/DATA.FDB") << true;
        QTest::newRow("alias") << QStringLiteral("server:employee") << true;
        QTest::newRow("ipv6 with port") << QStringLiteral("[::1]/3051:/var/db/DATA.FDB") << true;
        QTest::newRow("ipv6") << QStringLiteral("[::1]:/var/db/DATA.FDB") << true;
    }
    void serverNamesAreRecognised() {
        QFETCH(QString, name);
        QFETCH(bool, server);
        QCOMPARE(data::DatabaseLocation::parse(name).server, server);
    }
};

QTEST_GUILESS_MAIN(TestDataComponents)
#include "test_data_components.moc"
