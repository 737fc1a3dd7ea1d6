/*
 * Makes fresh databases and reads or changes them over connections of the tests' own. Most helpers
 * come down to queryColumnAs or executeAs, which open a connection and a transaction for one
 * statement and close both, so nothing stays locked between calls; SideConnection is the
 * counterpart that keeps its transaction open. The readers of articles, history and trigger state
 * only build SQL and hand it to a ColumnQuery, so the same check can run through another process.
 * Server tests depend on two environment variables, and an empty password stands for no server.
 */
#include "TestSupport.h"

#include "data/articles/Schema.h"
#include "data/program/DM1.h"
#include "data/program/ProgramConnections.h"
#include "platform/core/Error.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

namespace casefolio::test {

namespace {
// Every test program uses the program's connections (its engine environment, lock spaces and
// words on failures), installed once, before anything of the test runs.
[[maybe_unused]] const bool programConnections = (data::useProgramConnections(), true);
} // namespace

TempDatabase::TempDatabase() : TempDatabase(data::currentSchemaVersion()) {}

TempDatabase::TempDatabase(int schemaVersion) {
    if (!m_dir.isValid())
        qFatal("cannot create a temporary folder");
    // The database lies inside m_dir, whose destructor removes the folder with all it holds, so
    // connections to the file should be closed before this object goes.
    m_folderPath = m_dir.path();
    m_path = m_dir.filePath(QStringLiteral("DATA.FDB"));
    data::createDatabase(m_path, QStringLiteral("SYSDBA"), QString(), data::schemaScriptUpTo(schemaVersion));
}

void useAnotherProgramsKeyTrigger(const QString& databaseName) {
    // The trigger sets KEY1 without looking at what the INSERT brought: a row inserted with key 7
    // gets the generator's next number instead. A key can be kept only while the trigger is
    // switched off.
    execute(databaseName, QStringLiteral("ALTER TRIGGER TRG_REPORT AS BEGIN NEW.KEY1 = NEXT VALUE FOR "
                                         "GEN_LIST_TOROKU_KEY1; END"));
    execute(databaseName, QStringLiteral("GRANT ALTER ANY TABLE TO CASEFOLIO_USER"));
}

std::unique_ptr<data::TDM> makeDataModule(const QString& databaseName) {
    auto dm = std::make_unique<data::TDM>();
    dm->IBDatabase1->Connection.DatabaseName = databaseName;
    dm->IBDatabase1->Connection.EmbeddedOnly = true; // the program's local file, as with Mode=local_SYS
    return dm;
}

data::ConnectionSettings connectionTo(const QString& databaseName) {
    // Serves server databases as well, since the host is part of the database name.
    data::ConnectionSettings connection =
        data::ConnectionSettings::localFile(databaseName, QStringLiteral("SYSDBA"));
    // Inserted as the second parameter, which needs the list from localFile to hold at least one
    // already. Without a server the password is empty.
    connection.Params.insert(1, QStringLiteral("password=") + serverPassword());
    return connection;
}

SideConnection::SideConnection(const QString& databaseName, const QStringList& transactionParams) {
    database.Connection = connectionTo(databaseName);
    transaction.Params = transactionParams;
    transaction.setDefaultDatabase(&database);
    query.Database = &database;
    query.Transaction = &transaction;
    // Asked at once, while the connection is still free: later, when one of its statements is
    // blocked, it could not be asked for its own number.
    query.SQL.Add(QStringLiteral("SELECT CURRENT_CONNECTION AS ID FROM RDB$DATABASE"));
    query.Open();
    id = query.FieldByName(QStringLiteral("ID")).AsString();
    query.Close();
}

void SideConnection::run(const QString& sql) {
    // The query object is used again for each statement, and Add appends; without the Clear the
    // new text would follow the old one.
    query.SQL.Clear();
    query.SQL.Add(sql);
    query.ExecSQL();
}

QStringList queryColumnAs(const data::ConnectionSettings& connection, const QString& sql,
                          const QList<std::pair<QString, QString>>& texts) {
    data::IBDatabase database;
    database.Connection = connection;
    data::IBTransaction transaction;
    // Reads the last committed versions and never waits for another connection.
    transaction.Params = {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                          QStringLiteral("nowait")};
    transaction.setDefaultDatabase(&database);
    data::IBQuery query;
    query.Database = &database;
    query.Transaction = &transaction;
    query.SQL.Add(sql);
    // The parameters come from the statement's text, so they are filled after the SQL is set and
    // before the query opens.
    for (const auto& [name, text] : texts)
        query.ParamByName(name).setAsString(text);
    QStringList values;
    // Closing belongs inside the try, so that an error while ending the transaction is handled
    // like one in the statement: the connection is abandoned and the error passed on to the
    // caller, where errorOf can turn it into text.
    try {
        query.Open();
        while (!query.Eof()) {
            // The first column, whatever its name.
            values.append(query.FieldByName(query.columnName(0)).IsNull()
                              ? QStringLiteral("<NULL>")
                              : query.FieldByName(query.columnName(0)).AsString());
            query.Next();
        }
        query.Close();
        database.setConnected(false);
    } catch (...) {
        database.AbandonConnection();
        throw;
    }
    return values;
}

QStringList queryColumn(const QString& databaseName, const QString& sql) {
    return queryColumnAs(connectionTo(databaseName), sql);
}

void executeAs(const data::ConnectionSettings& connection, const QString& sql) {
    data::IBDatabase database;
    database.Connection = connection;
    data::IBTransaction transaction;
    transaction.setDefaultDatabase(&database);
    data::IBQuery query;
    query.Database = &database;
    query.Transaction = &transaction;
    query.SQL.Add(sql);
    try {
        query.ExecSQL();
        // This is where the statement is committed. A failure that shows only at the commit
        // therefore also reaches the catch below and the caller.
        database.setConnected(false);
    } catch (...) {
        database.AbandonConnection();
        throw;
    }
}

void execute(const QString& databaseName, const QString& sql) {
    executeAs(connectionTo(databaseName), sql);
}

QStringList storedRows(const QString& databaseName, const ColumnQuery& query) {
    // Each column marked on its own when NULL (a NULL would otherwise empty the whole text).
    return query(
        databaseName,
        QStringLiteral("SELECT KEY1 || '#' || COALESCE(TAITORU, '<NULL>') || '|' || "
                       "COALESCE(GAIYOU, '<NULL>') || '|' || COALESCE(TAIOUSAKI, '<NULL>') || '|' || "
                       "COALESCE(AITESAKI, '<NULL>') || '|' || COALESCE(MEMO, '<NULL>') || '|' || "
                       "COALESCE(LYEAR, '<NULL>') || '|' || COALESCE(LMONTH, '<NULL>') || '|' || "
                       "COALESCE(LDAY, '<NULL>') || '|' || COALESCE(KANRYO, '<NULL>') "
                       "FROM LIST_TOROKU ORDER BY KEY1"));
}

QString keyTriggerInactive(const QString& databaseName, const ColumnQuery& query) {
    // A database without this trigger gives no row, and joining an empty list gives an empty text,
    // which differs from both "0" and "1".
    return query(databaseName, QStringLiteral("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS "
                                              "WHERE RDB$TRIGGER_NAME = 'TRG_REPORT'"))
        .join(QLatin1Char(','));
}

QString serverPassword() {
    // Read afresh on each call. An unset variable, a file that cannot be opened and an empty file
    // all give the empty text that callers take as no server; trimming drops the newline a
    // password file usually ends with.
    const QString file = qEnvironmentVariable("CASEFOLIO_TEST_SERVER_PASSWORD_FILE");
    if (file.isEmpty())
        return {};
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).trimmed();
}

