#pragma once

// Encodings of delimited text files: which one a file is in, and decoding it a chunk at a time
// through ICU's converters, which know where a byte sequence is no character.

#include <QByteArray>
#include <QString>
#include <memory>
#include <string>
#include <vector>

struct UConverter;

namespace casefolio::import {

enum class TextEncoding {
    Utf8,
    Utf16LE,
    Utf16BE,
    // Shift_JIS as Windows writes it (code page 932: Excel on a Japanese desktop saves CSV in
    // it), read with ICU's windows-31j, which also knows the NEC and IBM extensions (①, Ⅰ, ㈱).
    ShiftJis,
};

// The encoding's name as the window shows it: "UTF-8", "UTF-16LE", "UTF-16BE", "Shift_JIS".
QString encodingName(TextEncoding encoding);

struct EncodingGuess {
    TextEncoding encoding = TextEncoding::Utf8;
    int bomLength = 0; // bytes of a byte order mark at the start, skipped when reading
};

// The byte order mark at the start of head for encoding, in bytes (0 when none).
int byteOrderMarkLength(const QByteArray& head, TextEncoding encoding);

// Guesses the encoding from the file's first bytes (complete: head is the whole file). A byte
// order mark decides; without one, a pattern of zero bytes says UTF-16, well-formed UTF-8 (or
// plain ASCII) says UTF-8, anything else Shift_JIS.
EncodingGuess guessEncoding(const QByteArray& head, bool complete);

// True when the bytes hold no zero byte outside UTF-16 and few other control bytes: text, not
// some binary file.
bool looksLikeText(const QByteArray& head, TextEncoding encoding);

// Decodes a byte stream in any number of chunks: a character split between two chunks is
// decoded whole. Bytes that are no character become U+FFFD, and their places are noted.
class StreamDecoder {
  public:
    explicit StreamDecoder(TextEncoding encoding);
    ~StreamDecoder();
    StreamDecoder(const StreamDecoder&) = delete;
    StreamDecoder& operator=(const StreamDecoder&) = delete;

    // Appends the characters of bytes to out and the positions in out of the U+FFFD put for
    // undecodable bytes to errors. last: no bytes follow (an incomplete character at the end
    // is then undecodable).
    void decode(const char* bytes, qsizetype size, bool last, std::u16string& out,
                std::vector<size_t>& errors);

  private:
    UConverter* m_converter = nullptr;
};

} // namespace casefolio::import
