#pragma once

#include "data/Article.h"

namespace casefolio::test {

// The texts of the crash test's articles, all following from the title.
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
    a.KANRYO = title.back().digitValue() % 2 == 0 ? QStringLiteral("1") : QStringLiteral("2");
    return a;
}

} // namespace casefolio::test
