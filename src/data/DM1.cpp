/*
 * Builds the database components that the program shares through the global DM pointer, and takes
 * them down again. The constructor installs the program's connection hooks, publishes itself,
 * creates the components and only then wires them from connect.ini. The wiring uses plain pointers
 * between objects the unique_ptr members own.
 */
#include "DM1.h"

#include "ProgramConnections.h"
#include "data/engine/EngineEnvironment.h"

#include <QDir>

namespace casefolio::data {

TDM* DM = nullptr;

TDM::TDM() {
    useProgramConnections();
    DM = this;
    IBQuery1 = std::make_unique<IBQuery>();
    IBQuery2 = std::make_unique<IBQuery>();
    IBQuery3 = std::make_unique<IBQuery>();
    IBQuery4 = std::make_unique<IBQuery>();
    IBQuery5 = std::make_unique<IBQuery>();
    DataSource1 = std::make_unique<TDataSource>();
    IBTable1 = std::make_unique<TIBTable>();
    IBTransaction1 = std::make_unique<IBTransaction>();
    IBDataSet1 = std::make_unique<TIBDataSet>();
    IBDatabase1 = std::make_unique<IBDatabase>();
    DataModuleCreate();
}

TDM::~TDM() {
    // The connection first: closing it commits an open transaction.
    IBDatabase1.reset();
    IBDataSet1.reset();
    IBTransaction1.reset();
    IBTable1.reset();
    DataSource1.reset();
    IBQuery5.reset();
    IBQuery4.reset();
    IBQuery3.reset();
    IBQuery2.reset();
    IBQuery1.reset();
    // Cleared only while it still names this instance, so destroying an older module leaves a
    // newer one's pointer alone.
    if (DM == this)
        DM = nullptr;
}

void TDM::DataModuleCreate() {
    const ConfiguredDatabase configured = readConnectIni(QDir::currentPath());
    IBDatabase1->Connection = configured.connection();
    if (configured.local)
        useLockFolderOf(configured.name);
    IBDataSet1->Transaction = IBTransaction1.get();
    IBDataSet1->DataSource = DataSource1.get();
    IBDataSet1->Database = IBDatabase1.get();
    IBQuery1->DataSource = DataSource1.get();
    IBQuery1->Database = IBDatabase1.get();
    IBQuery1->Transaction = IBTransaction1.get();
    // Cleared first, so a second call does not pile the parameters up. With no_rec_version and
    // wait, a read that meets another transaction's uncommitted change waits for that transaction
    // to end instead of reading the older committed version.
    IBTransaction1->Params.clear();
    IBTransaction1->Params.append(QStringLiteral("read_committed"));
    IBTransaction1->Params.append(QStringLiteral("no_rec_version"));
    IBTransaction1->Params.append(QStringLiteral("wait"));
    IBDatabase1->setConnected(false);
    IBQuery1->Close();
}

} // namespace casefolio::data
