#pragma once

#include "data/firebird/Connection.h"

#include <QString>
#include <functional>

namespace casefolio::data {

// The remedies of the article database's own failures, where the remedy is one of the
// program's commands or settings: the program installs them (useProgramConnections), since
// only it knows its commands and files. Without them the words say what happened only.
struct ArticleAdvice {
    // A server's database too old for this program: what its administrator runs.
    std::function<QString(const QString& databaseName)> upgradeOnServer;
    // A local file the program could not bring up to date itself: what brings it up to date.
    std::function<QString(const QString& databaseName)> upgradeByHand;
    // A user who lacks the role CASEFOLIO_USER, or took none: who grants it and where the
    // user's settings name it.
    std::function<QString(const ConnectionSettings& connection)> grantRole;
};

void installArticleAdvice(ArticleAdvice advice);
const ArticleAdvice& articleAdvice();

} // namespace casefolio::data
