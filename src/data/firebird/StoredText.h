#pragma once

#include <QString>
#include <QStringDecoder>
#include <optional>
#include <vector>

namespace casefolio::data {

// Well-formed UTF-8 decoded straight into a string of its exact size, as Qt's decoder decodes
// it; nothing for anything else (malformed or overlong sequences, surrogates, code points beyond
// U+10FFFF), which Qt's decoder replaces.
std::optional<QString> decodeWellFormedUtf8(const char* bytes, qsizetype size);

// A stored text (UTF-8 from the engine) as a string of its exact size: the list keeps every
// article's texts while it shows them, so no string may hold spare room. A leading U+FEFF is
// part of the text, not a byte-order mark to drop.
class StoredTextDecoder {
  public:
    QString decode(const char* bytes, qsizetype size);

  private:
    QString decodeWithReplacements(const char* bytes, qsizetype size);

    QStringDecoder m_decoder{QStringDecoder::Utf8,
                             QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom};
    std::vector<QChar> m_buffer;
};

} // namespace casefolio::data
