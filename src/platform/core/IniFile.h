#pragma once

#include <QString>

namespace casefolio::platform {

// A Windows-style profile file ("[SECTION]" and "key=value" lines), read as the system's
// profile-string reader does: section and key names match without regard to case, the first
// matching section and key win, values are trimmed of surrounding blanks and of one pair of
// enclosing quotes, and a value is read up to 2,047 characters. A missing file, section or key
// gives the default. Unreadable bytes never throw: the file is decoded as UTF-8 (a leading
// byte-order mark is skipped) and anything undecodable becomes replacement characters.
class IniFile {
  public:
    static constexpr qsizetype MaxValueLength = 2047;

    explicit IniFile(QString path);
    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;

    // Parses text as the file's contents (used by ReadString and by the fuzz target).
    static QString readFromText(const QByteArray& contents, const QString& section, const QString& key,
                                const QString& defaultValue);

  private:
    QString m_path;
};

} // namespace casefolio::platform
