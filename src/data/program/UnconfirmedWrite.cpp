/*
 * Finds out whether a write that got no answer reached the database, and words the result. The
 * outcome is inferred from what the store holds now: a new article with the sent texts, the sent
 * texts under the known key, or the absence of that key. The result then goes to
 * unconfirmedWriteMessage along with the same write.
 */
#include "UnconfirmedWrite.h"

namespace casefolio::data {

namespace {
// Strips only ordinary spaces at the end: "abc  " becomes "abc", while leading spaces, line breaks
// and full-width spaces still count as differences.
QString withoutTrailingSpaces(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
        --end;
    return text.left(end);
}
} // namespace

bool sameTexts(const ArticleTexts& stored, const ArticleTexts& sent) {
    const auto same = [](const QString& a, const QString& b) {
        return withoutTrailingSpaces(a) == withoutTrailingSpaces(b);
    };
    return same(stored.TAITORU, sent.TAITORU) && same(stored.GAIYOU, sent.GAIYOU) &&
           same(stored.TAIOUSAKI, sent.TAIOUSAKI) && same(stored.AITESAKI, sent.AITESAKI) &&
           same(stored.MEMO, sent.MEMO);
}

WriteFound findUnconfirmedWrite(ArticleStore& store, const UnconfirmedWrite& write) {
    switch (write.kind) {
    case UnconfirmedWrite::Kind::Register:
        // The form starts highestKeyBefore at the largest qint32, so a register that never got as
        // far as reporting a key finds no article above it and counts as not stored.
        for (const ArticleTexts& article : store.articlesAbove(write.highestKeyBefore))
            if (sameTexts(article, write.sent))
                return {true, article.KEY1.toInt()};
        return {false, 0};
    case UnconfirmedWrite::Kind::Replace: {
        const ArticleTexts stored = store.load(write.key);
        // An empty KEY1 stands for no article under the key, which must not pass for a match.
        return {!stored.KEY1.isEmpty() && sameTexts(stored, write.sent), write.key};
    }
    // For a delete, stored means that it took effect: true once nothing is found under the key.
    case UnconfirmedWrite::Kind::Delete:
        return {store.load(write.key).KEY1.isEmpty(), write.key};
    }
    return {};
}

QString unconfirmedWriteMessage(const UnconfirmedWrite& write, const WriteFound& found) {
    switch (write.kind) {
    case UnconfirmedWrite::Kind::Register:
        // The new key comes from found, as the form leaves write.key at 0 for a register.
        return found.stored
                   ? QStringLiteral("応答のなかった前回の登録は、保存されていました（キー %1）。同じ記事を"
                                    "もう一度は登録しません。")
                         .arg(found.key)
                   : QStringLiteral("応答のなかった前回の登録は、保存されていませんでした。");
    case UnconfirmedWrite::Kind::Replace:
        return found.stored
                   ? QStringLiteral("応答のなかった前回の登録（キー %1）は、保存されていました。")
                         .arg(write.key)
                   : QStringLiteral("応答のなかった前回の登録（キー %1）は、保存されていませんでした。")
                         .arg(write.key);
    case UnconfirmedWrite::Kind::Delete:
        return found.stored
                   ? QStringLiteral("応答のなかった前回の削除（キー %1）は、済んでいました。").arg(write.key)
                   : QStringLiteral("応答のなかった前回の削除（キー %1）は、されていませんでした。")
                         .arg(write.key);
    }
    return {};
}

} // namespace casefolio::data
