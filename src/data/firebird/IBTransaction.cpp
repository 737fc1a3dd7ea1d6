/*
 * Runs the life of one Firebird transaction: its link to a database, its start from textual
 * parameters, its commit and its rollback. StartTransaction turns Params into a parameter block
 * and stores the started transaction in m_handle; whether that handle is set is what InTransaction
 * reports. Commit ends the work and passes errors on to the caller, while the destructor and a
 * change of database go through endSilently, which rolls back. Both ways first close the queries
 * bound to this transaction.
 */
#include "ComponentState.h"
#include "platform/core/Error.h"

using namespace Firebird;

namespace casefolio::data {

// ---------------------------------------------------------------------------------------------
// IBTransaction

IBTransaction::IBTransaction() : m_handle(std::make_unique<Handle>()) {}

IBTransaction::~IBTransaction() {
    endSilently();
    if (m_database)
        m_database->unregisterTransaction(this);
}

void IBTransaction::setDefaultDatabase(IBDatabase* database) {
    if (database == m_database)
        return;
    // Must run while m_database still points to the old database, because closeQueries finds the
    // queries through it. Setting the same database again has already returned above, so it leaves
    // a running transaction alone.
    endSilently();
    if (m_database)
        m_database->unregisterTransaction(this);
    m_database = database;
    if (m_database)
        m_database->registerTransaction(this);
}

bool IBTransaction::InTransaction() const {
    return static_cast<bool>(m_handle->transaction);
}

void IBTransaction::StartTransaction() {
    if (InTransaction())
        throw DatabaseError(QStringLiteral("Transaction is active"));
    if (!m_database)
        throw DatabaseError(QStringLiteral("No databases are listed in transaction component"));
    if (!m_database->Connected())
        m_database->setConnected(true);
    std::vector<unsigned char> tpb{isc_tpb_version3};
    // Items are matched trimmed and in lower case, and their bytes keep the order of the list.
    // Blank items are skipped; an unknown one throws before a transaction is started.
    for (const QString& p : Params) {
        const QString item = p.trimmed().toLower();
        if (item == QLatin1String("read_committed"))
            tpb.push_back(isc_tpb_read_committed);
        else if (item == QLatin1String("no_rec_version"))
            tpb.push_back(isc_tpb_no_rec_version);
        else if (item == QLatin1String("rec_version"))
            tpb.push_back(isc_tpb_rec_version);
        else if (item == QLatin1String("wait"))
            tpb.push_back(isc_tpb_wait);
        else if (item == QLatin1String("nowait"))
            tpb.push_back(isc_tpb_nowait);
        else if (item == QLatin1String("concurrency"))
            tpb.push_back(isc_tpb_concurrency);
        else if (item == QLatin1String("consistency"))
            tpb.push_back(isc_tpb_consistency);
        else if (item == QLatin1String("read"))
            tpb.push_back(isc_tpb_read);
        else if (item == QLatin1String("write"))
            tpb.push_back(isc_tpb_write);
        else if (item.startsWith(QLatin1String("lock_timeout="))) {
            // A wait for a lock ends after this many seconds with a lock time-out.
            bool ok = false;
            // 13 is the length of "lock_timeout=", so only the number is parsed.
            const int seconds = item.mid(13).toInt(&ok);
            if (!ok || seconds <= 0)
                throw DatabaseError(QStringLiteral("Unknown transaction parameter: %1").arg(p));
            tpb.push_back(isc_tpb_lock_timeout);
            // The length of the value, then its four bytes, lowest first: 300 seconds is 0x12C and
            // gives 2C 01 00 00.
            tpb.push_back(4);
            for (int shift = 0; shift < 32; shift += 8)
                tpb.push_back(static_cast<unsigned char>((static_cast<unsigned>(seconds) >> shift) & 0xFFu));
        } else if (!item.isEmpty())
            throw DatabaseError(QStringLiteral("Unknown transaction parameter: %1").arg(p));
    }
    IAttachment* attachment = m_database->state()->attachment.get();
    fb::call([&] {
        fb::Status status;
        m_handle->transaction.reset(
            attachment->startTransaction(&status, static_cast<unsigned>(tpb.size()), tpb.data()));
    });
}

// Unlike StartTransaction, accepts a transaction that is already active and keeps it.
void IBTransaction::ensureStarted() {
    if (!InTransaction())
        StartTransaction();
}

void IBTransaction::Commit() {
    if (!InTransaction())
        throw DatabaseError(QStringLiteral("Transaction is not active"));
    closeQueries();
    try {
        fb::call([&] {
            fb::Status status;
            m_handle->transaction->commit(&status);
            // Reached only if commit did not throw; otherwise the handle stays set and
            // InTransaction still returns true.
            m_handle->transaction.forget();
        });
    } catch (DatabaseError& e) {
        if (m_database)
            m_database->advise(e);
        throw;
    }
}

void IBTransaction::closeQueries() {
    if (m_database)
        for (IBQuery* q : m_database->m_queries)
            if (q->Transaction == this)
                q->Close();
}

void IBTransaction::endSilently() {
    closeQueries();
    fb::quietRollback(m_handle->transaction);
}

} // namespace casefolio::data
