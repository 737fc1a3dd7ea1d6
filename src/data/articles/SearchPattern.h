#pragma once

// The list's search as a SIMILAR TO pattern (escape character "\") that finds what the LIKE
// pattern finds, and also the same text in the other letter case, the other width (full-width
// "ＡＢＣ", half-width "ｶﾀｶﾅ") and the other kana ("ひらがな" and "ヒラガナ"): each character
// of the LIKE pattern becomes the set of its variants, "%" and "_" stay wildcards, and every
// other character stands for itself (or a variant of itself).
//
// The stored texts stay exactly as typed. Where the database keeps search copies (the texts
// folded by a trigger, schema version 4), most searches are one LIKE on them instead
// (copiesSearch below); this pattern is for the rest, and for databases without copies.

#include <QString>
#include <QStringList>

namespace casefolio::data {

// The longest pattern, in UTF-8 bytes, that the search statement takes: its parameter is a
// VARCHAR(8191) in UTF8.
constexpr qsizetype MaxSearchPatternBytes = 8191 * 4;

// The SIMILAR TO pattern for a LIKE pattern. A text too long for its variants to fit in
// maxBytes gets none (it still finds what LIKE finds); one that does not fit even so has more
// characters than any searched column holds, and gets a pattern that only a longer text could
// match.
QString similarSearchPattern(const QString& likePattern, qsizetype maxBytes = MaxSearchPatternBytes);

// The longest pattern, in characters, that the search statement takes.
constexpr qsizetype MaxSearchPatternChars = 8191;

// The LIKE pattern as it stands (runs of "%" as one) when none of its characters has a variant
// of another width or kana, nor of another case that is not also of another width: kanji,
// most punctuation, wildcards. LIKE on the searched columns (which ignore letter case) then
// finds exactly what the SIMILAR TO pattern finds, at a fraction of its cost in the engine.
// Empty when a character has variants, or when the pattern does not fit the statement.
QString plainLikePattern(const QString& likePattern, qsizetype maxChars = MaxSearchPatternChars);

// LIKE patterns that spare the engine most of a SIMILAR TO search when they are matched byte by
// byte against the column's UTF-8 (cast to CHARACTER SET NONE, which the engine compares for
// about three quarters of what a LIKE that ignores letter case costs):
struct SearchShortcuts {
    // The characters that have no variant of any kind (no other width, kana or letter case:
    // kanji, most punctuation), in order, with "%" around and between them. Every text that
    // the SIMILAR TO pattern finds holds them so: a text that does not is not found. Empty
    // when the pattern has none (or does not fit the statement).
    QString anchors;
    // The LIKE pattern itself (runs of "%" as one) when it has no "_", which would match a
    // byte instead of a character: a text that holds it byte for byte is found. Empty when
    // there are no anchors.
    QString asTyped;
};
SearchShortcuts searchShortcuts(const QString& likePattern, qsizetype maxChars = MaxSearchPatternChars);

// Every character that may have a variant of another case, width or kana (and each half-width
// kana with each voiced mark), each once: those the search folds are among them.
QStringList variantCandidates();

// A text in the form of the search copies before the engine lower-cases it: each character (a
// half-width kana with its voiced mark as one) with variants of another width, kana or case as
// the form they share, every other character as it stands.
QString searchFold(const QString& text);

// A search on the search copies the database keeps (LIST_TOROKU_SEARCH, lower-cased there by
// the engine) that finds what the SIMILAR TO pattern finds on the articles:
struct CopiesSearch {
    // The LIKE pattern (escape character "\") in the copies' form: each character with variants
    // of another width, kana or case as the form they share (half-width letters and digits,
    // hiragana, a half-width kana with its voiced mark as one kana), "%" a wildcard, every other
    // character as it stands; the statement lower-cases it, as the copies are. Empty when the
    // text is searched on the articles: it has a "_" (a byte in the copies), or a kana whose
    // half-width form takes a voiced mark before a "%" or a mark anywhere but at its end; or it
    // does not fit.
    QString pattern;
    // When the text ends with such a kana: the pattern with the voiced forms of that kana
    // instead. A stored "ｶﾞ" is found by the text's last "か" (the half-width kana is a character
    // of its own there); rows of the copies these find are found when the article's column
    // matches the SIMILAR TO pattern.
    QStringList voicedEndings;
};
CopiesSearch copiesSearch(const QString& likePattern, qsizetype maxChars = MaxSearchPatternChars);

} // namespace casefolio::data
