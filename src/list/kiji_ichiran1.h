#pragma once

#include "platform/Form.h"

namespace casefolio::list {

// The article list window. (Skeleton: the list work fills in its grid, controls and handlers.)
class Tkiji_ichiran : public platform::Form {
    Q_OBJECT
  public:
    explicit Tkiji_ichiran(QWidget* parent = nullptr);
    void FormCreate();

    // The main menu's "記事　案件一覧", steps 1-10: fills the grid with all articles; the caller
    // shows the window.
    void OpenWithAllArticles();
};

extern Tkiji_ichiran* kiji_ichiran;

} // namespace casefolio::list
