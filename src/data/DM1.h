#pragma once

#include "data/articles/ConnectIni.h"
#include "data/firebird/IBComponents.h"

#include <QString>
#include <memory>

namespace casefolio::data {

// Components that exist for parity with the database module's design; nothing uses them.
struct TDataSource {};
struct TIBTable {};
struct TIBDataSet {
    IBTransaction* Transaction = nullptr;
    TDataSource* DataSource = nullptr;
    IBDatabase* Database = nullptr;
};

// The data module: the program's only connection, its only transaction and the one statement
// runner through which every statement passes.
class TDM {
  public:
    // Creates the components in the module's order, then runs DataModuleCreate.
    TDM();
    // The connection goes first, which commits an open transaction.
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // Reads connect.ini in the current directory, names the database, wires the components,
    // sets the transaction parameters and leaves the connection closed.
    void DataModuleCreate();

    std::unique_ptr<IBQuery> IBQuery1;
    std::unique_ptr<IBQuery> IBQuery2;
    std::unique_ptr<IBQuery> IBQuery3;
    std::unique_ptr<IBQuery> IBQuery4;
    std::unique_ptr<IBQuery> IBQuery5;
    std::unique_ptr<TDataSource> DataSource1;
    std::unique_ptr<TIBTable> IBTable1;
    std::unique_ptr<IBTransaction> IBTransaction1;
    std::unique_ptr<TIBDataSet> IBDataSet1;
    std::unique_ptr<IBDatabase> IBDatabase1;
};

// The one instance, set from the moment its creation begins.
extern TDM* DM;

} // namespace casefolio::data
