/*
 * Connects to a Firebird database, runs transactions and parameterised statements on it, and hands
 * the rows back as optional strings. A query run opens the connection and the transaction if
 * needed, prepares the scanned SQL, writes the parameter values into one message buffer, and then
 * either executes the statement or opens a forward-only cursor whose rows are decoded one at a
 * time. The database keeps plain pointers to the queries and transactions that register with it,
 * so that a disconnect can close cursors first, then end transactions, then detach. Failures are
 * thrown as DatabaseError, with advice added on the attach, commit and run paths.
 */
#include "IBComponents.h"

#include "data/engine/EngineEnvironment.h"
#include "FailureAdvice.h"
#include "FbHandles.h"
#include "ParamScanner.h"
#include "data/articles/Schema.h"
#include "ServerProbe.h"
#include "platform/core/Error.h"
#include "platform/core/Settings.h"
#include "platform/core/TerminationSignals.h"
#include "platform/core/WaitNotice.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <cstring>

using namespace Firebird;

namespace casefolio::data {

// ---------------------------------------------------------------------------------------------
// Firebird basics

namespace fb {

// The static is initialised by the first caller, once even with several threads. If the lambda
// throws, nothing is stored and the next call tries again.
IMaster* master() {
    static IMaster* const instance = [] {
        prepareFirebirdEnvironment();
        engineLockFolder(); // fixed before the engine first reads it
        return fb_get_master_interface();
    }();
    return instance;
}

IUtil* util() {
    return master()->getUtilInterface();
}

// One byte of the buffer is held back, so 4095 of 4096 are offered. The returned length is clamped
// to the same limit, so that fromUtf8 cannot read past the buffer.
QString statusText(IStatus* status) {
    char buffer[4096];
    const unsigned length = util()->formatStatus(buffer, sizeof buffer - 1, status);
    QString text =
        QString::fromUtf8(buffer, static_cast<qsizetype>(std::min<unsigned>(length, sizeof buffer - 1)));
    return text.trimmed();
}

// Walks the status vector up to isc_arg_end and sorts the items into three lists, keeping their
// order within each. For {isc_arg_gds, code, isc_arg_string, address, isc_arg_end} it steps by 2
// twice and returns one code and one argument. Other kinds, counted strings among them, are
// stepped over.
EngineStatus engineStatus(IStatus* status) {
    EngineStatus result;
    const intptr_t* item = status->getErrors();
    while (item && *item != isc_arg_end) {
        const intptr_t kind = item[0];
        if (kind == isc_arg_gds)
            result.codes.append(static_cast<qint64>(item[1]));
        else if (kind == isc_arg_unix)
            result.systemErrors.append(static_cast<int>(item[1]));
        else if (kind == isc_arg_string)
            result.arguments.append(QString::fromUtf8(reinterpret_cast<const char*>(item[1])));
        // A counted string takes two values (length, address); every other item one.
        item += kind == isc_arg_cstring ? 3 : 2;
    }
    return result;
}

namespace {
// Calls the ending member with a status of its own: on success the interface is gone, on
// failure it is released.
template <typename T, typename End> void quietEnd(Ref<T>& object, End end) {
    // An empty handle is left alone, so the quiet functions below can be called again after the
    // object has ended.
    if (!object)
        return;
    Status status;
    try {
        (object.get()->*end)(&status);
        object.forget();
    } catch (const FbException&) {
        object.reset();
    }
}
} // namespace

// Like the three functions after it, swallows an engine failure and leaves the handle empty either
// way, which suits destructors and clean-up paths. Whoever needs to hear of a failure has to end
// the object directly, as Commit and Rollback do.
void quietRollback(Ref<ITransaction>& transaction) {
    quietEnd(transaction, &ITransaction::rollback<ThrowStatusWrapper>);
}
void quietDetach(Ref<IAttachment>& attachment) {
    quietEnd(attachment, &IAttachment::detach<ThrowStatusWrapper>);
}
void quietClose(Ref<IResultSet>& cursor) {
    quietEnd(cursor, &IResultSet::close<ThrowStatusWrapper>);
}
void quietFree(Ref<IStatement>& statement) {
    quietEnd(statement, &IStatement::free<ThrowStatusWrapper>);
}

} // namespace fb

namespace {
// A stored text as it is: a leading U+FEFF is part of the text, not a byte-order mark to drop
// (QString::fromUtf8 would drop it).
QString textFromColumn(const char* bytes, qsizetype size) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    // The assignment to QString does the decoding. 300 bytes holding 100 three-byte characters
    // give 100 units in room for about 300, so the text is squeezed; a slack of up to 8 units is
    // not worth a reallocation.
    QString text = decoder.decode(QByteArrayView(bytes, size));
    // The decoder reserves one UTF-16 unit per byte, three times what a Japanese text needs;
    // the list keeps every article's texts while it shows them.
    if (text.capacity() - text.size() > 8)
        text.squeeze();
    return text;
}
} // namespace

