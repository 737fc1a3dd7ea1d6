#pragma once

#include "data/articles/ArticleAdvice.h"
#include "data/firebird/FailureAdvice.h"

#include <QString>

namespace casefolio::data {

// The program's own Japanese line on a common database failure, recognised by the engine's error
// codes (or the components' own situation): what happened and what the user can do about it,
// naming the program's files and settings where they are the remedy. Empty for any other
// failure, which the error box then shows with the engine's text alone. Installed for every
// connection by useProgramConnections (AttachHooks::advice).
QString failureAdvice(const DatabaseError& error, const FailureContext& context);

// The remedies of the article database's own failures that are the program's commands
// (casefolio-initdb) and settings.
ArticleAdvice programArticleAdvice();

// What the person is told when the program gave an operation up because the database stopped
// answering (a server gone silent, or a キャンセル it did not take): the window goes on, and a
// write may or may not have been stored.
QString abandonedOperationMessage(const QString& databaseName, bool write);
QString abandonedOperationAdvice(const QString& databaseName, bool serverSilent);

} // namespace casefolio::data
