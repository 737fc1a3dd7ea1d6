#pragma once

// The tests' one way to make an article: every text follows from the title, so a stored row
// can be checked whole, and texts carry what a careless statement would break (quotes, a line
// break, a comment marker, Japanese).

#include "data/articles/Article.h"
#include "support/TestSupport.h"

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

// The columns after KEY1 joined with "|", as the tests read them back.
inline QString rowText(const data::ArticleTexts& a) {
    QStringList values;
    for (const data::ArticleColumn& column : data::kArticleColumns)
        if (column.member != &data::ArticleTexts::KEY1)
            values.append(a.*column.member);
    return values.join(QLatin1Char('|'));
}

// The article stored under the key, as storedRows reads it back.
inline QString storedRow(int key, const data::ArticleTexts& a) {
    return QString::number(key) + QLatin1Char('#') + rowText(a);
}

// An INSERT of the article under key 0 (the trigger gives the key) as one statement with the
// texts written in: for writing rows apart from the program.
inline QString insertStatement(const data::ArticleTexts& a) {
    QStringList values;
    for (const data::ArticleColumn& column : data::kArticleColumns)
        if (column.member != &data::ArticleTexts::KEY1)
            values.append(sqlLiteral(a.*column.member));
    return QStringLiteral("INSERT INTO LIST_TOROKU VALUES (0, ") + values.join(QStringLiteral(", ")) +
           QLatin1Char(')');
}

} // namespace casefolio::test