namespace {

// Given to the metadata builder for text parameters and for result columns that are converted to
// text.
constexpr unsigned CharsetUtf8 = 4;

// Looks up a "name=value" line, ignoring the case of the name; the first match wins.
// "User_Name=abc" gives "abc" for user_name, while "user_name =abc" does not match because of the
// blank. A missing name gives a null string, which callers treat like an empty value.
QString paramValue(const QStringList& params, const QString& name) {
    const QString prefix = name + QLatin1Char('=');
    for (const QString& line : params) {
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    }
    return {};
}

// Engine info replies store lengths low byte first whatever the host's byte order: bytes 01 00
// give 1, and 34 12 give 0x1234.
unsigned short readLittleEndian16(const unsigned char* p) {
    return static_cast<unsigned short>(p[0] | (p[1] << 8));
}

} // namespace

// Exists only while connected; Connected() tests nothing but its presence.
struct ConnectionState {
    // Members are destroyed in reverse order, so this has to stay declared above the attachment.
    // It stays null for servers and when LocalFile is not set.
    std::shared_ptr<void> lockSpaceShare; // outlives the attachment
    fb::Ref<IAttachment> attachment;
};

// ---------------------------------------------------------------------------------------------
// IBDatabase

IBDatabase::IBDatabase() = default;

// A failed commit is swallowed here, since a destructor must not throw; setConnected has torn the
// connection down by then.
IBDatabase::~IBDatabase() {
    // End of the program: commit what is open, report nothing.
    try {
        setConnected(false);
    } catch (...) {
    }
    // Queries and transactions may outlive the database. Their pointers to it are cleared so that
    // their own destructors do not unregister from a destroyed object.
    for (IBQuery* q : m_queries)
        q->databaseGone(this);
    for (IBTransaction* t : m_transactions)
        if (t->m_database == this)
            t->m_database = nullptr;
}

bool IBDatabase::Connected() const {
    return m_state != nullptr;
}

// Tells "host:path" and URL forms from local paths. A host needs at least two characters, so the
// drive letter in "C:\data\a.fdb" is not taken for one; "dbhost:/data/a.fdb" and
// "dbhost/3050:cases" are server names, "/data/a.fdb" is not.
bool IBDatabase::isServerName(const QString& databaseName) {
    static const QRegularExpression serverForm(
        QStringLiteral("^(inet[46]?://|xnet://|wnet://|[^/\\\\:]{2,}(/[^/\\\\:]+)?:)"),
        QRegularExpression::CaseInsensitiveOption);
    return serverForm.match(databaseName).hasMatch();
}

// Asking for the state already in force does nothing. Disconnecting commits open transactions, so
// callers who want the work dropped use AbandonConnection instead.
void IBDatabase::setConnected(bool connected) {
    if (connected) {
        if (!m_state)
            attach();
        return;
    }
    if (!m_state)
        return;
    // Cursors and statements depend on the transaction and the attachment, so they go before both.
    for (IBQuery* q : m_queries)
        q->Close();
    // A failed commit is remembered rather than thrown at once, so that the remaining transactions
    // are still ended and the attachment is still closed. If two commits fail, the later error is
    // the one thrown.
    std::optional<DatabaseError> commitError;
    for (IBTransaction* t : m_transactions) {
        if (t->m_database != this || !t->InTransaction())
            continue;
        try {
            t->Commit();
        } catch (const DatabaseError& e) {
            // The commit did not happen: roll back, and say so below rather than let the
            // caller report the operation as done.
            commitError = e;
            t->endSilently();
        }
    }
    fb::quietDetach(m_state->attachment);
    // Dropped before the throw below, so Connected() is already false when the caller learns of a
    // failed commit.
    m_state.reset();
    if (commitError)
        throw *commitError;
}

// Ends the connection without committing: active transactions are rolled back, and engine failures
// on the way are not reported.
void IBDatabase::AbandonConnection() {
    for (IBQuery* q : m_queries)
        q->Close();
    for (IBTransaction* t : m_transactions)
        if (t->m_database == this)
            t->endSilently();
    if (m_state) {
        fb::quietDetach(m_state->attachment);
        m_state.reset();
    }
}

// The dialect that attach found to be in force, which may be lower than the requested SQLDialect.
// Statements are prepared with this one.
int IBDatabase::DBSQLDialect() const {
    return m_dialect;
}

// Adds advice to the error in place, from the database name, the user name and the configuration
// file; the password is not passed on.
void IBDatabase::advise(DatabaseError& error) const {
    adviseOn(error, {DatabaseName, paramValue(Params, QStringLiteral("user_name")), ConfigFile});
}

