/*
 * Guesses the encoding of a text file from its first bytes and turns its byte stream into UTF-16.
 * The guess tries byte order marks, then the places of zero bytes, then how well the bytes fit
 * UTF-8, and falls back to Shift_JIS. The decoder wraps one ICU converter, which carries a
 * character split between chunks over to the next call. A callback ICU runs on undecodable bytes
 * writes the replacement character and notes its position in the output.
 */
#include "TextDecoding.h"

#include "platform/core/Error.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

namespace casefolio::import {

namespace {

const char* icuName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return "UTF-8";
    case TextEncoding::Utf16LE:
        return "UTF-16LE";
    case TextEncoding::Utf16BE:
        return "UTF-16BE";
    case TextEncoding::ShiftJis:
        return "windows-31j";
    }
    return "UTF-8";
}

// Where the converter's callback notes the places of undecodable bytes: set before each call.
struct CallbackPlace {
    const UChar* targetStart = nullptr;
    size_t outBase = 0;
    std::vector<size_t>* errors = nullptr;
};

// ICU calls this in the middle of a conversion, when the units of the current round are still in
// the buffer and not yet in out. The position is therefore the length of out before the round plus
// the distance into the buffer. Clearing status tells ICU that the bytes are dealt with; otherwise
// the conversion would stop there.
void noteAndReplace(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                    UConverterCallbackReason reason, UErrorCode* status) {
    if (reason > UCNV_IRREGULAR) // reset, close, clone: nothing to replace
        return;
    const auto* place = static_cast<const CallbackPlace*>(context);
    place->errors->push_back(place->outBase + static_cast<size_t>(args->target - place->targetStart));
    *status = U_ZERO_ERROR;
    static const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

// Length of the well-formed UTF-8 sequence at p (up to end), 0 when it is not one; -1 when it is
// cut off by end but well-formed so far.
int utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = *p;
    int length;
    // Narrowed below for four lead bytes; later bytes always have the full range. E0 80 is refused
    // at its second byte, while E3 81 at the end of the data gives -1.
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        else if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (int i = 1; i < length; ++i) {
        if (p + i >= end)
            return -1;
        const unsigned char c = p[i];
        if (i == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF))
            return 0;
    }
    return length;
}

} // namespace

QString encodingName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return QStringLiteral("UTF-8");
    case TextEncoding::Utf16LE:
        return QStringLiteral("UTF-16LE");
    case TextEncoding::Utf16BE:
        return QStringLiteral("UTF-16BE");
    case TextEncoding::ShiftJis:
        return QStringLiteral("Shift_JIS");
    }
    return {};
}

int byteOrderMarkLength(const QByteArray& head, TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::Utf8:
        return head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    case TextEncoding::Utf16LE:
        return head.startsWith("\xFF\xFE") ? 2 : 0;
    case TextEncoding::Utf16BE:
        return head.startsWith("\xFE\xFF") ? 2 : 0;
    case TextEncoding::ShiftJis:
        return 0;
    }
    return 0;
}

