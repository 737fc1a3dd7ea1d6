#include "toroku_kiji1.h"

#include "data/DM1.h"

namespace casefolio::entry {

Ttoroku_kiji* toroku_kiji = nullptr;

Ttoroku_kiji::Ttoroku_kiji(QWidget* parent) : platform::Form(parent, 674, 411) {
    toroku_kiji = this;
    setWindowTitle(QStringLiteral("記事　案件登録フォーム"));
}

void Ttoroku_kiji::FormCreate() { data::DM->IBDatabase1->setConnected(false); }

void Ttoroku_kiji::PrepareNewArticle(const QString&) {}

} // namespace casefolio::entry
