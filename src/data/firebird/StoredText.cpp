#include "StoredText.h"

#include <cstdint>
#include <cstring>

namespace casefolio::data {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// How many bytes of a word have their high bit set in `mask` (a mask of high bits only).
qsizetype bytesMarked(std::uint64_t mask) {
    return static_cast<qsizetype>(((mask >> 7) * 0x0101010101010101ull) >> 56);
}

// The UTF-16 length of valid UTF-8: one unit for each byte that starts a character, one more
// for each character beyond the BMP (its lead byte is 0xF0 or above). Eight bytes at a time.
qsizetype utf16Length(const unsigned char* bytes, qsizetype size) {
    qsizetype continuations = 0;
    qsizetype fourByteLeads = 0;
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w = 0;
        std::memcpy(&w, bytes + i, sizeof w);
        if ((w & kHighBits) == 0)
            continue;
        // Bit 7 of each byte, with bits 6, 5 and 4 of the same byte shifted up beside it.
        continuations += bytesMarked(w & ~(w << 1) & kHighBits);
        fourByteLeads += bytesMarked(w & (w << 1) & (w << 2) & (w << 3) & kHighBits);
    }
    for (; i < size; ++i) {
        continuations += isContinuation(bytes[i]) ? 1 : 0;
        fourByteLeads += bytes[i] >= 0xF0 ? 1 : 0;
    }
    return size - continuations + fourByteLeads;
}

// Decodes well-formed UTF-8 into exactly `units` UTF-16 units at `out` (utf16Length's count);
// false for a malformed or overlong sequence, a surrogate or a code point beyond U+10FFFF.
// It never writes beyond the count, whatever the bytes: each unit written takes a byte the count
// counted once (a lead below 0xF0), and each pair one it counted twice (0xF0 and above).
bool decodeWellFormed(const unsigned char* in, qsizetype size, char16_t* out, qsizetype units) {
    const unsigned char* const end = in + size;
    char16_t* const outEnd = out + units;
    while (in < end) {
        const unsigned lead = *in;
        if (lead < 0x80) {
            *out++ = static_cast<char16_t>(lead);
            ++in;
            // A run of ASCII goes eight bytes at a time.
            while (end - in >= 8) {
                std::uint64_t w = 0;
                std::memcpy(&w, in, sizeof w);
                if ((w & kHighBits) != 0)
                    break;
                for (int i = 0; i < 8; ++i)
                    out[i] = in[i];
                in += 8;
                out += 8;
            }
        } else if (lead >= 0xE0 && lead < 0xF0) { // most Japanese characters
            if (end - in < 3 || !isContinuation(in[1]) || !isContinuation(in[2]))
                return false;
            const char32_t c = ((lead & 0x0Fu) << 12) | ((in[1] & 0x3Fu) << 6) | (in[2] & 0x3Fu);
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
                return false;
            *out++ = static_cast<char16_t>(c);
            in += 3;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            if (end - in < 2 || !isContinuation(in[1]))
                return false;
            *out++ = static_cast<char16_t>(((lead & 0x1Fu) << 6) | (in[1] & 0x3Fu));
            in += 2;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            if (end - in < 4 || !isContinuation(in[1]) || !isContinuation(in[2]) || !isContinuation(in[3]))
                return false;
            const char32_t c =
                ((lead & 0x07u) << 18) | ((in[1] & 0x3Fu) << 12) | ((in[2] & 0x3Fu) << 6) | (in[3] & 0x3Fu);
            if (c < 0x10000 || c > 0x10FFFF)
                return false;
            *out++ = static_cast<char16_t>(0xD800u + ((c - 0x10000u) >> 10));
            *out++ = static_cast<char16_t>(0xDC00u + ((c - 0x10000u) & 0x3FFu));
            in += 4;
        } else {
            return false; // a continuation byte, or a lead no well-formed text has
        }
    }
    return out == outEnd;
}

} // namespace

std::optional<QString> decodeWellFormedUtf8(const char* bytes, qsizetype size) {
    // The string is sized by a count of the lead bytes, and the text decoded into it.
    const auto* in = reinterpret_cast<const unsigned char*>(bytes);
    QString text(utf16Length(in, size), Qt::Uninitialized);
    if (!decodeWellFormed(in, size, reinterpret_cast<char16_t*>(text.data()), text.size()))
        return std::nullopt;
    return text;
}

QString StoredTextDecoder::decode(const char* bytes, qsizetype size) {
    // Qt's decoder with the flags that keep a leading U+FEFF took nearly three times as long as
    // QString::fromUtf8 (which drops it), a quarter of the store's time for a long list. So
    // well-formed text, all that the engine sends for a UTF-8 column, is decoded here; anything
    // else goes through Qt's decoder, which replaces what cannot be decoded.
    if (std::optional<QString> text = decodeWellFormedUtf8(bytes, size))
        return std::move(*text);
    return decodeWithReplacements(bytes, size);
}

QString StoredTextDecoder::decodeWithReplacements(const char* bytes, qsizetype size) {
    // The decoder needs room for one UTF-16 unit per byte, three times what a Japanese text
    // takes: it decodes into a buffer kept for all texts, and the text is copied out.
    const qsizetype room = m_decoder.requiredSpace(size);
    if (m_buffer.size() < static_cast<size_t>(room))
        m_buffer.resize(static_cast<size_t>(room));
    const QChar* end = m_decoder.appendToBuffer(m_buffer.data(), QByteArrayView(bytes, size));
    return QString(m_buffer.data(), end - m_buffer.data());
}

} // namespace casefolio::data
