#pragma once

// Types an article into the entry form's fields, as a user would before pressing 登録.

#include "data/articles/Article.h"
#include "entry/MemoEdit.h"
#include "entry/toroku_kiji1.h"

#include <QCheckBox>
#include <QLineEdit>

namespace casefolio::test {

inline void fillEntryForm(entry::Ttoroku_kiji& form, const data::ArticleTexts& a) {
    form.Edit1->setText(a.TAITORU);
    form.Edit3->setText(a.GAIYOU);
    form.Edit2->setText(a.TAIOUSAKI);
    form.Edit4->setText(a.AITESAKI);
    form.Memo1->setPlainText(a.MEMO);
    form.Edit5->setText(a.LYEAR);
    form.Edit6->setText(a.LMONTH);
    form.Edit7->setText(a.LDAY);
    form.CheckBox1->setChecked(a.KANRYO == QLatin1String("1"));
}

} // namespace casefolio::test
