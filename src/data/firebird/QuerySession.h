#pragma once

#include "IBComponents.h"

#include <QString>
#include <QStringList>
#include <utility>

namespace casefolio::data {

// A connection of its own, made from a copy of the whole connection value, with one
// read-committed transaction that waits for locks and one query: for a few statements run one
// after another (an administrator's command, a schema upgrade). Nothing commits by itself; a
// session that ends without close() is abandoned, its transaction rolled back.
class QuerySession {
  public:
    explicit QuerySession(const ConnectionSettings& connection);
    ~QuerySession();
    QuerySession(const QuerySession&) = delete;
    QuerySession& operator=(const QuerySession&) = delete;

    // Runs a statement that returns no rows, the texts filling its named parameters (":NAME");
    // returns the rows it inserted, changed or deleted.
    int execute(const QString& sql, const QList<std::pair<QString, QString>>& texts = {});
    // The first column of every row of a statement, as text without the padding of CHAR columns.
    QStringList column(const QString& sql);
    void commit();
    // Commits and disconnects.
    void close();

  private:
    IBDatabase m_database;
    IBTransaction m_transaction;
    IBQuery m_query;
};

} // namespace casefolio::data
