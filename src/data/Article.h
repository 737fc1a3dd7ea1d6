#pragma once

#include <QString>

namespace casefolio::data {

// One row of LIST_TOROKU as texts, as the single-row SELECT reads it (KEY1 in decimal). Used
// only to hand a row to the entry form's edit mode; the program keeps articles in controls and
// grid cells, not in structures of its own.
struct ArticleTexts {
    QString KEY1;
    QString TAITORU;
    QString GAIYOU;
    QString TAIOUSAKI;
    QString AITESAKI;
    QString MEMO;
    QString LYEAR;
    QString LMONTH;
    QString LDAY;
    QString KANRYO;
};

} // namespace casefolio::data
