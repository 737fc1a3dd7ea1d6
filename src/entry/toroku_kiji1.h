#pragma once

#include "platform/Form.h"

namespace casefolio::entry {

// The article entry form. (Skeleton: the entry form work fills in its controls and handlers.)
class Ttoroku_kiji : public platform::Form {
    Q_OBJECT
  public:
    explicit Ttoroku_kiji(QWidget* parent = nullptr);
    void FormCreate();

    // The main menu's "記事　案件登録": prepares the form for a new article with the date cut
    // from the given short-date text (steps 1-7); the caller shows it.
    void PrepareNewArticle(const QString& shortDateText);
};

extern Ttoroku_kiji* toroku_kiji;

} // namespace casefolio::entry
