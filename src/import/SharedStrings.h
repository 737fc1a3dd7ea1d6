#pragma once

// A workbook's shared strings: every text of the workbook in one table that the sheet's cells
// refer to by number, in any order, so the whole table is held while a sheet is read.
//
// Long texts (memos: most of the room) are held packed, in blocks of UTF-16 each compressed
// with zlib: about the room the file gave them, where plain UTF-16 took two to three times that.
// A few blocks are unpacked at a time for the cells being read; a sheet meets its long texts
// mostly in the order the table holds them (a spreadsheet numbers texts as it meets them, and
// long texts seldom repeat), so each block is mostly unpacked once. Short texts (titles, names,
// dates, marks) are met again and again from all over the table and are held plainly, in large
// chunks that never move.

#include "ImportTypes.h"
#include "TextLimits.h"

#include <QStringView>
#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace casefolio::import {

class SharedStrings {
  public:
    // Adds the next string (at most kKeptCellUnits units; its full length when it was cut).
    // Throws casefolio::Error past kMaxStrings: far more than a register's texts, and the
    // table's index alone would take 8 bytes each.
    void add(const CappedText& text);
    static constexpr size_t kMaxStrings = size_t{16} << 20;
    size_t size() const { return m_places.size(); }
    // String i, valid until the next call.
    QStringView text(size_t i) const;
    // String i's length in characters when it was cut on reading, else -1.
    qsizetype fullLength(size_t i) const;
    // The bytes held, packed and unpacked (for the benchmark and tests).
    size_t bytesHeld() const;

  private:
    // Texts up to this many units are held plainly, as long as all plain texts together take no
    // more than kPlainBudget units (128 MB): a table of millions of short texts is packed too.
    static constexpr size_t kPlainUnits = 64;
    static constexpr size_t kPlainBudget = size_t{64} << 20;
    static constexpr size_t kChunkUnits = size_t{1} << 20;
    // 32 KiB of UTF-16: at least one whole kept string.
    static constexpr size_t kBlockUnits = 16384;
    static_assert(kBlockUnits <= 0x4000 && kKeptCellUnits < kBlockUnits);
    static constexpr size_t kCachedBlocks = 8;
    static constexpr quint64 kPacked = quint64{1} << 63;
    void closeBlock();

    std::vector<std::unique_ptr<char16_t[]>> m_chunks; // plain
    size_t m_chunkUsed = 0;
    std::vector<std::vector<unsigned char>> m_blocks; // packed
    std::u16string m_open;                            // the packed block being filled
    // Each string's place: plain, chunk << 34 | offset << 14 | length; packed, kPacked |
    // block << 28 | offset << 14 | length.
    std::vector<quint64> m_places;
    std::unordered_map<size_t, qsizetype> m_fullLengths;
    struct Unpacked {
        size_t block = SIZE_MAX;
        std::u16string text;
        quint64 lastUse = 0;
    };
    mutable std::array<Unpacked, kCachedBlocks> m_unpacked;
    mutable quint64 m_uses = 0;
};

} // namespace casefolio::import
