// Failures told apart by the engine's codes: real errors, provoked on real databases (a local file
// and, when the test script started one, the server), each classified by its status vector,
// whatever text it carries.

#include "data/articles/RegisterLock.h"
#include "data/articles/Schema.h"
#include "data/firebird/ErrorCodes.h"
#include "data/firebird/IBComponents.h"
#include "platform/core/Error.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <optional>
#include <thread>

using namespace casefolio;

namespace {

// Writes the row's own value back, so no data changes, yet the transaction now owns the row and
// any other writer collides with it.
const QString kLockRow = QStringLiteral("UPDATE REGISTER_LOCK SET ID = ID WHERE ID = 1");

using Connection = test::SideConnection;

// The version word decides whether a reader may use the last committed version of a row that
// someone else is changing; the wait word decides whether a conflict is waited for or reported at
// once.
QStringList readCommitted(const char* version, const char* wait) {
    return {QStringLiteral("read_committed"), QLatin1String(version), QLatin1String(wait)};
}

// The error the statement failed with; none when it ran.
std::optional<DatabaseError> failureOf(const std::function<void()>& statement) {
    // Only a DatabaseError is turned into a result; anything else passes through and fails the
    // test.
    try {
        statement();
    } catch (const DatabaseError& e) {
        return e;
    }
    return std::nullopt;
}

// Whether a statement of another connection than `holder` that starts so is seen waiting.
bool seenWaiting(const QString& database, const QString& holder, const QString& statementStart) {
    // A statement blocked on a lock still counts as active, which is state 1. The holder's
    // connection is left out because its own statement may begin with the same words.
    const QString sql =
        QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID <> %1 AND "
                       "MON$STATE = 1 AND MON$SQL_TEXT STARTING WITH '%2'")
            .arg(holder, statementStart);
    // 2400 tries, 25 ms apart, give a slow machine at least 60 seconds; the usual case ends at the
    // first sighting.
    for (int i = 0; i < 2400; ++i) {
        if (test::queryColumn(database, sql) == QStringList{QStringLiteral("1")})
            return true;
        QThread::msleep(25);
    }
    return false;
}

// The holder runs its statement and keeps its transaction open; the waiter, with record versions,
// runs its own on the same row and waits; the holder commits, and the waiter's error comes back.
std::optional<DatabaseError> failureAfterWaitingFor(const QString& database, const QString& held,
                                                    const QString& waiting) {
    // The order matters: the holder must own the row before the waiter starts, and may commit only
    // once the waiter has been seen waiting. Otherwise the waiter would just find the committed
    // row and no conflict would arise.
    Connection holder(database, readCommitted("no_rec_version", "wait"));
    holder.run(held);
    Connection waiter(database, readCommitted("rec_version", "wait"));
    std::optional<DatabaseError> error;
    // The waiter blocks inside run, so it needs its own thread. The error is written there and
    // read only after join.
    std::thread thread([&] { error = failureOf([&] { waiter.run(waiting); }); });
    // The first two words identify the waiter's statement: "UPDATE REGISTER_LOCK SET ID = 2 ..."
    // is looked for as "UPDATE REGISTER_LOCK".
    const bool waited = seenWaiting(database, holder.id, waiting.section(QLatin1Char(' '), 0, 1));
    // The holder lets go even when the waiter was never seen, because join could otherwise wait
    // for a statement that stays blocked.
    holder.database.setConnected(false); // commits
    thread.join();
    // This error carries a text but no codes, so it matches none of the classes and the test fails
    // showing the text.
    if (!waited)
        return DatabaseError(QStringLiteral("the waiter was never seen waiting"));
    return error;
}

