#pragma once

// The article that the concurrency tests' users register under a title: every other column
// follows from the title, so a stored row can be checked whole.

#include "data/Article.h"

#include <QStringList>

namespace casefolio::test {

inline data::ArticleTexts registerArticle(const QString& title) {
    data::ArticleTexts a;
    a.TAITORU = title;
    a.GAIYOU = QStringLiteral("概要 ") + title;
    a.TAIOUSAKI = QStringLiteral("https://example.com/") + title;
    a.AITESAKI = QStringLiteral("相手 ") + title;
    a.MEMO = QStringLiteral("メモ\n") + title;
    a.LYEAR = QStringLiteral("2026");
    a.LMONTH = QStringLiteral("12");
    a.LDAY = QString::number(1 + title.size() % 28);
    a.KANRYO = title.size() % 2 == 0 ? QStringLiteral("1") : QStringLiteral("2");
    return a;
}

// The columns after KEY1 joined with "|", as the tests read them back.
inline QString registerArticleRow(const QString& title) {
    const data::ArticleTexts a = registerArticle(title);
    return QStringList{a.TAITORU, a.GAIYOU, a.TAIOUSAKI, a.AITESAKI, a.MEMO,
                       a.LYEAR,   a.LMONTH, a.LDAY,      a.KANRYO}
        .join(QLatin1Char('|'));
}

} // namespace casefolio::test
