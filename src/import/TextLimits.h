#pragma once

// Counting and cutting texts in characters as the database counts them: code points, so that an
// emoji or 𠮷 (two UTF-16 units) is one.

#include <QString>
#include <QStringView>

namespace casefolio::import {

inline qsizetype codePointCount(QStringView text) {
    qsizetype lowSurrogates = 0;
    for (const QChar c : text)
        lowSurrogates += c.isLowSurrogate() ? 1 : 0;
    return text.size() - lowSurrogates;
}

// The first limit characters of text (a surrogate pair is never split).
inline QString firstCodePoints(const QString& text, qsizetype limit) {
    qsizetype units = 0;
    for (qsizetype count = 0; units < text.size() && count < limit; ++count)
        units += (text.at(units).isHighSurrogate() && units + 1 < text.size() &&
                  text.at(units + 1).isLowSurrogate())
                     ? 2
                     : 1;
    return text.left(units);
}

// A text read in pieces, kept up to kKeptCellUnits UTF-16 units; beyond that only its length
// is counted.
struct CappedText {
    QString text;
    qsizetype fullLength = -1; // set once the text was cut: its whole length in characters

    void append(QStringView piece, qsizetype keep) {
        if (fullLength < 0) {
            const qsizetype room = keep - text.size();
            if (piece.size() <= room) {
                text.append(piece);
                return;
            }
            qsizetype take = std::max<qsizetype>(room, 0);
            if (take > 0 && piece.at(take - 1).isHighSurrogate())
                --take;
            text.append(piece.left(take));
            fullLength = codePointCount(text);
            piece = piece.mid(take);
        }
        fullLength += codePointCount(piece);
    }
    void clear() {
        text.clear();
        fullLength = -1;
    }
};

} // namespace casefolio::import
