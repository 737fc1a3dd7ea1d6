#include "DM1.h"

#include "data/engine/EngineEnvironment.h"
#include "platform/core/IniFile.h"
#include "platform/core/Settings.h"

#include <QDir>

namespace casefolio::data {

TDM* DM = nullptr;

TDM::TDM() {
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
    // The connection's design-time settings: user name, password (never stored, asked when a
    // server needs it), character set.
    IBDatabase1->Params = {QStringLiteral("user_name=") + platform::Settings::databaseUserName(),
                           QStringLiteral("password=") + platform::Settings::password(),
                           QStringLiteral("lc_ctype=UTF8")};
    IBDatabase1->LoginPrompt = false;
    IBDatabase1->SQLDialect = 3;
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
    if (DM == this)
        DM = nullptr;
}

ConfiguredDatabase readConnectIni(const QString& folder) {
    ConfiguredDatabase result;
    result.configFile = QDir(folder).filePath(QStringLiteral("connect.ini"));
    const platform::IniFile ini(result.configFile);
    const QString mode = ini.ReadString(QStringLiteral("SECTION"), QStringLiteral("Mode"), QString());
    if (mode == QLatin1String("local_SYS")) {
        result.local = true;
        result.name =
            QDir(folder).filePath(QStringLiteral("data")) + QLatin1Char('/') + QStringLiteral("DATA.FDB");
    } else {
        result.name = ini.ReadString(QStringLiteral("SECTION"), QStringLiteral("Server_SYS"), QString());
    }
    return result;
}

void TDM::DataModuleCreate() {
    const ConfiguredDatabase configured = readConnectIni(QDir::currentPath());
    IBDatabase1->DatabaseName = configured.name;
    IBDatabase1->ConfigFile = configured.configFile;
    IBDatabase1->LocalFile = configured.local;
    if (configured.local)
        useLockFolderOf(configured.name);
    IBDataSet1->Transaction = IBTransaction1.get();
    IBDataSet1->DataSource = DataSource1.get();
    IBDataSet1->Database = IBDatabase1.get();
    IBQuery1->DataSource = DataSource1.get();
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
