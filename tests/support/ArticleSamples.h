#pragma once

// The tests' one way to make articles and to write them apart from the program (writeArticles).
// articleFor: every text follows from the title, so a stored row can be checked whole, and texts
// carry what a careless statement would break (quotes, a line break, a comment marker,
// Japanese); articleOf: an article of the texts a test gives.

#include "data/articles/Article.h"
#include "support/TestSupport.h"

#include <QList>
#include <QStringList>
#include <functional>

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

// Writes articles apart from the program, as another program would, and the tests' one way to
// put articles into a database: one INSERT naming every column of Article.h's list, in one
// transaction with one prepared statement (many at once stay quick). KEY1 empty gives 0, which
// the key trigger replaces with the next key (1, 2, ... in the order written); a number is
// written as it is; "NULL" writes NULL (a table without its key rule). Any other null text is
// NULL, an empty one ''. `count` articles, the i-th made by article(i).
void writeArticles(const data::ConnectionSettings& connection, qsizetype count,
                   const std::function<data::ArticleTexts(qsizetype)>& article);
// The database by its name, as SYSDBA (connectionTo).
void writeArticles(const QString& database, const QList<data::ArticleTexts>& articles);
inline void writeArticle(const QString& database, const data::ArticleTexts& article) {
    writeArticles(database, QList<data::ArticleTexts>{article});
}

// The text that stands for NULL, in articleOf and in what storedRows reads back.
inline const QString kNull = QStringLiteral("<NULL>");

// An article of the given texts, in the columns' order after the key (title, summary, URL,
// counterparty, memo, year, month, day, done): kNull gives NULL, texts left out are empty.
inline data::ArticleTexts articleOf(const QStringList& texts) {
    data::ArticleTexts a;
    qsizetype i = 0;
    for (const data::ArticleColumn& column : data::kArticleColumns) {
        if (column.member == &data::ArticleTexts::KEY1)
            continue;
        const QString text = i < texts.size() ? texts.at(i) : QString();
        a.*column.member = text == kNull ? QString() : text.isNull() ? QStringLiteral("") : text;
        ++i;
    }
    return a;
}

} // namespace casefolio::test
