/*
 * Reads separated text one record at a time without holding the whole file: next() runs a small
 * state machine over a buffer that ensure() refills from the device through the decoder. Position,
 * line number and the places of undecodable bytes carry over from call to call, so records can
 * only be read forwards. Text goes into the current cell up to limits per cell and per row; beyond
 * them it is counted but not kept. Irregular input is recorded as faults on the row, while a
 * failed read throws.
 */
#include "DelimitedReader.h"

#include "platform/core/Error.h"

#include <QChar>
#include <algorithm>

namespace casefolio::import {

namespace {

// Counts a surrogate pair as one by passing over its low half, so a pair split between two calls
// still adds up to one.
qsizetype codePoints(const char16_t* text, size_t count) {
    qsizetype n = 0;
    for (size_t i = 0; i < count; ++i)
        n += QChar::isLowSurrogate(text[i]) ? 0 : 1;
    return static_cast<qsizetype>(n);
}

} // namespace

// Counts both candidates outside quotes over at most 20 line feeds, since a quoted text may be
// full of commas. Two tabs against one comma give the tab; a tie, or neither, gives the comma.
char16_t guessSeparator(std::u16string_view text) {
    qsizetype commas = 0, tabs = 0;
    int records = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size() && records < 20; ++i) {
        const char16_t c = text[i];
        if (c == u'"')
            quoted = !quoted; // a doubled quote flips twice
        else if (quoted)
            continue;
        else if (c == u',')
            ++commas;
        else if (c == u'\t')
            ++tabs;
        else if (c == u'\n')
            ++records;
    }
    return tabs > commas ? u'\t' : u',';
}

DelimitedReader::DelimitedReader(std::unique_ptr<QIODevice> device, TextEncoding encoding, char16_t separator,
                                 int skip, qint64 chunkBytes)
    : m_device(std::move(device)), m_decoder(encoding), m_separator(separator),
      m_chunkBytes(std::max<qint64>(chunkBytes, 1)) {
    // The total includes the skipped bytes, and they are counted as read as well, so both figures
    // measure the same file.
    m_bytesTotal = m_device->size();
    m_bytes.resize(static_cast<size_t>(m_chunkBytes));
    if (skip > 0)
        m_bytesRead = m_device->skip(skip);
}

// Makes at least "count" unread characters available from m_position, or returns false when the
// text ends sooner. A call may erase and refill m_text and set m_position to 0, so pointers and
// indexes taken before it must not be used after it.
bool DelimitedReader::ensure(size_t count) {
    if (m_text.size() - m_position >= count)
        return true;
    // Drop what was consumed; the places of undecodable bytes move with the text.
    m_text.erase(0, m_position);
    // Places already noted go; the rest shift with the text: with 100 characters consumed, place
    // 120 becomes 20. None may lie before m_position, as the unsigned subtraction would wrap;
    // noteUndecodable() sees to that before text is passed.
    m_errors.erase(m_errors.begin(), m_errors.begin() + static_cast<std::ptrdiff_t>(m_nextError));
    for (size_t& e : m_errors)
        e -= m_position;
    m_nextError = 0;
    m_position = 0;
    // One read may yield fewer characters than asked for, so reading goes on until there are
    // enough or the device is done.
    while (m_text.size() < count && !m_deviceDone) {
        const qint64 n = m_device->read(m_bytes.data(), m_chunkBytes);
        if (n < 0)
            throw Error(QStringLiteral("ファイルを読めません（%1）").arg(m_device->errorString()));
        m_bytesRead += n;
        if (n == 0)
            m_deviceDone = true;
        m_decoder.decode(m_bytes.data(), n, m_deviceDone, m_text, m_errors);
    }
    return m_text.size() >= count;
}

// Each kind is recorded once per row, with the message of its first occurrence.
void DelimitedReader::addFault(SourceRow& row, SourceFault::Kind kind, const QString& message) {
    for (const SourceFault& f : row.faults)
        if (f.kind == kind)
            return;
    row.faults.append({kind, message});
}