// The order matters: zero bytes are valid UTF-8, so the UTF-16 test has to come before the UTF-8
// one. An empty head ends as UTF-8.
EncodingGuess guessEncoding(const QByteArray& head, bool complete) {
    for (const TextEncoding e : {TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE})
        if (const int bom = byteOrderMarkLength(head, e))
            return {e, bom};

    // UTF-16 without a mark: the ASCII characters' zero bytes (separators, digits, line ends)
    // stand at every second place.
    const qsizetype sample = std::min<qsizetype>(head.size(), 4096) & ~qsizetype{1};
    qsizetype evenZeros = 0, oddZeros = 0;
    for (qsizetype i = 0; i < sample; ++i)
        if (head[i] == '\0')
            ++(i % 2 == 0 ? evenZeros : oddZeros);
    // Without this an empty sample would pass the next test, as 0 >= 0, and be called UTF-16LE.
    if (sample >= 4) {
        // A full sample has 2,048 pairs. UTF-16LE then needs at least 410 zeros at odd places, and
        // with 410 of them at most 51 at even places.
        const qsizetype pairs = sample / 2;
        if (oddZeros * 5 >= pairs && evenZeros * 8 <= oddZeros)
            return {TextEncoding::Utf16LE, 0};
        if (evenZeros * 5 >= pairs && oddZeros * 8 <= evenZeros)
            return {TextEncoding::Utf16BE, 0};
    }

    // UTF-8 when its multi-byte characters are well-formed, all but a stray few (a UTF-8 file
    // with a damaged byte stays UTF-8, and its rows with the damage are listed): Shift_JIS
    // text is hardly ever well-formed UTF-8.
    const auto* p = reinterpret_cast<const unsigned char*>(head.constData());
    const auto* end = p + head.size();
    qsizetype wellFormed = 0, malformed = 0;
    while (p < end) {
        const int length = utf8SequenceLength(p, end);
        if (length < 0 && !complete)
            break; // cut off by the end of the sample, well-formed so far
        // Steps on by a single byte, so that the next well-formed character is found again. A
        // sequence cut off at the end of a complete file counts as malformed too.
        if (length <= 0) {
            ++malformed;
            ++p;
            continue;
        }
        // ASCII is left out of the count, since it looks the same in Shift_JIS and says nothing
        // for UTF-8.
        wellFormed += length > 1 ? 1 : 0;
        p += length;
    }
    // Two malformed bytes are forgiven when there are at least eight well-formed multi-byte
    // characters.
    if (malformed == 0 || malformed * 4 <= wellFormed)
        return {TextEncoding::Utf8, 0};
    return {TextEncoding::ShiftJis, 0};
}

// UTF-16 is accepted without a look at the bytes, because its ASCII characters contain zero bytes.
bool looksLikeText(const QByteArray& head, TextEncoding encoding) {
    if (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE)
        return true;
    qsizetype controls = 0;
    for (const char c : head) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0)
            return false;
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f' && u != 0x1A)
            ++controls;
    }
    // Up to one byte in twenty may be another control: 5 in 100 pass, 6 do not. An empty head
    // passes.
    return controls * 20 <= head.size();
}

// ---------------------------------------------------------------------------------------------

StreamDecoder::StreamDecoder(TextEncoding encoding) {
    UErrorCode status = U_ZERO_ERROR;
    m_converter = ucnv_open(icuName(encoding), &status);
    if (U_FAILURE(status) || !m_converter)
        throw Error(QStringLiteral("文字コード %1 の変換器を用意できません（%2）")
                        .arg(encodingName(encoding), QString::fromLatin1(u_errorName(status))));
}

StreamDecoder::~StreamDecoder() {
    ucnv_close(m_converter);
}

// Both out and errors are appended to, so positions count from the start of out, including what it
// held before the call.
void StreamDecoder::decode(const char* bytes, qsizetype size, bool last, std::u16string& out,
                           std::vector<size_t>& errors) {
    CallbackPlace place;
    place.errors = &errors;
    UErrorCode status = U_ZERO_ERROR;
    // Set anew in each call because place is a local variable of this one.
    ucnv_setToUCallBack(m_converter, noteAndReplace, &place, nullptr, nullptr, &status);
    const char* source = bytes;
    const char* sourceEnd = bytes + size;
    UChar buffer[8192];
    for (;;) {
        UChar* target = buffer;
        place.targetStart = buffer;
        // Taken anew in each round, since out has grown. If out held 100 units and the first round
        // filled the buffer, the second starts at 8,292, and a bad byte after five more units is
        // noted at 8,297.
        place.outBase = out.size();
        // ICU functions return at once when status holds a failure, so the overflow of the round
        // before has to be cleared.
        status = U_ZERO_ERROR;
        ucnv_toUnicode(m_converter, &target, buffer + std::size(buffer), &source, sourceEnd, nullptr, last,
                       &status);
        out.append(buffer, target);
        // The buffer was full. ICU has moved source forward and keeps any units that did not fit,
        // so the next round goes on from there.
        if (status == U_BUFFER_OVERFLOW_ERROR)
            continue;
        if (U_FAILURE(status))
            throw Error(QStringLiteral("ファイルの文字を変換できません（%1）")
                            .arg(QString::fromLatin1(u_errorName(status))));
        break;
    }
    // Puts ICU's own callback back, so that the converter does not keep a pointer to place after
    // it is gone.
    ucnv_setToUCallBack(m_converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
}

} // namespace casefolio::import
