#pragma once

// The tests' one way to make an article: every text follows from the title, so a stored row
// can be checked whole, and texts carry what a careless statement would break (quotes, a line
// break, a comment marker, Japanese).

#include "data/Article.h"

#include <QChar>
#include <QStringList>

namespace casefolio::test {

inline data::ArticleTexts articleFor(const QString& title) {
    data::ArticleTexts a;
    a.TAITORU = title;
    a.GAIYOU = QStringLiteral("概要 ") + title;
    a.TAIOUSAKI = QStringLiteral("https://example.com/") + title;
    a.AITESAKI = QStringLiteral("相手'") + title;
    a.MEMO = QStringLiteral("メモ\n") + title + QStringLiteral("\n'; --");
    a.LYEAR = QStringLiteral("2026");
    a.LMONTH = title.right(1);
    a.LDAY = QString::number(title.size());
    a.KANRYO = data::kanryoText(!title.isEmpty() && title.back().digitValue() % 2 == 0);
    return a;
}

// The columns after KEY1 joined with the given separator, as the tests read them back.
inline QString rowText(const data::ArticleTexts& a, QChar separator = QLatin1Char('|')) {
    QStringList values;
    for (const data::ArticleColumn& column : data::kArticleColumns)
        if (column.member != &data::ArticleTexts::KEY1)
            values.append(a.*column.member);
    return values.join(separator);
}

} // namespace casefolio::test
