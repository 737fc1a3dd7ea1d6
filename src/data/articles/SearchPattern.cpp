#include "SearchPattern.h"

#include <QHash>
#include <QList>
#include <algorithm>

namespace casefolio::data {

namespace {

bool isVoicedMark(QChar c) {
    return c.unicode() == 0xFF9E || c.unicode() == 0xFF9F; // half-width ﾞ ﾟ
}
bool isHalfWidthKana(QChar c) {
    return c.unicode() >= 0xFF66 && c.unicode() <= 0xFF9D;
}

QString foldUnit(const QString& unit) {
    QString folded = unit.normalized(QString::NormalizationForm_KC).toCaseFolded();
    for (QChar& c : folded) {
        const char16_t u = c.unicode();
        if ((u >= 0x30A1 && u <= 0x30F6) || u == 0x30FD || u == 0x30FE)
            c = QChar(static_cast<char16_t>(u - 0x60)); // katakana as hiragana
    }
    return folded;
}

// The characters (and half-width kana with a voiced mark) that have variants of another case,
// width or kana, grouped by their fold.
const QHash<QString, QStringList>& variantGroups() {
    static const QHash<QString, QStringList> groups = [] {
        QHash<QString, QStringList> byFold;
        for (const QString& c : variantCandidates()) {
            const QString folded = foldUnit(c);
            // Only what folds to one character is a variant of something; a voiced mark that
            // does not combine with its kana stays two characters.
            if (folded.size() == 1)
                byFold[folded].append(c);
        }
        for (QStringList& g : byFold)
            std::sort(g.begin(), g.end());
        return byFold;
    }();
    return groups;
}

bool isSpecial(QChar c) {
    static const QString specials = QStringLiteral("[]()|^-+*%_?{}\\");
    return specials.contains(c);
}

QString escaped(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (isSpecial(c))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// The unit's variants (itself among them), or null when it has none.
const QStringList* variantsOf(const QString& unit) {
    const auto it = variantGroups().constFind(foldUnit(unit));
    if (it == variantGroups().constEnd() || !it->contains(unit) || it->size() == 1)
        return nullptr;
    return &*it;
}

// One character (or kana with its voiced mark) of the LIKE pattern, as a SIMILAR TO term.
QString term(const QString& unit, bool withVariants) {
    const QStringList* found = withVariants ? variantsOf(unit) : nullptr;
    if (!found)
        return escaped(unit);
    const QStringList& variants = *found;
    const bool allSingle =
        std::all_of(variants.begin(), variants.end(), [](const QString& v) { return v.size() == 1; });
    QString out;
    if (allSingle) {
        out += QLatin1Char('[');
        for (const QString& v : variants)
            out += escaped(v);
        out += QLatin1Char(']');
    } else {
        out += QLatin1Char('(');
        for (qsizetype i = 0; i < variants.size(); ++i) {
            if (i > 0)
                out += QLatin1Char('|');
            out += escaped(variants.at(i));
        }
        out += QLatin1Char(')');
    }
    return out;
}

// Walks the LIKE pattern: "%" once for each run of them (each one of a text), "_" as it is,
// every other character (a half-width kana with its voiced mark, a surrogate pair) as one unit.
template <typename Wildcard, typename Unit>
void walk(const QString& like, Wildcard&& wildcard, Unit&& unit, bool isPattern = true) {
    bool afterPercent = false;
    for (qsizetype i = 0; i < like.size(); ++i) {
        const QChar c = like.at(i);
        if (c == QLatin1Char('%')) {
            // A run of "%" means what one does.
            if (!afterPercent || !isPattern)
                wildcard(c);
            afterPercent = true;
            continue;
        }
        afterPercent = false;
        if (c == QLatin1Char('_')) {
            wildcard(c);
            continue;
        }
        QString text(c);
        if (isHalfWidthKana(c) && i + 1 < like.size() && isVoicedMark(like.at(i + 1)) &&
            foldUnit(text + like.at(i + 1)).size() == 1) {
            text += like.at(i + 1);
            ++i;
        } else if (c.isHighSurrogate() && i + 1 < like.size()) {
            text += like.at(i + 1);
            ++i;
        }
        unit(text);
    }
}

QString build(const QString& like, bool withVariants) {
    QString out;
    walk(
        like, [&](QChar wildcard) { out += wildcard; },
        [&](const QString& unit) { out += term(unit, withVariants); });
    return out;
}

} // namespace

QString plainLikePattern(const QString& likePattern, qsizetype maxChars) {
    QString out;
    bool plain = true;
    walk(
        likePattern, [&](QChar wildcard) { out += wildcard; },
        [&](const QString& unit) {
            plain = plain && !variantsOf(unit);
            out += unit;
        });
    if (!plain || out.size() > maxChars)
        return QString();
    return out;
}

SearchShortcuts searchShortcuts(const QString& likePattern, qsizetype maxChars) {
    SearchShortcuts shortcuts;
    QString anchors = QStringLiteral("%");
    QString asTyped;
    bool anyAnchor = false;
    bool afterAnchor = false; // the unit before was an anchor: the next one follows it directly
    bool underscore = false;
    walk(
        likePattern,
        [&](QChar wildcard) {
            underscore = underscore || wildcard == QLatin1Char('_');
            asTyped += wildcard;
            afterAnchor = false;
        },
        [&](const QString& unit) {
            asTyped += unit;
            // Without any case, the column's case-insensitive comparison finds this character
            // alone, as a byte-for-byte one does.
            const bool caseless =
                unit.toUpper() == unit && unit.toLower() == unit && unit.toCaseFolded() == unit;
            if (!caseless || variantsOf(unit)) {
                afterAnchor = false;
                return;
            }
            if (!afterAnchor && !anchors.endsWith(QLatin1Char('%')))
                anchors += QLatin1Char('%');
            anchors += unit;
            anyAnchor = true;
            afterAnchor = true;
        });
    if (!anchors.endsWith(QLatin1Char('%')))
        anchors += QLatin1Char('%');
    if (!anyAnchor || asTyped.size() > maxChars)
        return shortcuts;
    shortcuts.anchors = anchors;
    if (!underscore)
        shortcuts.asTyped = asTyped;
    return shortcuts;
}

QStringList variantCandidates() {
    // ASCII and its full-width forms, the ideographic space, hiragana, katakana in both widths
    // and the Japanese punctuation they share; each half-width kana with each mark.
    QStringList candidates;
    auto range = [&](char16_t first, char16_t last) {
        for (char16_t u = first; u <= last; ++u)
            candidates.append(QString(QChar(u)));
    };
    range(0x0020, 0x007E);
    range(0x00A2, 0x00A6);
    range(0x00AC, 0x00AC);
    range(0x3000, 0x3002);
    range(0x300C, 0x300D);
    range(0x3041, 0x3096);
    range(0x309D, 0x309E);
    range(0x30A1, 0x30FE);
    range(0xFF01, 0xFF5E);
    range(0xFF61, 0xFF9F);
    range(0xFFE0, 0xFFE6);
    for (char16_t u = 0xFF66; u <= 0xFF9D; ++u)
        for (char16_t mark : {char16_t(0xFF9E), char16_t(0xFF9F)})
            candidates.append(QString(QChar(u)) + QChar(mark));
    return candidates;
}

QString searchFold(const QString& text) {
    QString out;
    walk(
        text, [&](QChar wildcard) { out += wildcard; },
        [&](const QString& unit) { out += variantsOf(unit) ? foldUnit(unit) : unit; }, false);
    return out;
}

namespace {

// The unit takes a voiced mark in its half-width form ("か": "ｶﾞ"); the kana the pair folds to.
QStringList voicedForms(const QString& unit) {
    QStringList forms;
    const QStringList* variants = variantsOf(unit);
    if (!variants)
        return forms;
    for (const QString& v : *variants) {
        if (v.size() != 1 || !isHalfWidthKana(v.front()))
            continue;
        for (const QChar mark : {QChar(0xFF9E), QChar(0xFF9F)}) {
            const QString pair = v + mark;
            if (foldUnit(pair).size() == 1)
                forms.append(searchFold(pair));
        }
    }
    return forms;
}

QString escapedForLike(const QString& text) {
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('%') || c == QLatin1Char('_') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

} // namespace

CopiesSearch copiesSearch(const QString& likePattern, qsizetype maxChars) {
    struct Piece {
        QString text; // the LIKE pattern's text for it
        bool wildcard = false;
        QStringList voiced; // a unit's voiced forms (see voicedForms)
    };
    std::vector<Piece> pieces;
    walk(
        likePattern,
        [&](QChar wildcard) {
            pieces.push_back({QString(wildcard), true, {}});
        },
        [&](const QString& unit) {
            pieces.push_back({escapedForLike(searchFold(unit)), false, voicedForms(unit)});
        });
    CopiesSearch search;
    QString pattern;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        if (piece.wildcard && piece.text == QLatin1String("_"))
            return search; // a character there, a byte in the copies
        pattern += piece.text;
        if (piece.voiced.isEmpty() || i + 1 == pieces.size())
            continue;
        // In a stored half-width pair ("ｶﾞ") the kana alone is a character, which the text's
        // kana finds when a wildcard or the mark itself follows it; the copies hold the pair
        // as one kana ("が"). After the text's last kana, the copies' rows with the voiced
        // kana there are checked against the articles; anywhere else the text is searched on
        // the articles.
        const Piece& next = pieces[i + 1];
        const bool last = i + 2 == pieces.size() && next.text == QLatin1String("%");
        if (last) {
            for (const QString& voiced : piece.voiced)
                search.voicedEndings.append(pattern.left(pattern.size() - piece.text.size()) +
                                            escapedForLike(voiced) + QLatin1Char('%'));
        } else if (next.wildcard || isVoicedMark(next.text.front())) {
            return search;
        }
    }
    if (pattern.size() > maxChars)
        return CopiesSearch();
    search.pattern = pattern;
    return search;
}

QString similarSearchPattern(const QString& likePattern, qsizetype maxBytes) {
    QString pattern = build(likePattern, true);
    if (pattern.toUtf8().size() <= maxBytes)
        return pattern;
    pattern = build(likePattern, false);
    if (pattern.toUtf8().size() <= maxBytes)
        return pattern;
    // Every character but "%" matches exactly one stored character, and there are more of them
    // than the widest searched column (2,500 characters) holds: LIKE finds nothing, and neither
    // does this.
    return QStringLiteral("%") + QString(2501, QLatin1Char('_')) + QStringLiteral("%");
}

} // namespace casefolio::data
