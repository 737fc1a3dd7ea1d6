#include "DM1.h"

#include "ConnectIni.h"
#include "ProgramAdvice.h"
#include "data/engine/EngineEnvironment.h"
#include "platform/core/Settings.h"

#include <QDir>

namespace casefolio::data {

TDM* DM = nullptr;

TDM::TDM() : m_worker(std::make_unique<DataWorker>()) {
    DM = this;
    IBQuery1 = std::make_unique<IBQuery>();
    IBTransaction1 = std::make_unique<IBTransaction>();
    IBDatabase1 = std::make_unique<IBDatabase>();
    DataModuleCreate();
}

TDM::~TDM() {
    // The worker first: it runs nothing more. Then the connection, which commits an open
    // transaction.
    m_worker.reset();
    IBDatabase1.reset();
    IBTransaction1.reset();
    IBQuery1.reset();
    if (DM == this)
        DM = nullptr;
}

void TDM::wire() {
    IBQuery1->Database = IBDatabase1.get();
    IBQuery1->Transaction = IBTransaction1.get();
    IBTransaction1->Params.clear();
    IBTransaction1->Params.append(QStringLiteral("read_committed"));
    IBTransaction1->Params.append(QStringLiteral("no_rec_version"));
    IBTransaction1->Params.append(QStringLiteral("wait"));
}

void TDM::DataModuleCreate() {
    const ConfiguredDatabase configured = readConnectIni(QDir::currentPath());
    IBDatabase1->Connection = configured.connection();
    if (configured.local)
        useLockFolderOf(configured.name);
    wire();
    IBDatabase1->setConnected(false);
    IBQuery1->Close();
}

void TDM::runOnWorker(OperationKind kind, std::function<void(ArticleConnection)> work,
                      platform::OperationWatch* watch) {
    const ArticleConnection components = articles();
    WaitRules rules;
    const IBDatabase* database = IBDatabase1.get();
    rules.cancel = [database] { database->cancelOperation(); };
    const ConnectionSettings connection = IBDatabase1->Connection;
    if (connection.embeddedFile().isEmpty()) {
        rules.answerTimeoutMs = platform::Settings::answerTimeoutSeconds() * qint64{1000};
        // A fresh connection made from the whole connection value, within its own time.
        rules.stillThere = [connection] {
            IBDatabase probe;
            probe.Connection = connection;
            probe.setConnected(true);
            probe.setConnected(false);
            return true;
        };
    }
    try {
        m_worker->run([work = std::move(work), components] { work(components); }, watch, rules);
    } catch (const OperationAbandoned& e) {
        replaceComponents(connection);
        if (e.why() == WaitOutcome::ProgramEnding)
            throw Cancelled(QStringLiteral("the program closes"));
        const QString advice =
            abandonedOperationAdvice(connection.DatabaseName, e.why() == WaitOutcome::ServerSilent);
        if (kind == OperationKind::Write)
            throw WriteOutcomeUnknown(abandonedOperationMessage(connection.DatabaseName, true), advice);
        throw DatabaseError(abandonedOperationMessage(connection.DatabaseName, false), advice);
    } catch (const OperationStopped& e) {
        // It ended once asked to stop: rolled back, nothing of it stored.
        if (e.why() == WaitOutcome::ProgramEnding)
            throw Cancelled(QStringLiteral("the program closes"));
        throw DatabaseError(
            abandonedOperationMessage(connection.DatabaseName, false),
            abandonedOperationAdvice(connection.DatabaseName, e.why() == WaitOutcome::ServerSilent));
    }
}

void TDM::closeAfterFailure() noexcept {
    try {
        runOnWorker(
            OperationKind::Read, [](ArticleConnection c) { c.database.AbandonConnection(); }, nullptr);
    } catch (...) {
        // Given up or refused: the connection is closed either way.
    }
}

void TDM::replaceComponents(const ConnectionSettings& connection) {
    // The components given up stay with their operation; when it returns at last, its
    // transaction is rolled back there (nothing half is committed) and they go.
    struct Kept {
        std::unique_ptr<IBQuery> query;
        std::unique_ptr<IBTransaction> transaction;
        std::unique_ptr<IBDatabase> database;
    };
    auto kept =
        std::make_shared<Kept>(Kept{std::move(IBQuery1), std::move(IBTransaction1), std::move(IBDatabase1)});
    IBDatabase* given = kept->database.get();
    // Closed from this side at once: a call stuck on it returns with an error, and the server
    // rolls back what the connection had not committed.
    given->abortConnection();
    m_worker->leaveBehind(kept, [given] { given->AbandonConnection(); });
    m_worker = std::make_unique<DataWorker>();
    IBQuery1 = std::make_unique<IBQuery>();
    IBTransaction1 = std::make_unique<IBTransaction>();
    IBDatabase1 = std::make_unique<IBDatabase>();
    IBDatabase1->Connection = connection;
    wire();
    // Copied first: a listener may forget itself when told.
    const std::map<int, std::function<void()>> listeners = m_abandonListeners;
    for (const auto& [subscription, told] : listeners)
        if (m_abandonListeners.contains(subscription))
            told();
}

int TDM::whenConnectionAbandoned(std::function<void()> told) {
    m_abandonListeners.emplace(++m_lastAbandonSubscription, std::move(told));
    return m_lastAbandonSubscription;
}

void TDM::forgetAbandonListener(int subscription) {
    m_abandonListeners.erase(subscription);
}

} // namespace casefolio::data
