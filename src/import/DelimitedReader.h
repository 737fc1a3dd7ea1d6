#pragma once

// Comma or tab separated text (CSV as a spreadsheet program saves it): fields in double quotes
// may hold separators, line breaks and doubled quotes (RFC 4180).

#include "RowSource.h"
#include "TextDecoding.h"

#include <QIODevice>
#include <memory>
#include <string>
#include <vector>

namespace casefolio::import {

// Guesses the separator from the first records of text: a tab when tabs outside quotes
// outnumber commas, else a comma.
char16_t guessSeparator(std::u16string_view text);

class DelimitedReader : public RowSource {
  public:
    // Reads from device (open, at its start) in encoding; skip: bytes of a byte order mark.
    // chunkBytes: how much is read at a time (tests make it small, so that every character and
    // line end falls on a chunk's edge somewhere).
    DelimitedReader(std::unique_ptr<QIODevice> device, TextEncoding encoding, char16_t separator, int skip,
                    qint64 chunkBytes = 64 * 1024);

    bool next(SourceRow& row) override;
    qint64 bytesRead() const override { return m_bytesRead; }
    qint64 bytesTotal() const override { return m_bytesTotal; }

  private:
    // Makes at least count characters available from m_position on; false when the text ends
    // before.
    bool ensure(size_t count);
    // Ends the field being read (an empty one is dropped) and starts a new one.
    void finishField(SourceRow& row);
    void beginField(SourceRow& row);
    void appendToField(SourceRow& row, const char16_t* from, size_t count);
    void noteUndecodable(size_t to);
    void addFault(SourceRow& row, SourceFault::Kind kind, const QString& message);

    std::unique_ptr<QIODevice> m_device;
    StreamDecoder m_decoder;
    char16_t m_separator;
    qint64 m_chunkBytes;
    qint64 m_bytesRead = 0;
    qint64 m_bytesTotal = 0;
    bool m_deviceDone = false;
    std::vector<char> m_bytes;
    std::u16string m_text; // decoded text not yet consumed, from m_position
    size_t m_position = 0;
    std::vector<size_t> m_errors; // places of undecodable bytes in m_text, rising
    size_t m_nextError = 0;
    int m_record = 0;
    int m_line = 1;
    // The field being read.
    SourceCell* m_field = nullptr;
    qsizetype m_rowUnits = 0;    // UTF-16 units kept in the row so far
    bool m_ignoreFields = false; // past the column limit
};

} // namespace casefolio::import
