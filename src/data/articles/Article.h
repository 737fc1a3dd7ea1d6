#pragma once

#include <QString>
#include <array>

namespace casefolio::data {

// One row of LIST_TOROKU as texts, named as its columns are (romanised Japanese). The windows
// read their controls into it and fill their controls from it; the article store binds and
// reads it. Every text is stored as typed: not trimmed, an empty field an empty text.
struct ArticleTexts {
    QString KEY1;      // the article's key, in decimal; given by the key trigger TRG_REPORT
    QString TAITORU;   // タイトル: the title (40 characters; never empty when registered)
    QString GAIYOU;    // 概要: the summary or scenario (40)
    QString TAIOUSAKI; // 対応先: the URL of the place where the matter is handled (40)
    QString AITESAKI;  // 相手先: the counterparty's name (40)
    QString MEMO;      // メモ: details, remarks and keywords (2,500)
    QString LYEAR;     // 年: the date's year, as typed (4)
    QString LMONTH;    // 月: its month, as typed, not zero-filled (2)
    QString LDAY;      // 日: its day (2)
    QString KANRYO;    // 完了: "1" done, "2" open; only exactly "1" reads as done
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
