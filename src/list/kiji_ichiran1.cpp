#include "kiji_ichiran1.h"

#include "data/DM1.h"

namespace casefolio::list {

Tkiji_ichiran* kiji_ichiran = nullptr;

Tkiji_ichiran::Tkiji_ichiran(QWidget* parent) : platform::Form(parent, 884, 462) {
    kiji_ichiran = this;
    setWindowTitle(QStringLiteral("記事、案件一覧"));
}

void Tkiji_ichiran::FormCreate() { data::DM->IBDatabase1->setConnected(false); }

void Tkiji_ichiran::OpenWithAllArticles() {}

} // namespace casefolio::list
