#include "AttachHooks.h"
#include "ComponentState.h"
#include "FailureAdvice.h"
#include "ServerProbe.h"
#include "platform/core/Error.h"
#include "platform/core/WaitNotice.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

using namespace Firebird;

namespace casefolio::data {

namespace {

unsigned short readLittleEndian16(const unsigned char* p) {
    return static_cast<unsigned short>(p[0] | (p[1] << 8));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// IBDatabase

IBDatabase::IBDatabase() = default;

IBDatabase::~IBDatabase() {
    // End of the program: commit what is open, report nothing.
    try {
        setConnected(false);
    } catch (...) {
    }
    for (IBQuery* q : m_queries)
        q->databaseGone(this);
    for (IBTransaction* t : m_transactions)
        if (t->m_database == this)
            t->m_database = nullptr;
}

bool IBDatabase::Connected() const {
    // May be asked on another thread than the connection's (a test looks at the program's
    // connection while its worker uses it): the state is replaced under the guard.
    const std::lock_guard<std::mutex> lock(m_stateGuard);
    return m_state != nullptr;
}

void IBDatabase::setConnected(bool connected) {
    if (connected) {
        if (!m_state)
            attach();
        return;
    }
    if (!m_state)
        return;
    for (IBQuery* q : m_queries)
        q->Unprepare();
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
    detachAndDropState();
    if (commitError)
        throw *commitError;
}

void IBDatabase::AbandonConnection() {
    for (IBQuery* q : m_queries)
        q->Unprepare();
    for (IBTransaction* t : m_transactions)
        if (t->m_database == this)
            t->endSilently();
    if (m_state)
        detachAndDropState();
}

void IBDatabase::detachAndDropState() {
    // The detach ends a reference of its own. A cancel from another thread reads the state's
    // attachment under m_stateGuard and takes a reference of its own, so the state's must not
    // change outside the guard (quietDetach clears the reference it ends); it goes with the state.
    fb::Ref<IAttachment> attachment;
    {
        const std::lock_guard<std::mutex> lock(m_stateGuard);
        if (m_state->attachment) {
            m_state->attachment->addRef();
            attachment.reset(m_state->attachment.get());
        }
    }
    fb::quietDetach(attachment);
    dropState();
}

void IBDatabase::dropState() {
    const std::lock_guard<std::mutex> lock(m_stateGuard);
    m_state.reset();
}

namespace {
void cancelOn(IAttachment* attachment, int option) {
    try {
        fb::call([&] {
            fb::Status status;
            attachment->cancelOperation(&status, option);
        });
    } catch (const DatabaseError&) {
        // Nothing running, or the connection gone: nothing to stop.
    }
}
} // namespace

void IBDatabase::cancelWith(int option, bool onThreadOfItsOwn) const {
    // A reference of its own: the connection may be closed meanwhile on its thread.
    fb::Ref<IAttachment> attachment;
    {
        const std::lock_guard<std::mutex> lock(m_stateGuard);
        if (!m_state || !m_state->attachment)
            return;
        m_state->attachment->addRef();
        attachment.reset(m_state->attachment.get());
    }
    if (onThreadOfItsOwn)
        std::thread([attachment = std::move(attachment), option] {
            cancelOn(attachment.get(), option);
        }).detach();
    else
        cancelOn(attachment.get(), option);
}

void IBDatabase::cancelOperation() const {
    cancelWith(fb_cancel_raise, false);
}

void IBDatabase::abortConnection() const {
    cancelWith(fb_cancel_abort, true);
}

int IBDatabase::DBSQLDialect() const {
    return m_dialect;
}

void IBDatabase::advise(DatabaseError& error) const {
    adviseOn(error, failureContext());
}

FailureContext IBDatabase::failureContext(FailureContext::Situation situation) const {
    return {situation, Connection.DatabaseName, Connection.userName(), Connection.NamedIn};
}

std::vector<unsigned char> IBDatabase::attachParameters(const QString& password) const {
    const QString userName = Connection.userName();
    QString charset = Connection.param(QStringLiteral("lc_ctype"));
    if (charset.isEmpty())
        charset = QStringLiteral("UTF8");
    const bool server = Connection.isServer();
    std::vector<unsigned char> parameters;
    fb::call([&] {
        fb::Status status;
        fb::Ref<IXpbBuilder> dpb(fb::util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0));
        dpb->insertString(&status, isc_dpb_user_name, userName.toUtf8().constData());
        dpb->insertString(&status, isc_dpb_password, password.toUtf8().constData());
        dpb->insertString(&status, isc_dpb_lc_ctype, charset.toUtf8().constData());
        const QString role = Connection.role();
        if (!role.isEmpty())
            dpb->insertString(&status, isc_dpb_sql_role_name, role.toUtf8().constData());
        dpb->insertInt(&status, isc_dpb_sql_dialect, Connection.SQLDialect);
        dpb->insertTag(&status, isc_dpb_utf8_filename);
        // Bounds the wait for the server's first answer (its own default is three minutes).
        if (server && Connection.connectTimeoutSeconds > 0)
            dpb->insertInt(&status, isc_dpb_connect_timeout, Connection.connectTimeoutSeconds);
        if (server)
            dpb->insertString(&status, isc_dpb_config, kServerConnectionConfig);
        if (!Connection.embeddedFile().isEmpty()) {
            // The local file is opened by the embedded engine only: never silently by a server.
            dpb->insertString(&status, isc_dpb_config, "Providers=Engine12");
        }
        const unsigned char* buffer = dpb->getBuffer(&status);
        parameters.assign(buffer, buffer + dpb->getBufferLength(&status));
    });
    return parameters;
}

void IBDatabase::attach() {
    if (Connection.DatabaseName.isEmpty()) {
        DatabaseError error(QStringLiteral("Database name is missing"));
        adviseOn(error, failureContext(FailureContext::Situation::NoDatabaseName));
        throw error;
    }
    fb::master(); // the client library's environment is in place before any hook runs
    const AttachHooks& hooks = attachHooks();
    const bool server = Connection.isServer();
    // The server is reached first, within the time set, before the user is asked for a
    // password it may never see.
    if (server)
        reachServer();
    QString password = Connection.param(QStringLiteral("password"));
    const bool passwordFromHook = server && password.isEmpty() && hooks.password;
    if (passwordFromHook)
        password = hooks.password(Connection);
    struct AfterAttach {
        const AttachHooks& hooks;
        ~AfterAttach() {
            if (hooks.afterAttach)
                hooks.afterAttach();
        }
    } afterAttach{hooks};
    auto state = std::make_unique<ConnectionState>();
    if (hooks.beforeAttach)
        state->attachHold = hooks.beforeAttach(Connection);
    else if (!Connection.embeddedFile().isEmpty())
        throw std::logic_error("a local database file is opened without the engine's attach hooks");
    try {
        const std::vector<unsigned char> dpb = attachParameters(password);
        const platform::WaitNotice waiting;
        fb::call([&] {
            fb::Status status;
            fb::Ref<IProvider> provider(fb::master()->getDispatcher());
            const QByteArray name = Connection.DatabaseName.toUtf8();
            state->attachment.reset(provider->attachDatabase(&status, name.constData(),
                                                             static_cast<unsigned>(dpb.size()), dpb.data()));
            // The dialect in force: 3, lowered to the database's own when that is lower.
            const unsigned char items[] = {isc_info_db_sql_dialect, isc_info_end};
            unsigned char buffer[32] = {};
            state->attachment->getInfo(&status, sizeof items, items, sizeof buffer, buffer);
            m_dialect = Connection.SQLDialect;
            if (buffer[0] == isc_info_db_sql_dialect) {
                const unsigned short length = readLittleEndian16(buffer + 1);
                if (length >= 1 && buffer[3] < m_dialect)
                    m_dialect = buffer[3];
            }
        });
    } catch (DatabaseError& e) {
        // Only a password the server refused is asked again next time; one it never judged (no
        // answer, a network failure) is kept, so that trying again does not ask again.
        if (server && e.hasCode(isc_login) && hooks.passwordRefused)
            hooks.passwordRefused(Connection);
        advise(e);
        throw;
    }
    if (server && hooks.passwordAccepted)
        hooks.passwordAccepted(Connection, password);
    const std::lock_guard<std::mutex> lock(m_stateGuard);
    m_state = std::move(state);
}

void IBDatabase::reachServer() const {
    const std::optional<ServerAddress> address = DatabaseLocation::parse(Connection.DatabaseName).tcp;
    const int seconds = Connection.connectTimeoutSeconds;
    if (!address || seconds <= 0)
        return;
    const platform::WaitNotice waiting;
    if (probeServer(*address, std::chrono::seconds(seconds)) != ProbeResult::TimedOut)
        return; // reached, or refused at once: the attach itself reports a refusal
    DatabaseError error(QStringLiteral("サーバー %1（ポート %2）から %3 秒以内に応答がありませんでした。")
                            .arg(address->host, address->service)
                            .arg(seconds));
    adviseOn(error, failureContext(FailureContext::Situation::ServerSilent));
    throw error;
}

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

} // namespace casefolio::data
