#pragma once

#include <QString>
#include <array>

namespace casefolio::data {

// One row of LIST_TOROKU as texts: KEY1 in decimal, KANRYO "1" done, "2" open. The windows
// read their controls into it and fill their controls from it; the article store binds and
// reads it.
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

// The columns of LIST_TOROKU in the order the INSERT and the single-row SELECT name them, each
// with the member of ArticleTexts that holds it. Adding a column starts here.
struct ArticleColumn {
    const char* name;
    QString ArticleTexts::*member;
};
inline constexpr std::array<ArticleColumn, 10> kArticleColumns = {{
    {"KEY1", &ArticleTexts::KEY1},
    {"TAITORU", &ArticleTexts::TAITORU},
    {"GAIYOU", &ArticleTexts::GAIYOU},
    {"TAIOUSAKI", &ArticleTexts::TAIOUSAKI},
    {"AITESAKI", &ArticleTexts::AITESAKI},
    {"MEMO", &ArticleTexts::MEMO},
    {"LYEAR", &ArticleTexts::LYEAR},
    {"LMONTH", &ArticleTexts::LMONTH},
    {"LDAY", &ArticleTexts::LDAY},
    {"KANRYO", &ArticleTexts::KANRYO},
}};

// The done flag as stored: only exactly "1" reads as done.
inline QString kanryoText(bool done) {
    return done ? QStringLiteral("1") : QStringLiteral("2");
}
inline bool isDone(const QString& kanryo) {
    return kanryo == QLatin1String("1");
}

} // namespace casefolio::data
