#include "varsion1.h"

namespace casefolio::about {

Tvarsion* varsion = nullptr;

Tvarsion::Tvarsion(QWidget* parent) : platform::Form(parent, 524, 262) {
    varsion = this;
    setWindowTitle(QStringLiteral("varsion"));
}

void Tvarsion::FormCreate() {}

} // namespace casefolio::about