QString serverDatabaseFolder() {
    return qEnvironmentVariable("CASEFOLIO_TEST_SERVER_FOLDER");
}

QString newServerDatabase(const QString& name) {
    if (serverPassword().isEmpty())
        return {};
    // The arguments fill only the last literal, so a percent sign in the folder's name is left
    // alone. Folder /tmp/fb, name office and process 4711 give /tmp/fb/office-4711.fdb, a path on
    // the server's side.
    const QString database = QStringLiteral("127.0.0.1:") + serverDatabaseFolder() +
                             QStringLiteral("/%1-%2.fdb").arg(name).arg(QCoreApplication::applicationPid());
    data::createDatabase(database, QStringLiteral("SYSDBA"), serverPassword(), data::schemaScript());
    return database;
}

QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// The history as "ACTION KEY1 TAITORU", oldest first, read apart from the program. The title is
// joined as OCTETS: its bytes may be no UTF-8 (another program's), which a text of a character
// set could not hold.
QStringList historyRows(const QString& database, const ColumnQuery& query) {
    // TRIM takes off the blanks a fixed-width ACTION would carry. HISTORY_ID gives the order,
    // since one article may have several entries with the same key.
    return query(database, QStringLiteral("SELECT TRIM(ACTION) || ' ' || KEY1 || ' ' || CAST(TAITORU AS "
                                          "VARCHAR(400) CHARACTER SET OCTETS) FROM LIST_TOROKU_HISTORY "
                                          "ORDER BY HISTORY_ID"));
}

} // namespace casefolio::test
