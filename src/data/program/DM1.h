#pragma once

#include "data/articles/ArticleStore.h"
#include "data/firebird/IBComponents.h"

#include <memory>

namespace casefolio::data {

// The data module: the program's only connection, its only transaction and the one statement
// runner through which every statement of the windows passes.
class TDM {
  public:
    // Creates the components, then runs DataModuleCreate.
    TDM();
    // The connection goes first, which commits an open transaction.
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // Reads connect.ini in the current directory, names the database, wires the components,
    // sets the transaction parameters and leaves the connection closed.
    void DataModuleCreate();

    // The components as the article operations take them (ArticleStore).
    ArticleConnection articles() const { return {*IBDatabase1, *IBTransaction1, *IBQuery1}; }

    std::unique_ptr<IBQuery> IBQuery1;
    std::unique_ptr<IBTransaction> IBTransaction1;
    std::unique_ptr<IBDatabase> IBDatabase1;
};

// The one instance, set from the moment its creation begins.
extern TDM* DM;

} // namespace casefolio::data
