#pragma once

#include "ImportTypes.h"

#include <QtGlobal>
#include <functional>

namespace casefolio::import {

// Called now and then during long steps inside a reader (a workbook's shared strings are read
// before its first row); it may throw (casefolio::Cancelled) to stop them.
using Poll = std::function<void()>;

// The rows of one file, read one at a time from its start. Each row is read into the caller's
// SourceRow, so a whole file never needs a second copy in memory.
class RowSource {
  public:
    virtual ~RowSource() = default;
    // Reads the next row (empty rows included) into row; false after the last. Throws
    // casefolio::Error when the file cannot be read on.
    virtual bool next(SourceRow& row) = 0;
    // How far the reading got, for a progress bar: bytes of the file (for a workbook, of the
    // sheet's unpacked data) read so far, and in all.
    virtual qint64 bytesRead() const = 0;
    virtual qint64 bytesTotal() const = 0;
};

} // namespace casefolio::import
