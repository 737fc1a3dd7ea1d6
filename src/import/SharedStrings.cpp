/*
 * Keeps a growing table of strings in two stores and hands them back by number. Adding a string
 * puts it in a plain chunk or in the open block and records its place as one packed number. Once
 * the open block is full, it is compressed and a new one begins. Reading decodes the place and
 * looks in the chunk, the open block or a small cache of unpacked blocks.
 */
#include "SharedStrings.h"

#include "platform/core/Error.h"

#include <zlib.h>

namespace casefolio::import {

static_assert(kKeptCellUnits < 0x4000, "a kept string's length fits in 14 bits");

// The block gets index m_blocks.size(), the number its strings' places already carry, so closing
// it changes no place.
void SharedStrings::closeBlock() {
    if (m_open.empty())
        return;
    const auto bytes = static_cast<uLong>(m_open.size() * sizeof(char16_t));
    std::vector<unsigned char> packed(compressBound(bytes));
    uLongf packedSize = packed.size();
    // The fastest level: it packs Japanese UTF-16 to about half, at several hundred MB/s.
    if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(m_open.data()), bytes, 1) !=
        Z_OK)
        throw Error(QStringLiteral("ブックの文字列を保持できません（メモリーが足りません）"));
    // Copies just the packed bytes, so the spare room compressBound asks for is not held.
    m_blocks.emplace_back(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize));
    m_open.clear();
}

void SharedStrings::add(const CappedText& text) {
    const auto length = static_cast<size_t>(text.text.size());
    const auto* units = reinterpret_cast<const char16_t*>(text.text.utf16());
    if (m_places.size() >= kMaxStrings)
        throw Error(QStringLiteral("ブックの文字列が多すぎます（%1 個まで読めます）").arg(kMaxStrings));
    // A short text that does not fit the current chunk starts a new one while the budget of 64
    // chunks lasts. After that it goes to the packed store.
    const bool fitsChunk = !m_chunks.empty() && m_chunkUsed + length <= kChunkUnits;
    const bool mayAddChunk = (m_chunks.size() + 1) * kChunkUnits <= kPlainBudget;
    if (length <= kPlainUnits && (fitsChunk || mayAddChunk)) {
        if (!fitsChunk) {
            m_chunks.emplace_back(new char16_t[kChunkUnits]); // untouched until written
            m_chunkUsed = 0;
        }
        std::copy_n(units, length, m_chunks.back().get() + m_chunkUsed);
        m_places.push_back((quint64{m_chunks.size() - 1} << 34) | (quint64{m_chunkUsed} << 14) | length);
        m_chunkUsed += length;
    } else {
        // Each offset stays below kBlockUnits, within its 14 bits.
        if (m_open.size() + length >= kBlockUnits)
            closeBlock();
        // With 10,000 units open, a text of 8,000 would reach 18,000, past 16,384, so the block
        // was closed above and the text starts the next one at offset 0.
        const size_t offset = m_open.size();
        m_open.append(units, length);
        m_places.push_back(kPacked | (quint64{m_blocks.size()} << 28) | (quint64{offset} << 14) | length);
    }
    if (text.fullLength >= 0)
        m_fullLengths.emplace(m_places.size() - 1, text.fullLength);
}

// Precondition: i is below size(); it is not checked here.
QStringView SharedStrings::text(size_t i) const {
    const quint64 place = m_places[i];
    const auto length = static_cast<qsizetype>(place & 0x3FFF);
    if (!(place & kPacked))
        return {m_chunks[place >> 34].get() + ((place >> 14) & 0xFFFFF), length};
    const size_t block = (place & ~kPacked) >> 28;
    const auto offset = static_cast<qsizetype>((place >> 14) & 0x3FFF);
    if (block == m_blocks.size())
        return QStringView(m_open).mid(offset, length);
    // Picks the least recently used slot. Unused slots have lastUse 0 and so are filled first.
    Unpacked* slot = &m_unpacked[0];
    for (Unpacked& u : m_unpacked) {
        if (u.block == block) {
            u.lastUse = ++m_uses;
            return QStringView(u.text).mid(offset, length);
        }
        if (u.lastUse < slot->lastUse)
            slot = &u;
    }
    slot->text.resize(kBlockUnits);
    uLongf bytes = kBlockUnits * sizeof(char16_t);
    const std::vector<unsigned char>& packed = m_blocks[block];
    if (uncompress(reinterpret_cast<Bytef*>(slot->text.data()), &bytes, packed.data(), packed.size()) != Z_OK)
        throw Error(QStringLiteral("ブックの文字列を読み戻せません"));
    // The last resize trims the text to what was unpacked, as a block may be closed before it is
    // full.
    slot->text.resize(bytes / sizeof(char16_t));
    slot->block = block;
    slot->lastUse = ++m_uses;
    return QStringView(slot->text).mid(offset, length);
}

qsizetype SharedStrings::fullLength(size_t i) const {
    const auto found = m_fullLengths.find(i);
    return found == m_fullLengths.end() ? -1 : found->second;
}

// Counts capacities, not sizes, since spare room is held too; the map of full lengths is left out.
size_t SharedStrings::bytesHeld() const {
    size_t bytes = m_open.capacity() * sizeof(char16_t) + m_places.capacity() * sizeof(quint64) +
                   m_chunks.size() * kChunkUnits * sizeof(char16_t);
    for (const std::vector<unsigned char>& block : m_blocks)
        bytes += block.capacity();
    for (const Unpacked& u : m_unpacked)
        bytes += u.text.capacity() * sizeof(char16_t);
    return bytes;
}

} // namespace casefolio::import
