#include "DM1.h"

#include "ConnectIni.h"
#include "data/engine/EngineEnvironment.h"

#include <QDir>

namespace casefolio::data {

TDM* DM = nullptr;

TDM::TDM() {
    DM = this;
    IBQuery1 = std::make_unique<IBQuery>();
    IBTransaction1 = std::make_unique<IBTransaction>();
    IBDatabase1 = std::make_unique<IBDatabase>();
    DataModuleCreate();
}

TDM::~TDM() {
    // The connection first: closing it commits an open transaction.
    IBDatabase1.reset();
    IBTransaction1.reset();
    IBQuery1.reset();
    if (DM == this)
        DM = nullptr;
}

void TDM::DataModuleCreate() {
    const ConfiguredDatabase configured = readConnectIni(QDir::currentPath());
    IBDatabase1->Connection = configured.connection();
    if (configured.local)
        useLockFolderOf(configured.name);
    IBQuery1->Database = IBDatabase1.get();
    IBQuery1->Transaction = IBTransaction1.get();
    IBTransaction1->Params.clear();
    IBTransaction1->Params.append(QStringLiteral("read_committed"));
    IBTransaction1->Params.append(QStringLiteral("no_rec_version"));
    IBTransaction1->Params.append(QStringLiteral("wait"));
    IBDatabase1->setConnected(false);
    IBQuery1->Close();
}

} // namespace casefolio::data