// Produces the failure named by a row of realErrors_data. The beginning of the name picks the kind
// of lock and the rest picks the second transaction's parameters; the holder stays in scope, with
// its transaction open, until the second statement has failed.
std::optional<DatabaseError> provoke(const QString& how, const QString& database) {
    if (how.startsWith(QLatin1String("row lock"))) {
        Connection holder(database, readCommitted("no_rec_version", "wait"));
        holder.run(kLockRow);
        QStringList params = how == QLatin1String("row lock, record versions, no wait")
                                 ? readCommitted("rec_version", "nowait")
                                 : readCommitted("no_rec_version", "nowait");
        // The time-out replaces the parameters chosen above, since it only has meaning for a
        // transaction that waits; the limit is one second.
        if (how == QLatin1String("row lock, lock time-out"))
            params = readCommitted("no_rec_version", "wait") + QStringList{QStringLiteral("lock_timeout=1")};
        Connection other(database, params);
        return failureOf([&] { other.run(kLockRow); });
    }
    if (how.startsWith(QLatin1String("table lock"))) {
        // A table-stability transaction locks the tables it writes for itself.
        Connection holder(database, {QStringLiteral("consistency"), QStringLiteral("wait")});
        holder.run(kLockRow);
        QStringList params{QStringLiteral("consistency"), QStringLiteral("nowait")};
        if (how == QLatin1String("table lock, lock time-out"))
            params = {QStringLiteral("consistency"), QStringLiteral("wait"),
                      QStringLiteral("lock_timeout=1")};
        Connection other(database, params);
        return failureOf([&] { other.run(kLockRow); });
    }
    if (how == QLatin1String("row changed by the transaction waited for"))
        return failureAfterWaitingFor(database, kLockRow, kLockRow);
    if (how == QLatin1String("row deleted by the transaction waited for")) {
        return failureAfterWaitingFor(database, QStringLiteral("DELETE FROM REGISTER_LOCK WHERE ID = 1"),
                                      QStringLiteral("UPDATE REGISTER_LOCK SET ID = 2 WHERE ID = 1"));
    }
    Connection connection(database, readCommitted("no_rec_version", "wait"));
    if (how == QLatin1String("REGISTER_LOCK missing")) {
        connection.run(QStringLiteral("DROP TABLE REGISTER_LOCK"));
        // The drop is committed first, so that the next statement is prepared against a schema
        // without the table.
        connection.transaction.Commit();
        return failureOf([&] { connection.run(kLockRow); });
    }
    // The engine reports this in the same way as a missing REGISTER_LOCK, so the classification
    // has to look at the table's name too.
    if (how == QLatin1String("another table missing"))
        return failureOf([&] { connection.run(QStringLiteral("UPDATE NO_SUCH_TABLE SET ID = ID")); });
    // The schema already holds the row with ID 1, so storing it again breaks the key: a real error
    // that belongs to none of the three classes.
    if (how == QLatin1String("REGISTER_LOCK row stored twice"))
        return failureOf(
            [&] { connection.run(QStringLiteral("INSERT INTO REGISTER_LOCK (ID) VALUES (1)")); });
    // A name that matches no branch is a mistake in the test table, so the program stops instead
    // of returning a result.
    qFatal("unknown provocation %s", qPrintable(how));
}

// The answers of the three classifiers for one error. In the expected rows at most one is true,
// and all three are false for an error of another kind.
struct Classes {
    bool conflict;
    bool timeout;
    bool missingRegisterLock;
};

Classes classify(const DatabaseError& error) {
    return {data::isConcurrencyConflict(error), data::isLockTimeout(error),
            data::isMissingRegisterLock(error)};
}

// Expected and actual answers are compared in this form, so a failure shows all three at once, for
// example "conflict 1, time-out 0, missing REGISTER_LOCK 0".
QString shown(const Classes& c) {
    return QStringLiteral("conflict %1, time-out %2, missing REGISTER_LOCK %3")
        .arg(c.conflict)
        .arg(c.timeout)
        .arg(c.missingRegisterLock);
}

// Used for the failure message only: the codes in order, then the arguments in brackets, parted by
// a bar.
QString codesOf(const DatabaseError& error) {
    QStringList codes;
    for (const qint64 code : error.status().codes)
        codes.append(QString::number(code));
    return codes.join(QLatin1Char(' ')) + QStringLiteral(" [") +
           error.status().arguments.join(QLatin1Char('|')) + QLatin1Char(']');
}

} // namespace

