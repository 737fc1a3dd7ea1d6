/*
 * Opens and closes a throwaway connection to a local database file on a background thread, which
 * the destructor joins. An empty name, a server name or a missing file starts no thread and counts
 * as finished at once.
 */
#include "EngineWarmUp.h"

#include "IBComponents.h"

#include <QFileInfo>

namespace casefolio::data {

EngineWarmUp::EngineWarmUp(const IBDatabase& like) {
    // Copied on the caller's thread, so the new thread never reads `like`.
    const QString name = like.DatabaseName;
    const QStringList params = like.Params;
    const int dialect = like.SQLDialect;
    if (name.isEmpty() || IBDatabase::isServerName(name) || !QFileInfo::exists(name)) {
        m_finished.store(true);
        return;
    }
    m_thread = std::thread([this, name, params, dialect] {
        // An exception leaving a thread's function would end the whole program.
        try {
            IBDatabase database;
            database.DatabaseName = name;
            database.Params = params;
            database.LoginPrompt = false;
            database.SQLDialect = dialect;
            database.setConnected(true);
            database.setConnected(false);
        } catch (...) {
            // The operation the user starts reports whatever is wrong with the database.
        }
        m_finished.store(true);
    });
}

EngineWarmUp::~EngineWarmUp() {
    wait();
}

void EngineWarmUp::wait() {
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace casefolio::data