// Builds the parameter block for attachDatabase. The password comes as an argument because attach
// may have taken it from the settings or the user instead of Params.
std::vector<unsigned char> IBDatabase::attachParameters(const QString& password) const {
    const QString userName = paramValue(Params, QStringLiteral("user_name"));
    QString charset = paramValue(Params, QStringLiteral("lc_ctype"));
    // UTF-8 is what the rest of the code works in: SQL is sent and column texts are decoded as
    // such.
    if (charset.isEmpty())
        charset = QStringLiteral("UTF8");
    std::vector<unsigned char> parameters;
    fb::call([&] {
        fb::Status status;
        fb::Ref<IXpbBuilder> dpb(fb::util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(&status, isc_dpb_user_name, userName.toUtf8().constData());
        dpb->insertString(&status, isc_dpb_password, password.toUtf8().constData());
        dpb->insertString(&status, isc_dpb_lc_ctype, charset.toUtf8().constData());
        dpb->insertInt(&status, isc_dpb_sql_dialect, SQLDialect);
        // Declares the file name to be UTF-8, which is how attach passes DatabaseName.
        dpb->insertTag(&status, isc_dpb_utf8_filename);
        // Bounds the wait for the server's first answer (its own default is three minutes).
        if (isServerName(DatabaseName))
            dpb->insertInt(&status, isc_dpb_connect_timeout, platform::Settings::connectTimeoutSeconds());
        if (LocalFile && !isServerName(DatabaseName)) {
            // The local file is opened by the embedded engine only: never silently by a server.
            dpb->insertString(&status, isc_dpb_config, "Providers=Engine12");
        }
        // The buffer belongs to the builder, which is released when the lambda ends, so the bytes
        // are copied out.
        const unsigned char* buffer = dpb->getBuffer(&status);
        parameters.assign(buffer, buffer + dpb->getBufferLength(&status));
    });
    return parameters;
}

// Expects no connection to be open. The steps run in a fixed order: check the name, reach the
// server, settle the password, join the lock space for a local file, attach, read the dialect.
// m_state is set last, so a throw at any step leaves the database disconnected.
void IBDatabase::attach() {
    if (DatabaseName.isEmpty())
        throw DatabaseError(QStringLiteral("Database name is missing"),
                            missingDatabaseNameAdvice(ConfigFile));
    const bool server = isServerName(DatabaseName);
    // The server is reached first, within the time set, before the user is asked for a
    // password it may never see.
    if (server)
        reachServer();
    // A server password is looked for in Params, then in the settings, then asked of the user. A
    // local file skips the last two, so an empty password goes to the engine as it is.
    QString password = paramValue(Params, QStringLiteral("password"));
    if (server && password.isEmpty())
        password = platform::Settings::password();
    if (server && password.isEmpty()) {
        const std::optional<QString> entered = platform::Settings::askPassword(DatabaseName);
        // No answer and an empty answer count the same: the attach is not tried.
        if (!entered || entered->isEmpty())
            throw DatabaseError(
                QStringLiteral("パスワードが入力されていないため、%1 に接続できません。").arg(DatabaseName));
        password = *entered;
        // Kept from now on unless the server refuses it (below).
        platform::Settings::setPassword(password);
    }
    // The client library sets signal handlers of its own on its first attach: the program's go
    // back in place however the attach ends.
    struct KeepSignalHandlers {
        ~KeepSignalHandlers() { platform::reassertTerminationHandlers(); }
    } keepSignalHandlers;
    // Held locally until everything has succeeded. If something throws, its destructor releases
    // the attachment first and the lock share after it.
    auto state = std::make_unique<ConnectionState>();
    if (LocalFile && !server)
        state->lockSpaceShare = joinLockSpace(DatabaseName);
    try {
        const std::vector<unsigned char> dpb = attachParameters(password);
        // Created after the password is settled, so its lifetime covers the wait for the engine
        // and not the time the user spends typing.
        const platform::WaitNotice waiting;
        fb::call([&] {
            fb::Status status;
            fb::Ref<IProvider> provider(fb::master()->getDispatcher());
            const QByteArray name = DatabaseName.toUtf8();
            state->attachment.reset(provider->attachDatabase(&status, name.constData(),
                                                             static_cast<unsigned>(dpb.size()), dpb.data()));
            // The dialect in force: 3, lowered to the database's own when that is lower.
            const unsigned char items[] = {isc_info_db_sql_dialect, isc_info_end};
            // Zeroed so that bytes the engine does not write cannot be taken for an answer.
            unsigned char buffer[32] = {};
            state->attachment->getInfo(&status, sizeof items, items, sizeof buffer, buffer);
            // Starts from the dialect asked for, which stays in force if the reply names none.
            m_dialect = SQLDialect;
            // The reply is the item code, a two-byte length, then the value. With SQLDialect 3 and
            // a reply of the code, 01 00, 01, the length is 1 and buffer[3] is 1, so m_dialect
            // drops to 1; a value of 3 changes nothing.
            if (buffer[0] == isc_info_db_sql_dialect) {
                const unsigned short length = readLittleEndian16(buffer + 1);
                if (length >= 1 && buffer[3] < m_dialect)
                    m_dialect = buffer[3];
            }
        });
    } catch (DatabaseError& e) {
        // Only a password the server refused is asked again next time; one it never judged (no
        // answer, a network failure) is kept, so that trying again does not ask again.
        if (server && e.hasCode(isc_login))
            platform::Settings::forgetPassword();
        // Changes the caught object itself, and the bare throw passes on that same object with its
        // advice.
        advise(e);
        throw;
    }
    // A password from Params has not been stored until now; only one the user typed was stored
    // above.
    if (server)
        platform::Settings::setPassword(password);
    m_state = std::move(state);
}

// Returns normally unless the probe times out. A name from which no address can be read goes
// straight on to the attach.
void IBDatabase::reachServer() const {
    const std::optional<ServerAddress> address = serverAddressOf(DatabaseName);
    if (!address)
        return;
    const int seconds = platform::Settings::connectTimeoutSeconds();
    const platform::WaitNotice waiting;
    if (probeServer(*address, std::chrono::seconds(seconds)) != ProbeResult::TimedOut)
        return; // reached, or refused at once: the attach itself reports a refusal
    DatabaseError error(QStringLiteral("サーバー %1（ポート %2）から %3 秒以内に応答がありませんでした。")
                            .arg(address->host, address->service)
                            .arg(seconds));
    // attach calls this function before it enters its try block, so its handler cannot add the
    // advice; it is set here.
    error.setAdvice(
        unansweredServerAdvice({DatabaseName, paramValue(Params, QStringLiteral("user_name")), ConfigFile}));
    throw error;
}

// The list does not own its entries. Each run of a query may come here, so a duplicate is ignored,
// and unregistering a query that is not listed does nothing.
void IBDatabase::registerQuery(IBQuery* query) {
    if (std::find(m_queries.begin(), m_queries.end(), query) == m_queries.end())
        m_queries.push_back(query);
}
void IBDatabase::unregisterQuery(IBQuery* query) {
    std::erase(m_queries, query);
}
void IBDatabase::registerTransaction(IBTransaction* transaction) {
    if (std::find(m_transactions.begin(), m_transactions.end(), transaction) == m_transactions.end())
        m_transactions.push_back(transaction);
}
void IBDatabase::unregisterTransaction(IBTransaction* transaction) {
    std::erase(m_transactions, transaction);
}

// ---------------------------------------------------------------------------------------------
// IBTransaction

struct IBTransaction::Handle {
    // Being set is what makes the transaction active. Commit and Rollback empty it only on
    // success, endSilently in either case.
    fb::Ref<ITransaction> transaction;
};

IBTransaction::IBTransaction() : m_handle(std::make_unique<Handle>()) {}

// Work not yet committed is rolled back. This comes before unregistering and while m_database is
// still set, because closeQueries finds the queries through the database.
IBTransaction::~IBTransaction() {
    endSilently();
    if (m_database)
        m_database->unregisterTransaction(this);
}

// Setting the same database again keeps an active transaction; changing it rolls the transaction
// back. That has to happen before m_database changes, since closeQueries walks the old database's
// list. Null is accepted and leaves the transaction without a database.
void IBTransaction::setDefaultDatabase(IBDatabase* database) {
    if (database == m_database)
        return;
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

// Connects first if necessary, then translates Params into a transaction parameter block. Entries
// are trimmed and compared in lower case, and blank ones are skipped. An unknown entry throws
// before the engine is asked for anything, so the transaction stays inactive.
void IBTransaction::StartTransaction() {
    if (InTransaction())
        throw DatabaseError(QStringLiteral("Transaction is active"));
    if (!m_database)
        throw DatabaseError(QStringLiteral("No databases are listed in transaction component"));
    if (!m_database->Connected())
        m_database->setConnected(true);
    // The block has to open with its version byte; the items follow in the order of Params.
    std::vector<unsigned char> tpb{isc_tpb_version3};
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
            // 13 is the length of "lock_timeout=", so "lock_timeout=10" leaves "10".
            const int seconds = item.mid(13).toInt(&ok);
            if (!ok || seconds <= 0)
                throw DatabaseError(QStringLiteral("Unknown transaction parameter: %1").arg(p));
            tpb.push_back(isc_tpb_lock_timeout);
            // The length of the value, which follows as four bytes, low byte first: 300 seconds is
            // 0x12C and is written as 4, 2C, 01, 00, 00.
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

// Accepts a transaction that is already active, unlike StartTransaction, so that several queries
// can run in one.
void IBTransaction::ensureStarted() {
    if (!InTransaction())
        StartTransaction();
}

// Closes the queries that use this transaction before committing, so their rows are gone
// afterwards even if the commit fails. After a failure the transaction is still active, and the
// caller has to roll it back or try again; setConnected relies on this.
void IBTransaction::Commit() {
    if (!InTransaction())
        throw DatabaseError(QStringLiteral("Transaction is not active"));
    closeQueries();
    try {
        fb::call([&] {
            fb::Status status;
            m_handle->transaction->commit(&status);
            // Reached only when commit did not throw. The interface is then already released, so
            // the pointer is dropped without a second release.
            m_handle->transaction.forget();
        });
    } catch (DatabaseError& e) {
        if (m_database)
            m_database->advise(e);
        throw;
    }
}

// Reports what endSilently hides: it throws if no transaction is active or if the engine cannot
// roll back, and in the second case the handle stays set.
void IBTransaction::Rollback() {
    if (!InTransaction())
        throw DatabaseError(QStringLiteral("Transaction is not active"));
    closeQueries();
    fb::call([&] {
        fb::Status status;
        m_handle->transaction->rollback(&status);
        m_handle->transaction.forget();
    });
}

// Queries are found through the database's list, which they join on their first run; one that has
// never run has nothing to close.
void IBTransaction::closeQueries() {
    if (m_database)
        for (IBQuery* q : m_database->m_queries)
            if (q->Transaction == this)
                q->Close();
}

// Ends the transaction without throwing on an engine failure. With none active, it still closes
// the queries.
void IBTransaction::endSilently() {
    closeQueries();
    fb::quietRollback(m_handle->transaction);
}

// ---------------------------------------------------------------------------------------------
// IBQuery

struct IBQuery::Impl {
    // Holds the SQL to prepare, the distinct names, and for each marker the index of its name. If
    // X, Y and X again are used, params has two entries and markerNames holds 0, 1, 0, so both X
    // markers take the same value.
    ScannedStatement scanned;
    std::vector<Param> params; // one per distinct name, in first-use order

    fb::Ref<IStatement> statement;
    fb::Ref<IResultSet> cursor;
    fb::Ref<IMessageMetadata> outMeta;
    // One message, overwritten by each fetch, so fetchRow copies the values out into row. Its
    // layout is described by outMeta.
    std::vector<unsigned char> outBuffer;
    struct Column {
        QString name; // upper case
        // Kept without the nullable bit, so that fetchRow can switch on it; the offsets below
        // count bytes from the start of outBuffer.
        unsigned type = 0;
        unsigned offset = 0;
        unsigned nullOffset = 0;
        unsigned length = 0;
    };
    std::vector<Column> columns;
    QHash<QString, int> columnIndex;         // upper-case name -> column
    mutable QHash<QString, int> lookupCache; // names as callers spell them -> column
    std::unique_ptr<fb::Status> fetchStatus; // one status object for all fetches of a result
    // No value means SQL NULL, as distinct from an empty string.
    std::vector<std::optional<QString>> row;
    bool hasRow = false;
    // Zero-based, and -1 until the first row has been read.
    long long rowNumber = -1;
    // The database whose list holds this query. It is kept apart from Database, which the caller
    // may change, so that the query leaves the right list.
    IBDatabase* registeredWith = nullptr;
    // The bound input of the last run, kept to reopen the cursor for First().
    fb::Ref<IMessageMetadata> inMeta;
    std::vector<unsigned char> inBuffer;
};

IBQuery::IBQuery() : m_impl(std::make_unique<Impl>()) {}

IBQuery::~IBQuery() {
    Close();
    if (m_impl->registeredWith)
        m_impl->registeredWith->unregisterQuery(this);
}

// With Database cleared, a later run reports a missing database instead of using a dead pointer.
void IBQuery::databaseGone(const IBDatabase* database) {
    if (Database == database)
        Database = nullptr;
    // Else the query's destructor would unregister itself from the destroyed database.
    if (m_impl->registeredWith == database)
        m_impl->registeredWith = nullptr;
}

void IBQuery::Lines::Clear() {
    m_owner->Close();
    m_lines.clear();
    m_owner->textChanged();
}

void IBQuery::Lines::Add(const QString& line) {
    m_owner->Close();
    m_lines.append(line);
    m_owner->textChanged();
}

// Parameter values go with the old text, so they have to be set after the last line is added. The
// scan itself waits for the next use, so text built line by line is scanned once.
void IBQuery::textChanged() {
    m_parsed = false;
    m_impl->params.clear();
}

// Creates the parameters in the order of the scanned names, which keeps the indexes in markerNames
// valid for params.
void IBQuery::ensureParsed() {
    if (m_parsed)
        return;
    m_impl->scanned = scanNamedParameters(SQL.Text());
    m_impl->params.clear();
    m_impl->params.resize(static_cast<size_t>(m_impl->scanned.names.size()));
    for (qsizetype i = 0; i < m_impl->scanned.names.size(); ++i)
        m_impl->params[static_cast<size_t>(i)].m_name = m_impl->scanned.names.at(i);
    m_parsed = true;
}

QString IBQuery::ProcessedSQL() {
    ensureParsed();
    return m_impl->scanned.sql;
}

int IBQuery::ParamCount() {
    ensureParsed();
    return static_cast<int>(m_impl->params.size());
}

// The name is upper-cased before it is compared with the scanned names. The reference points into
// params and is good only until the SQL text changes.
IBQuery::Param& IBQuery::ParamByName(const QString& name) {
    ensureParsed();
    const QString upper = name.toUpper();
    for (Param& p : m_impl->params)
        if (p.m_name == upper)
            return p;
    throw DatabaseError(QStringLiteral("Parameter %1 not found").arg(name));
}

// The kind decides which member is read when the value is bound, so an integer set earlier may
// stay behind unused.
void IBQuery::Param::setAsString(const QString& text) {
    m_kind = Kind::Text;
    m_text = text;
}
void IBQuery::Param::setAsInteger(qint32 value) {
    m_kind = Kind::Integer;
    m_integer = value;
}
// Gives the parameter an explicit NULL, which is bound with null flag -1.
void IBQuery::Param::Clear() {
    m_kind = Kind::Null;
    m_text.clear();
}

// The cursor was opened from the statement, so it is closed first. The active flag, columns and
// row are left to Close.
void IBQuery::closeCursorSilently() {
    fb::quietClose(m_impl->cursor);
    fb::quietFree(m_impl->statement);
    m_impl->outMeta.reset();
    m_impl->inMeta.reset();
}

// May be called on a query that is not open, and repeatedly. The SQL text, its scan and the
// parameter values are kept, so the query can be opened again with the same values.
void IBQuery::Close() {
    closeCursorSilently();
    m_impl->columns.clear();
    m_impl->columnIndex.clear();
    m_impl->lookupCache.clear();
    m_impl->row.clear();
    m_impl->hasRow = false;
    m_impl->rowNumber = -1;
    m_active = false;
    m_eof = true;
}

// Does nothing on an active query, so parameter values changed since then take effect only after a
// Close.
void IBQuery::Open() {
    if (m_active)
        return;
    run(true);
}

void IBQuery::ExecSQL() {
    if (m_active)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on an open query"));
    run(false);
}

// wantCursor does not choose how the statement runs; its prepared type does. False only makes
// runStatement refuse a select, so Open can also execute a statement that has no cursor.
void IBQuery::run(bool wantCursor) {
    try {
        runStatement(wantCursor);
    } catch (DatabaseError& e) {
        if (Database)
            Database->advise(e);
        throw;
    }
}

// Works strictly in order: register, scan, connect, start the transaction, drop the previous
// result, prepare, check the parameters, bind, run. Attachment and transaction pointers are taken
// only after the steps that may create them.
void IBQuery::runStatement(bool wantCursor) {
    if (!Database)
        throw DatabaseError(QStringLiteral("Database not assigned"));
    if (!Transaction)
        throw DatabaseError(QStringLiteral("Transaction not assigned"));
    // Registration comes before anything is opened, so that a disconnect or the end of the
    // transaction can find and close this query. A query moved to another database leaves the old
    // list first.
    if (m_impl->registeredWith != Database) {
        if (m_impl->registeredWith)
            m_impl->registeredWith->unregisterQuery(this);
        Database->registerQuery(this);
        m_impl->registeredWith = Database;
    }
    ensureParsed();
    if (!Database->Connected())
        Database->setConnected(true);
    if (!Transaction->DefaultDatabase())
        throw DatabaseError(QStringLiteral("No databases are listed in transaction component"));
    Transaction->ensureStarted();

    IAttachment* attachment = Database->state()->attachment.get();
    ITransaction* transaction = Transaction->m_handle->transaction.get();
    Impl& d = *m_impl;
    // Removes what an earlier run left before new handles are stored; the scan and the parameter
    // values survive it.
    Close();

    fb::call([&] {
        fb::Status status;
        const QByteArray sql = d.scanned.sql.toUtf8();
        // The prefetch flag has the statement type and the metadata, both read below, come along
        // with the prepare.
        d.statement.reset(attachment->prepare(
            &status, transaction, static_cast<unsigned>(sql.size()), sql.constData(),
            static_cast<unsigned>(Database->DBSQLDialect()), IStatement::PREPARE_PREFETCH_METADATA));
    });
    const unsigned type = fb::call([&] {
        fb::Status status;
        return d.statement->getType(&status);
    });
    // Goes by the engine's classification and not by the text, so a query that begins with WITH is
    // a select too.
    const bool isSelect = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
    if (!wantCursor && isSelect) {
        closeCursorSilently();
        throw DatabaseError(QStringLiteral("ExecSQL cannot run a statement that returns rows; use Open"));
    }

    // Every parameter must have a value before anything runs.
    for (const Param& p : d.params) {
        if (!p.isSet()) {
            closeCursorSilently();
            throw DatabaseError(QStringLiteral("Required Param value not set"));
        }
    }

    try {
        fb::call([&] {
            fb::Status status;
            // Input message: our own types (texts as UTF-8 VARCHAR, integers as 32-bit).
            fb::Ref<IMessageMetadata> described(d.statement->getInputMetadata(&status));
            const unsigned count = described->getCount(&status);
            // The loops below use the engine's count to index markerNames, so the scanner and the
            // engine have to agree on it.
            if (count != static_cast<unsigned>(d.scanned.markerNames.size()))
                throw DatabaseError(QStringLiteral("Parameter count mismatch"));
            // The converted texts are needed twice: their sizes fix the message layout, and their
            // bytes are copied in once the offsets are known.
            std::vector<QByteArray> texts(count);
            if (count > 0) {
                fb::Ref<IMetadataBuilder> builder(described->getBuilder(&status));
                for (unsigned i = 0; i < count; ++i) {
                    const Param& p =
                        d.params[static_cast<size_t>(d.scanned.markerNames.at(static_cast<int>(i)))];
                    // The lowest bit of a type only says that the item is nullable; it is masked
                    // off here for the comparison, and set again by the + 1 and | 1u below.
                    const unsigned describedType = described->getType(&status, i) & ~1u;
                    if (p.m_kind == Param::Kind::Text) {
                        texts[i] = p.m_text.toUtf8();
                        // Both sides are counted in bytes, not characters: three Japanese letters
                        // count as 9. A text for another type, such as a date, is not measured,
                        // since the engine converts it.
                        const unsigned capacity = described->getLength(&status, i);
                        if ((describedType == SQL_TEXT || describedType == SQL_VARYING) &&
                            static_cast<unsigned>(texts[i].size()) > capacity)
                            throw DatabaseError(QStringLiteral("Trying to store a string of length %1 into a "
                                                               "field that can only contain %2")
                                                    .arg(texts[i].size())
                                                    .arg(capacity));
                        builder->setType(&status, i, SQL_VARYING + 1);
                        builder->setCharSet(&status, i, CharsetUtf8);
                        // An empty text is declared with length 1; its real length of 0 goes into
                        // the prefix written below.
                        builder->setLength(&status, i,
                                           std::max<unsigned>(1, static_cast<unsigned>(texts[i].size())));
                    } else if (p.m_kind == Param::Kind::Integer) {
                        builder->setType(&status, i, SQL_LONG + 1);
                        builder->setLength(&status, i, sizeof(ISC_LONG));
                        // The builder starts from the engine's description, where a NUMERIC(9,2)
                        // parameter has scale -2. Without this, the integer 5 would be read as
                        // 0.05.
                        builder->setScale(&status, i, 0);
                    } else {
                        // A NULL has no data to convert, so the described type stays and only the
                        // nullable bit is added.
                        builder->setType(&status, i, described->getType(&status, i) | 1u);
                    }
                }
                d.inMeta.reset(builder->getMetadata(&status));
                d.inBuffer.assign(d.inMeta->getMessageLength(&status), 0);
                for (unsigned i = 0; i < count; ++i) {
                    const Param& p =
                        d.params[static_cast<size_t>(d.scanned.markerNames.at(static_cast<int>(i)))];
                    unsigned char* data = d.inBuffer.data() + d.inMeta->getOffset(&status, i);
                    auto* nullFlag =
                        reinterpret_cast<short*>(d.inBuffer.data() + d.inMeta->getNullOffset(&status, i));
                    *nullFlag = p.m_kind == Param::Kind::Null ? -1 : 0;
                    if (p.m_kind == Param::Kind::Text) {
                        // A VARCHAR in a message is a two-byte length in host order followed by
                        // the bytes: "abc" is 3, then 61 62 63.
                        const auto length = static_cast<unsigned short>(texts[i].size());
                        std::memcpy(data, &length, sizeof length);
                        std::memcpy(data + sizeof length, texts[i].constData(), length);
                    } else if (p.m_kind == Param::Kind::Integer) {
                        const ISC_LONG value = p.m_integer;
                        std::memcpy(data, &value, sizeof value);
                    }
                }
            }

            // Output message: texts and integers read natively, anything else as text.
            fb::Ref<IMessageMetadata> outDescribed(d.statement->getOutputMetadata(&status));
            const unsigned outCount = outDescribed->getCount(&status);
            if (outCount > 0) {
                fb::Ref<IMetadataBuilder> builder(outDescribed->getBuilder(&status));
                for (unsigned i = 0; i < outCount; ++i) {
                    const unsigned t = outDescribed->getType(&status, i) & ~1u;
                    const int scale = outDescribed->getScale(&status, i);
                    // A scaled number arrives as a raw integer: 12.50 in a NUMERIC(9,2) column is
                    // 1250 with scale -2. Such columns are therefore requested as text, and the
                    // engine does the conversion.
                    const bool integer = (t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64) && scale == 0;
                    if (t != SQL_TEXT && t != SQL_VARYING && !integer) {
                        builder->setType(&status, i, SQL_VARYING + 1);
                        builder->setCharSet(&status, i, CharsetUtf8);
                        builder->setLength(&status, i, 256);
                    }
                }
                d.outMeta.reset(builder->getMetadata(&status));
                d.outBuffer.assign(d.outMeta->getMessageLength(&status), 0);
                d.columns.resize(outCount);
                d.columnIndex.clear();
                d.lookupCache.clear();
                for (unsigned i = 0; i < outCount; ++i) {
                    Impl::Column& c = d.columns[i];
                    const char* alias = outDescribed->getAlias(&status, i);
                    c.name = QString::fromUtf8(alias).toUpper();
                    // Type, offsets and length come from outMeta and not from outDescribed,
                    // because changing a column to VARCHAR shifts the layout of the message.
                    c.type = d.outMeta->getType(&status, i) & ~1u;
                    c.offset = d.outMeta->getOffset(&status, i);
                    c.nullOffset = d.outMeta->getNullOffset(&status, i);
                    c.length = d.outMeta->getLength(&status, i);
                    // With two columns of the same name, such as ID from two joined tables, the
                    // name leads to the first; the second is still counted in columns.
                    if (!d.columnIndex.contains(c.name))
                        d.columnIndex.insert(c.name, static_cast<int>(i));
                }
            }

            // Empty when the statement takes no parameters, because Close has reset it; null
            // pointers then stand for no input message.
            IMessageMetadata* inMeta = d.inMeta.get();
            void* inData = inMeta ? d.inBuffer.data() : nullptr;
            if (isSelect) {
                d.cursor.reset(
                    d.statement->openCursor(&status, transaction, inMeta, inData, d.outMeta.get(), 0));
            } else {
                d.statement->execute(&status, transaction, inMeta, inData, d.outMeta.get(),
                                     d.outMeta ? d.outBuffer.data() : nullptr);
            }
        });
    } catch (...) {
        // After a failure here the query is closed again, with no statement, cursor or half-filled
        // column list left behind.
        Close();
        throw;
    }

    m_active = true;
    // Stays true for a statement without a cursor. For a select, fetchRow sets it from the first
    // row, so the caller can test for an empty result straight after Open.
    m_eof = true;
    d.row.assign(d.columns.size(), std::nullopt);
    if (isSelect)
        fetchRow();
}

// Reads the next row into row and moves rowNumber on. At the end only m_eof changes: the last
// row's values stay readable. A failed fetch throws before m_eof, row or rowNumber is touched.
void IBQuery::fetchRow() {
    Impl& d = *m_impl;
    if (!d.cursor) {
        m_eof = true;
        return;
    }
    if (!d.fetchStatus)
        d.fetchStatus = std::make_unique<fb::Status>();
    int result = IStatus::RESULT_NO_DATA;
    try {
        result = fb::call([&] { return d.cursor->fetchNext(d.fetchStatus->wrapper(), d.outBuffer.data()); });
    } catch (DatabaseError& e) {
        if (Database)
            Database->advise(e);
        throw;
    }
    if (result != IStatus::RESULT_OK) {
        m_eof = true;
        return;
    }
    m_eof = false;
    d.hasRow = true;
    ++d.rowNumber;
    const unsigned char* buffer = d.outBuffer.data();
    for (size_t i = 0; i < d.columns.size(); ++i) {
        const Impl::Column& c = d.columns[i];
        // The null flag is a separate short in the message. When it is set, the data bytes mean
        // nothing and are not read.
        short isNull = 0;
        std::memcpy(&isNull, buffer + c.nullOffset, sizeof isNull);
        if (isNull) {
            d.row[i].reset();
            continue;
        }
        const unsigned char* p = buffer + c.offset;
        switch (c.type) {
        case SQL_VARYING: {
            unsigned short length = 0;
            std::memcpy(&length, p, sizeof length);
            d.row[i] = textFromColumn(reinterpret_cast<const char*>(p + sizeof length), length);
            break;
        }
        case SQL_TEXT:
            // A CHAR column has no length prefix, so its whole width is taken and the blanks that
            // pad the value remain in the text.
            d.row[i] = textFromColumn(reinterpret_cast<const char*>(p), static_cast<qsizetype>(c.length));
            break;
        // The integer cases need no scale, because runStatement has already turned scaled columns
        // into VARCHAR.
        case SQL_SHORT: {
            short v = 0;
            std::memcpy(&v, p, sizeof v);
            d.row[i] = QString::number(v);
            break;
        }
        case SQL_LONG: {
            ISC_LONG v = 0;
            std::memcpy(&v, p, sizeof v);
            d.row[i] = QString::number(v);
            break;
        }
        case SQL_INT64: {
            ISC_INT64 v = 0;
            std::memcpy(&v, p, sizeof v);
            d.row[i] = QString::number(v);
            break;
        }
        default:
            d.row[i] = QString();
        }
    }
}

void IBQuery::First() {
    if (!m_active)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed query"));
    if (m_impl->rowNumber <= 0)
        return;
    // The cursor reads forward only: read the result again from its start.
    Impl& d = *m_impl;
    ITransaction* transaction = Transaction->m_handle->transaction.get();
    // Only the cursor is closed; the prepared statement is kept and used again below.
    fb::quietClose(d.cursor);
    // Binds the saved input message, so parameter values changed since Open have no effect. The
    // transaction is still there, because ending it would have closed this query.
    fb::call([&] {
        fb::Status status;
        d.cursor.reset(d.statement->openCursor(&status, transaction, d.inMeta.get(),
                                               d.inMeta ? d.inBuffer.data() : nullptr, d.outMeta.get(), 0));
    });
    // fetchRow adds one, which makes the first row number 0 again.
    d.rowNumber = -1;
    fetchRow();
}

// At the end of the result this does nothing, so the cursor is not asked for rows past its end.
void IBQuery::Next() {
    if (!m_active)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed query"));
    if (!m_eof)
        fetchRow();
}

int IBQuery::FieldCount() const {
    return static_cast<int>(m_impl->columns.size());
}

// Three columns accept indexes 0 to 2. A closed query has no columns, so there any index throws.
QString IBQuery::columnName(int index) const {
    if (index < 0 || index >= FieldCount())
        throw DatabaseError(QStringLiteral("Field index %1 out of range").arg(index));
    return m_impl->columns[static_cast<size_t>(index)].name;
}

// The returned field holds its own copy of the value, so it keeps it after Next or Close.
IBQuery::Field IBQuery::FieldByName(const QString& name) const {
    if (!m_active)
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed query"));
    // Saves the upper-casing on later rows. "Title" and "TITLE" become two cache entries for one
    // column. The indexes belong to one result only, which is why Close empties the cache.
    auto cached = m_impl->lookupCache.constFind(name);
    if (cached == m_impl->lookupCache.constEnd()) {
        const auto it = m_impl->columnIndex.constFind(name.toUpper());
        if (it == m_impl->columnIndex.constEnd())
            throw DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
        cached = m_impl->lookupCache.insert(name, *it);
    }
    Field f;
    // A result without rows gives an empty text and not NULL.
    if (m_impl->hasRow)
        f.m_value = m_impl->row[static_cast<size_t>(*cached)];
    else
        f.m_value = QString();
    return f;
}

} // namespace casefolio::data
