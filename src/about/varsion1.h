#pragma once

#include "platform/Form.h"

namespace casefolio::about {

// The about box. (Skeleton: the about-box work fills in its picture, panels and notice.)
class Tvarsion : public platform::Form {
    Q_OBJECT
  public:
    explicit Tvarsion(QWidget* parent = nullptr);
    void FormCreate();
};

extern Tvarsion* varsion;

} // namespace casefolio::about
