// Until the entry form has its own edit-mode preparation, the list links against this empty one;
// the form's own definition replaces it at link time.
#include "entry/toroku_kiji1.h"

namespace casefolio::entry {

__attribute__((weak)) void Ttoroku_kiji::ShowArticleForEdit(const data::ArticleTexts&) {}

} // namespace casefolio::entry