class TestErrorCodes : public QObject {
    Q_OBJECT
  private slots:
    void realErrors_data() {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("conflict");
        QTest::addColumn<bool>("timeout");
        QTest::addColumn<bool>("missingRegisterLock");
        struct Row {
            const char* how;
            bool conflict;
            bool timeout;
            bool missingRegisterLock;
        };
        // Firebird 3 reports a row lock's conflict, its time-out and a deadlock alike (deadlock,
        // update or read conflict, the other transaction's number); a table lock's as a lock
        // conflict or a lock time-out.
        const Row rows[] = {
            {"row lock, no wait", true, false, false},
            {"row lock, record versions, no wait", true, false, false},
            {"row lock, lock time-out", true, false, false},
            {"row changed by the transaction waited for", true, false, false},
            {"row deleted by the transaction waited for", true, false, false},
            {"table lock, no wait", true, false, false},
            {"table lock, lock time-out", false, true, false},
            {"REGISTER_LOCK missing", false, false, true},
            {"another table missing", false, false, false},
            {"REGISTER_LOCK row stored twice", false, false, false},
        };
        // The ten provocations run on both kinds of database, giving 20 rows, since the server
        // must report the same classes as the local file.
        for (const bool server : {false, true})
            for (const Row& row : rows)
                QTest::addRow("%s, %s", server ? "server" : "local file", row.how)
                    << server << QString::fromLatin1(row.how) << row.conflict << row.timeout
                    << row.missingRegisterLock;
    }

    // Each real error is what its codes say; the same codes under a Japanese text still are, and
    // the engine's English text without its codes is nothing at all.
    void realErrors() {
        QFETCH(bool, server);
        QFETCH(QString, how);
        QFETCH(bool, conflict);
        QFETCH(bool, timeout);
        QFETCH(bool, missingRegisterLock);
        // Holds the temporary file for local rows only, and keeps it until the test function ends;
        // on a server row it stays empty.
        std::optional<test::TempDatabase> local;
        QString database;
        if (server) {
            if (test::serverPassword().isEmpty())
                QSKIP("no Firebird server on loopback (scripts/test.sh starts one)");
            // The counter lives across rows and the process id differs between runs, so no two
            // databases share a name: process 4711 makes error-codes-4711-1.fdb, then
            // error-codes-4711-2.fdb.
            static int serverDatabases = 0;
            database = QStringLiteral("127.0.0.1:") + test::serverDatabaseFolder() +
                       QStringLiteral("/error-codes-%1-%2.fdb")
                           .arg(QCoreApplication::applicationPid())
                           .arg(++serverDatabases);
            data::createDatabase(database, QStringLiteral("SYSDBA"), test::serverPassword(),
                                 data::schemaScript());
        } else {
            local.emplace();
            database = local->path();
        }

        const std::optional<DatabaseError> error = provoke(how, database);
        // Checked before the error is used: a provocation that ran through has nothing to
        // classify.
        QVERIFY2(error.has_value(), "the statement ran without an error");
        const QString expected = shown({conflict, timeout, missingRegisterLock});
        QVERIFY2(shown(classify(*error)) == expected,
                 qPrintable(shown(classify(*error)) + QStringLiteral(" for ") + codesOf(*error) +
                            QLatin1Char(' ') + error->message()));
        const DatabaseError japanese(QStringLiteral("他の利用者の操作と重なりました。"), error->status());
        QCOMPARE(shown(classify(japanese)), expected);
        // Built from the text alone, so its status is empty and all three answers must be false.
        const DatabaseError textOnly(error->message());
        QCOMPARE(shown(classify(textOnly)), shown({false, false, false}));
    }
};

QTEST_GUILESS_MAIN(TestErrorCodes)
#include "test_error_codes.moc"