// The open field is the last cell, so removing it is a pop. A cell with no text still stays if it
// was cut short or had undecodable bytes, or that fact would be lost.
void DelimitedReader::finishField(SourceRow& row) {
    // An empty field is not kept: absent cells are empty.
    if (m_field && m_field->text.isEmpty() && m_field->fullLength < 0 && !m_field->undecodable)
        row.cells.pop_back();
    else if (m_field)
        m_field->kind = SourceCell::Kind::Text;
    m_field = nullptr;
}

// Closes the previous field first, because adding a cell may move the others and leave m_field
// dangling. Columns count from 0, and "a,,c" leaves cells 0 and 2 with a fieldCount of 3. Past
// kMaxColumns fields are still counted, but m_field stays null and their text is dropped.
void DelimitedReader::beginField(SourceRow& row) {
    finishField(row);
    if (row.fieldCount >= kMaxColumns) {
        m_ignoreFields = true;
        addFault(row, SourceFault::Kind::TooManyColumns,
                 QStringLiteral("列が多すぎます（%1 列までしか読みません）").arg(kMaxColumns));
    } else {
        SourceCell& cell = row.cells.emplace_back();
        cell.column = row.fieldCount;
        m_field = &cell;
    }
    ++row.fieldCount;
}

void DelimitedReader::noteUndecodable(size_t to) {
    // Every undecodable place before "to" lies in the field being read: U+FFFD is neither a
    // separator nor a quote nor a line end.
    while (m_nextError < m_errors.size() && m_errors[m_nextError] < to) {
        if (m_field)
            m_field->undecodable = true;
        ++m_nextError;
    }
}

void DelimitedReader::appendToField(SourceRow& row, const char16_t* from, size_t count) {
    if (!m_field || count == 0)
        return;
    SourceCell& field = *m_field;
    // A negative fullLength means that nothing has been cut so far. With room for 5 and 8 plain
    // characters arriving, 5 are kept, fullLength starts at 5 and the other 3 bring it to 8; later
    // pieces only add to it.
    if (field.fullLength < 0) {
        const qsizetype room =
            std::min(kKeptCellUnits - field.text.size(), std::max<qsizetype>(0, kMaxRowUnits - m_rowUnits));
        if (static_cast<qsizetype>(count) <= room) {
            field.text.append(QStringView(from, static_cast<qsizetype>(count)));
            m_rowUnits += static_cast<qsizetype>(count);
            return;
        }
        // Kept up to here (a surrogate pair stays whole); the rest is only counted.
        size_t take = static_cast<size_t>(room);
        if (take > 0 && QChar::isHighSurrogate(from[take - 1]))
            --take;
        field.text.append(QStringView(from, static_cast<qsizetype>(take)));
        m_rowUnits += static_cast<qsizetype>(take);
        // Room is measured in UTF-16 units but the full length in code points, so the kept part is
        // counted anew here.
        field.fullLength = codePoints(reinterpret_cast<const char16_t*>(field.text.utf16()),
                                      static_cast<size_t>(field.text.size()));
        if (m_rowUnits >= kMaxRowUnits)
            addFault(
                row, SourceFault::Kind::RowTooLarge,
                QStringLiteral("行が大きすぎます（1 行の文字が %1 文字を超えています）").arg(kMaxRowUnits));
        from += take;
        count -= take;
    }
    field.fullLength += codePoints(from, count);
}

