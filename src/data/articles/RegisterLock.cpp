#include "RegisterLock.h"

#include "Schema.h"
#include "data/firebird/ErrorCodes.h"
#include "platform/core/Error.h"
#include "platform/core/Settings.h"
#include "platform/core/WaitNotice.h"

#include <QElapsedTimer>
#include <QScopeGuard>

namespace casefolio::data {

namespace {

// How many times a register asks for the lock before it gives up and says so.
constexpr int kRegisterLockAttempts = 50;

const QString kBusyMessage = QStringLiteral("他の利用者が同時に記事を登録しているため、登録できませんでした。"
                                            "入力した内容はそのままです。もう一度「登録」を押してください。");

// A database made before register operations took the register lock has no REGISTER_LOCK. The
// program changes no server database's schema: that is its administrator's command, and the
// user is told which. A local file the program opens itself is brought up to date here, by the
// same upgrade, on a connection of its own so that it is committed at once; another program
// doing the same at the same moment makes one of the two fail harmlessly. An upgrade that
// fails otherwise (a file the user may not change, an object of ours another program made in
// another shape) writes nothing, and the user is told so in words, the engine's below.
void upgradeForRegisterLock(const IBDatabase& like) {
    const ConnectionSettings& connection = like.Connection;
    if (connection.embeddedFile().isEmpty())
        throw DatabaseError(schemaUpgradeNeededMessage(connection.DatabaseName));
    try {
        upgradeSchema(connection);
    } catch (DatabaseError& e) {
        try {
            if (databaseSchemaVersion(connection) >= kRegisterLockVersion)
                return; // the other program's upgrade: the next attempt finds the table
        } catch (const DatabaseError&) {
            // Not known either: the upgrade's own error is the one to show.
        }
        like.advise(e);
        e.setAdvice(schemaUpgradeFailedMessage(connection.DatabaseName, e.advice()));
        throw;
    }
}

} // namespace

void startRegisterTransaction(IBTransaction& transaction) {
    if (transaction.InTransaction())
        return;
    const QStringList usual = transaction.Params;
    const auto restore = qScopeGuard([&] { transaction.Params = usual; });
    transaction.Params.append(
        QStringLiteral("lock_timeout=%1").arg(platform::Settings::registerWaitSeconds()));
    transaction.StartTransaction();
}

QString registerBusyMessage() {
    return kBusyMessage;
}

bool isMissingRegisterLock(const DatabaseError& error) {
    return isUnknownTable(error, QStringLiteral("REGISTER_LOCK"));
}

void lockRegisterRow(IBQuery& q) {
    const platform::WaitNotice waiting;
    const qint64 waitMs = platform::Settings::registerWaitSeconds() * qint64{1000};
    QElapsedTimer waited;
    waited.start();
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("UPDATE REGISTER_LOCK SET ID = ID WHERE ID = 1"));
    bool created = false;
    for (int attempt = 1;; ++attempt) {
        try {
            if (q.Transaction)
                startRegisterTransaction(*q.Transaction);
            q.ExecSQL();
            if (q.RowsAffected() != 0)
                return;
            // The table without its row (an upgrade stopped between its DDL and its rows):
            // the update locked nothing, and would let every register through at once.
            if (created || !q.Database)
                throw DatabaseError(
                    schemaUpgradeNeededMessage(q.Database ? q.Database->Connection.DatabaseName : QString()));
            q.Close();
            upgradeForRegisterLock(*q.Database);
            created = true;
            continue;
        } catch (const DatabaseError& e) {
            if (isLockTimeout(e))
                throw DatabaseError(kBusyMessage);
            if (!created && q.Database && isMissingRegisterLock(e)) {
                upgradeForRegisterLock(*q.Database);
                created = true;
                continue;
            }
            if (!isConcurrencyConflict(e))
                throw;
            // The lock time-out ends a wait with the same conflict: the time is up.
            if (attempt == kRegisterLockAttempts || waited.hasExpired(waitMs))
                throw DatabaseError(kBusyMessage);
        }
    }
}

HeldRegisterLock::HeldRegisterLock(const IBDatabase& like) {
    m_database.Connection = like.Connection;
    m_transaction.Params = {QStringLiteral("read_committed"), QStringLiteral("no_rec_version"),
                            QStringLiteral("wait")};
    m_transaction.setDefaultDatabase(&m_database);
    m_query.Database = &m_database;
    m_query.Transaction = &m_transaction;
    try {
        m_database.setConnected(true);
        lockRegisterRow(m_query);
    } catch (...) {
        m_database.AbandonConnection();
        throw;
    }
}

HeldRegisterLock::~HeldRegisterLock() {
    m_database.AbandonConnection();
}

// A row deleted under a waiting update ("cannot update erased record") also comes from the key
// trigger switch's own bookkeeping in the system tables, when another program is cleaning up old
// versions of the same records at that moment: nothing was stored and a second press goes through.
void reportingRegisterBusy(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const DatabaseError& e) {
        if (isConcurrencyConflict(e) || isLockTimeout(e))
            throw DatabaseError(kBusyMessage + QLatin1Char('\n') + e.message());
        throw;
    }
}

} // namespace casefolio::data
