/*
 * Looks up one value in a profile file. ReadString reads the file anew on each call and passes its
 * bytes to readFromText, which walks the lines, remembers whether it is inside the wanted section
 * and returns at the first matching key. Failing to open the file and finding no match both end in
 * the caller's default.
 */
#include "IniFile.h"

#include <QFile>
#include <QStringDecoder>

namespace casefolio::platform {

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

QString IniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    // A profile file is small; anything past a megabyte is not one we read.
    const QByteArray contents = file.read(1 << 20);
    return readFromText(contents, section, key, defaultValue);
}

QString IniFile::readFromText(const QByteArray& contents, const QString& section, const QString& key,
                              const QString& defaultValue) {
    // Stateless, because the bytes come in one piece: a sequence cut off at the end, perhaps by
    // the size limit, is an error now and not kept for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(contents);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // NUL ends a line's content, as it would for a C-string reader.
    bool inSection = false;
    const auto lines = QStringView(text).split(QLatin1Char('\n'));
    for (QStringView line : lines) {
        const qsizetype nul = line.indexOf(QChar(0));
        if (nul >= 0)
            line = line.left(nul);
        // Trimming also takes off the carriage return of a CRLF line end.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // For "[DB]" close is 3, so two characters are taken from index 1. Without a closing
            // bracket the name runs to the end of the line.
            const QStringView name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            // A repeated header opens the section again, so keys under its later copies are found
            // too.
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QStringView value = line.mid(eq + 1).trimmed();
        // A single quote character is both front and back; the size check keeps it as the value.
        // Blanks inside the quotes survive, since trimming came before.
        if (value.size() >= 2 && ((value.front() == QLatin1Char('"') && value.back() == QLatin1Char('"')) ||
                                  (value.front() == QLatin1Char('\'') && value.back() == QLatin1Char('\''))))
            value = value.mid(1, value.size() - 2);
        return value.left(MaxValueLength).toString();
    }
    return defaultValue;
}

} // namespace casefolio::platform