// Refills the caller's row, so its former contents are lost even when the result is false.
// row.line is the line where the record starts; line breaks in quoted fields move m_line further
// on.
bool DelimitedReader::next(SourceRow& row) {
    row.cells.clear();
    row.faults.clear();
    row.fieldCount = 0;
    m_field = nullptr;
    m_rowUnits = 0;
    m_ignoreFields = false;
    if (!ensure(1))
        return false;
    row.row = ++m_record;
    row.line = m_line;
    // A field is open from the start, so a blank line is a record with one field and no cells.
    beginField(row);

    enum class State { FieldStart, Unquoted, Quoted, AfterQuote };
    State state = State::FieldStart;
    // When CR is the last character in the buffer, ensure() reads on to look for its LF; otherwise
    // the LF would end a second, blank record.
    const auto endOfLine = [this] {
        // CR LF, CR or LF ends the record.
        if (m_text[m_position++] == u'\r' && ensure(1) && m_text[m_position] == u'\n')
            ++m_position;
        ++m_line;
    };
    for (;;) {
        if (!ensure(1)) {
            if (state == State::Quoted)
                addFault(row, SourceFault::Kind::Quoting,
                         QStringLiteral("引用符 (\") が閉じられないままファイルが終わりました"
                                        "（%1 行目からファイルの終わりまでを 1 つの欄として読みました）")
                             .arg(row.line));
            break;
        }
        // Taken afresh on each pass, since the ensure() above may have moved the buffer.
        const char16_t* text = m_text.data();
        const size_t end = m_text.size();
        switch (state) {
        case State::FieldStart:
            if (text[m_position] == u'"') {
                ++m_position;
                state = State::Quoted;
                continue;
            }
            // The character is not consumed here: it may be a separator or a line end, which
            // closes an empty field.
            state = State::Unquoted;
            [[fallthrough]];
        case State::Unquoted: {
            // A quote inside an unquoted field is an ordinary character, as spreadsheet
            // programs read it.
            size_t run = m_position;
            while (run < end && text[run] != m_separator && text[run] != u'\r' && text[run] != u'\n')
                ++run;
            noteUndecodable(run);
            appendToField(row, text + m_position, run - m_position);
            m_position = run;
            // Only the buffer is used up, not the field: the state stays, and the next pass
            // appends to the same cell.
            if (run == end)
                continue;
            if (text[run] == m_separator) {
                ++m_position;
                beginField(row);
                state = State::FieldStart;
                continue;
            }
            endOfLine();
            finishField(row);
            return true;
        }
        // Separators and LF are ordinary text here. The run stops at CR as well, because that has
        // to be rewritten.
        case State::Quoted: {
            size_t run = m_position;
            while (run < end && text[run] != u'"' && text[run] != u'\r') {
                if (text[run] == u'\n')
                    ++m_line;
                ++run;
            }
            noteUndecodable(run);
            appendToField(row, text + m_position, run - m_position);
            m_position = run;
            if (run == end)
                continue;
            if (text[run] == u'\r') {
                // A line break inside a field is kept as LF, whether written CR LF or CR.
                ++m_position;
                // This may refill the buffer, so m_text is read directly from here on and not
                // through "text".
                if (ensure(1) && m_text[m_position] == u'\n')
                    ++m_position;
                ++m_line;
                static const char16_t lineFeed = u'\n';
                appendToField(row, &lineFeed, 1);
                continue;
            }
            // Two characters are needed to tell a doubled quote from a closing one: "a""b" reads
            // as a"b. A quote that is the very last character closes the field.
            if (ensure(2) && m_text[m_position + 1] == u'"') {
                appendToField(row, m_text.data() + m_position, 1);
                m_position += 2;
                continue;
            }
            ++m_position;
            state = State::AfterQuote;
            continue;
        }
        case State::AfterQuote: {
            const char16_t c = text[m_position];
            if (c == m_separator) {
                ++m_position;
                beginField(row);
                state = State::FieldStart;
                continue;
            }
            if (c == u'\r' || c == u'\n') {
                endOfLine();
                finishField(row);
                return true;
            }
            // Text after the closing quote is kept (spreadsheet programs append it), but the
            // field may not be what was meant.
            addFault(row, SourceFault::Kind::Quoting,
                     QStringLiteral("引用符 (\") で囲んだ欄の後に文字が続いています（%1 列目）")
                         .arg(row.fieldCount));
            // The character is left for the unquoted state, which adds it to the same cell: "ab"c
            // reads as abc, and further quotes in it are ordinary.
            state = State::Unquoted;
            continue;
        }
        }
    }
    // The text ended without a line break after the last record.
    finishField(row);
    // A file that does end with a line break gives no extra record, as the next call finds no text
    // at its start.
    return true;
}

} // namespace casefolio::import
