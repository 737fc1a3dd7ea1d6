/*
 * Ties the program's own rules into its connections by filling one set of hooks and installing it
 * together with the article remedies. Nothing connects here: the hooks run later, around the
 * loading of the client library and each attach. The password hooks share the run's password
 * through platform::Settings, where it is looked up, stored and forgotten.
 */
#include "ProgramConnections.h"

#include "ProgramAdvice.h"
#include "data/articles/ArticleAdvice.h"
#include "data/articles/Schema.h"
#include "data/engine/EngineEnvironment.h"
#include "data/firebird/AttachHooks.h"
#include "platform/core/Error.h"
#include "platform/core/Settings.h"
#include "platform/core/TerminationSignals.h"

#include <mutex>

namespace casefolio::data {

void useProgramConnections() {
    static std::once_flag once;
    // If the installation throws, the flag stays unset and the next call tries again; concurrent
    // callers wait for the first to finish.
    std::call_once(once, [] {
        AttachHooks hooks;
        hooks.beforeClientLibrary = [] {
            prepareFirebirdEnvironment();
            engineLockFolder(); // fixed before the engine first reads it
        };
        hooks.beforeAttach = [](const ConnectionSettings& connection) -> std::shared_ptr<void> {
            const QString file = connection.embeddedFile();
            return file.isEmpty() ? nullptr : joinLockSpace(file);
        };
        hooks.password = [](const ConnectionSettings& connection) {
            const QString known = platform::Settings::password();
            if (!known.isEmpty())
                return known;
            const std::optional<QString> entered = platform::Settings::askPassword(connection.DatabaseName);
            // A cancelled question gives no value, and an empty entry counts the same: the attach
            // stops here and no password is stored.
            if (!entered || entered->isEmpty())
                throw DatabaseError(QStringLiteral("パスワードが入力されていないため、%1 に接続できません。")
                                        .arg(connection.DatabaseName));
            // Kept from now on unless the server refuses it.
            platform::Settings::setPassword(*entered);
            return *entered;
        };
        hooks.passwordAccepted = [](const ConnectionSettings&, const QString& password) {
            platform::Settings::setPassword(password);
        };
        // Otherwise the password hook would find the refused password and send it again at the
        // next attach.
        hooks.passwordRefused = [](const ConnectionSettings&) { platform::Settings::forgetPassword(); };
        hooks.afterAttach = [] { platform::reassertTerminationHandlers(); };
        hooks.advice = failureAdvice;
        installAttachHooks(std::move(hooks));
        installArticleAdvice(programArticleAdvice());
    });
}

} // namespace casefolio::data
