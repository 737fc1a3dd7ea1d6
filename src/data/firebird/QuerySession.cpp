/*
 * Wires a database, a transaction and a query together and runs statements through them one at a
 * time. The single query is shared, so execute and column each replace its SQL before running it.
 * Changes stay in the open transaction until commit is called.
 */
#include "QuerySession.h"

namespace casefolio::data {

QuerySession::QuerySession(const ConnectionSettings& connection) {
    m_database.Connection = connection;
    // StartTransaction parses these words when a transaction begins and throws on one it does not
    // know.
    m_transaction.Params = {QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                            QStringLiteral("wait")};
    m_transaction.setDefaultDatabase(&m_database);
    m_query.Database = &m_database;
    m_query.Transaction = &m_transaction;
}

QuerySession::~QuerySession() {
    m_database.AbandonConnection();
}

int QuerySession::execute(const QString& sql, const QList<std::pair<QString, QString>>& texts) {
    m_query.SQL.Clear();
    m_query.SQL.Add(sql);
    for (const auto& [name, text] : texts)
        m_query.ParamByName(name).setAsString(text);
    m_query.ExecSQL();
    return m_query.RowsAffected();
}

QStringList QuerySession::column(const QString& sql) {
    m_query.SQL.Clear();
    m_query.SQL.Add(sql);
    m_query.Open();
    QStringList values;
    while (!m_query.Eof()) {
        values.append(m_query.FieldByName(m_query.columnName(0)).AsString().trimmed());
        m_query.Next();
    }
    m_query.Close();
    return values;
}

void QuerySession::commit() {
    m_transaction.Commit();
}

void QuerySession::close() {
    m_database.setConnected(false);
}

} // namespace casefolio::data
