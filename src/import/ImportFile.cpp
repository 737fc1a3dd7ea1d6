/*
 * Opens an import file, tells from its first bytes whether it is a workbook or delimited text, and
 * turns its rows into checked articles. ImportFile keeps a shared Impl that look() fills once;
 * resolve() completes the caller's settings from it, and openRows() gives a RowSource that reads
 * from the first row. findHeader() maps header texts to columns, and a RowConverter makes a row
 * into an article plus its problems. readPreview() runs this chain over the first rows and
 * ArticleReader over the whole file, one row per call. The header's field count must reach the
 * converter before data rows do, or the first row converted sets it instead.
 */
#include "ImportFile.h"

#include "DateText.h"
#include "DelimitedReader.h"
#include "TextLimits.h"
#include "ZipArchive.h"
#include "platform/core/Error.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace casefolio::import {

namespace {

// The bytes looked at to tell the encoding: enough for a good share of non-ASCII text.
constexpr qint64 kHeadBytes = qint64{1} << 20;
// Rows looked at for the header row.
constexpr int kHeaderSearchRows = 20;

// Shortens a cell's text for a message or a column name: line breaks become spaces, and more than
// 20 code points are cut to 20 plus an ellipsis. Counting code points keeps a surrogate pair from
// being split.
QString shown(const QString& text) {
    constexpr qsizetype kShown = 20;
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return codePointCount(line) > kShown ? firstCodePoints(line, kShown) + QStringLiteral("…") : line;
}

QString normalizedHeader(const QString& text) {
    QString folded = text.normalized(QString::NormalizationForm_KC).toLower();
    folded.removeIf([](QChar c) { return c.isSpace(); });
    return folded;
}

QString fieldSubject(Field field) {
    // "タイトルが", "URL が": a particle after a Latin word reads better with a space.
    const QString name = fieldName(field);
    return field == Field::Url ? name + QLatin1Char(' ') : name;
}

} // namespace

QString fieldName(Field field) {
    switch (field) {
    case Field::Title:
        return QStringLiteral("タイトル");
    case Field::Summary:
        return QStringLiteral("概要");
    case Field::Url:
        return QStringLiteral("URL");
    case Field::Counterparty:
        return QStringLiteral("相手先");
    case Field::Memo:
        return QStringLiteral("メモ");
    case Field::Date:
        return QStringLiteral("日付");
    case Field::Done:
        return QStringLiteral("完了");
    }
    return {};
}

// Limits are in code points, as convert() measures them. Date and Done give 0 because they are not
// among the text fields whose length convert() checks.
int fieldLimit(Field field) {
    switch (field) {
    case Field::Title:
    case Field::Summary:
    case Field::Url:
    case Field::Counterparty:
        return 40;
    case Field::Memo:
        return 2500;
    case Field::Date:
    case Field::Done:
        return 0;
    }
    return 0;
}

// Counts in base 26 without a zero digit, hence the - 1 in both the digit and the division. Column
// 25 gives "Z"; column 27 starts with n = 28, puts down "B", goes on with n = 1 and puts "A"
// before it: "AB". A negative column gives an empty string.
QString columnLetters(int column) {
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

// Binary search, so cells must be sorted by rising column; columns may be missing from it. An
// unmapped (negative) column, a missing cell and an Empty cell all give null, so callers have one
// case for "nothing there". The pointer leads into cells and holds until the row is changed or
// read over.
const SourceCell* SourceRow::cell(int column) const {
    if (column < 0)
        return nullptr;
    const auto found = std::lower_bound(cells.begin(), cells.end(), column,
                                        [](const SourceCell& c, int col) { return c.column < col; });
    return found != cells.end() && found->column == column && found->kind != SourceCell::Kind::Empty
               ? &*found
               : nullptr;
}

// White space alone does not fill a row, but a text cell that was shortened (fullLength set) or
// had undecodable bytes does, even if what is left of it looks blank. Otherwise such a row would
// be passed over without its problem being reported. Faults of the row itself are not looked at.
bool SourceRow::isEmpty() const {
    for (const SourceCell& c : cells)
        if (c.kind != SourceCell::Kind::Empty &&
            (c.kind != SourceCell::Kind::Text || !c.text.trimmed().isEmpty() || c.fullLength >= 0 ||
             c.undecodable))
            return false;
    return true;
}

// ---------------------------------------------------------------------------------------------

struct ImportFile::Impl {
    // Empty when the file was opened from memory; openDevice() and look() choose between path and
    // bytes by this.
    QString path;
    QString name;
    QByteArray bytes; // the file's bytes when opened from memory
    FileKind kind = FileKind::DelimitedText;
    // The first bytes of the file, byte order mark included. Kept after look() because resolve()
    // guesses the separator from them and openRows() measures the mark.
    QByteArray head;
    // Filled for delimited text; look() returns before setting it for a workbook.
    EncodingGuess guess;
    // Set exactly when kind is Workbook, so code that has checked kind may dereference it.
    std::shared_ptr<WorkbookReader> workbook;

    // Gives a fresh device at its start on every call, so look() and each delimited reader have
    // their own position.
    std::unique_ptr<QIODevice> openDevice() const {
        std::unique_ptr<QIODevice> device;
        // QBuffer wants a non-const pointer, though the device is opened for reading only. It
        // reads bytes in place without a copy, so this Impl must outlive the device and any reader
        // that owns it.
        if (path.isEmpty())
            device = std::make_unique<QBuffer>(const_cast<QByteArray*>(&bytes));
        else
            device = std::make_unique<QFile>(path);
        if (!device->open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("ファイル %1 を開けません（%2）").arg(name, device->errorString()));
        return device;
    }

    // The order of the checks matters: signatures in the content come first, then the name's
    // ending, then the guess at text. Name, path and bytes must be set before the call, since both
    // the checks and the messages use them.
    void look() {
        const std::unique_ptr<QIODevice> device = openDevice();
        // A device that reports no size may still deliver data, so the full head is asked for then
        // instead of nothing.
        head = device->read(device->size() > 0 ? std::min(kHeadBytes, device->size()) : kHeadBytes);
        if (head.isEmpty()) {
            // No bytes from a device that claims a size means the read failed; with no size
            // either, the file is taken as empty.
            if (device->size() > 0)
                throw Error(
                    QStringLiteral("ファイル %1 を読めません（%2）").arg(name, device->errorString()));
            throw Error(QStringLiteral("ファイル %1 は空です").arg(name));
        }
        // True when head holds the whole file. When it is false, the last character in head may be
        // cut in the middle, which says nothing against the encoding.
        const bool complete = device->atEnd() || head.size() < kHeadBytes;
        const QString suffix = QFileInfo(name).suffix().toLower();
        // Old .xls files and password-protected workbooks share this signature, so one message
        // covers both. It has to be tested before the ending, or a protected .xlsx would be
        // reported as damaged.
        if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
            throw Error(QStringLiteral(
                "古い形式のブック（.xls）か、パスワードで保護されたブックです。"
                "表計算ソフトで保護を外し、Excel ブック（.xlsx）か CSV として保存してください"));
        // The content decides, not the name: a zip archive called list.csv is opened as a workbook
        // too. The second signature is that of an archive without entries.
        if (head.startsWith("PK\x03\x04") || head.startsWith("PK\x05\x06")) {
            kind = FileKind::Workbook;
            workbook = std::make_shared<WorkbookReader>(path.isEmpty() ? ZipArchive::openBytes(bytes)
                                                                       : ZipArchive::openFile(path));
            return;
        }
        // Reached when the content is no zip archive, so a workbook's ending contradicts it.
        // Without this test a damaged workbook would go on to be judged as text.
        if (suffix == u"xlsx" || suffix == u"xlsm" || suffix == u"xltx" || suffix == u"xltm")
            throw Error(QStringLiteral(
                            "ファイル %1 はワークブック（.xlsx）ではありません（壊れているか、別の形式です）")
                            .arg(name));
        guess = guessEncoding(head, complete);
        if (!looksLikeText(head, guess.encoding))
            throw Error(QStringLiteral("ファイル %1 は CSV などのテキストファイルではありません").arg(name));
    }
};

ImportFile::ImportFile(std::shared_ptr<Impl> impl) : m_impl(std::move(impl)) {
    m_impl->look();
}

ImportFile::ImportFile(const QString& path) : m_impl(std::make_shared<Impl>()) {
    m_impl->path = path;
    m_impl->name = QDir::toNativeSeparators(path);
    m_impl->look();
}

// Leaves path empty, which is what marks the file as held in memory. The private constructor then
// runs look() on the filled Impl.
ImportFile ImportFile::fromBytes(QByteArray bytes, const QString& name) {
    auto impl = std::make_shared<Impl>();
    impl->name = name;
    impl->bytes = std::move(bytes);
    return ImportFile(std::move(impl));
}

FileKind ImportFile::kind() const {
    return m_impl->kind;
}

QString ImportFile::fileName() const {
    return m_impl->name;
}

TextEncoding ImportFile::detectedEncoding() const {
    return m_impl->guess.encoding;
}

// Guesses anew from the head on each call. A workbook has no separator after resolve(), so it
// gives a comma.
char16_t ImportFile::detectedSeparator() const {
    return resolve({}).separator.value_or(u',');
}

// The static empty list lets delimited text return a reference that stays valid.
const std::vector<SheetInfo>& ImportFile::sheets() const {
    static const std::vector<SheetInfo> none;
    return m_impl->workbook ? m_impl->workbook->sheets() : none;
}

bool ImportFile::date1904() const {
    return m_impl->workbook && m_impl->workbook->date1904();
}

// Values already set are kept, so resolving a resolved result changes nothing; openRows() relies
// on this when readPreview() passes it finished settings. For a workbook, encoding and separator
// stay as the caller gave them.
SourceSettings ImportFile::resolve(const SourceSettings& settings) const {
    SourceSettings resolved = settings;
    if (m_impl->kind == FileKind::Workbook) {
        if (!resolved.sheet)
            resolved.sheet = m_impl->workbook->firstSheet();
        return resolved;
    }
    // The encoding has to be settled first, because the separator is guessed from text decoded
    // with it.
    if (!resolved.encoding)
        resolved.encoding = m_impl->guess.encoding;
    if (!resolved.separator) {
        // The separator as the text reads in the chosen encoding: its first 64 KiB are enough.
        const int bom = byteOrderMarkLength(m_impl->head, *resolved.encoding);
        const QByteArray sample = m_impl->head.mid(bom, 64 * 1024);
        StreamDecoder decoder(*resolved.encoding);
        std::u16string text;
        std::vector<size_t> errors;
        decoder.decode(sample.constData(), sample.size(), false, text, errors);
        resolved.separator = guessSeparator(text);
    }
    return resolved;
}

// resolve() has filled the optionals dereferenced here: the sheet for a workbook, encoding and
// separator for delimited text.
std::unique_ptr<RowSource> ImportFile::openRows(const SourceSettings& settings, const Poll& poll) const {
    const SourceSettings resolved = resolve(settings);
    if (m_impl->kind == FileKind::Workbook)
        return m_impl->workbook->openSheet(*resolved.sheet, poll);
    // resolve() passes a caller's separator through untouched, so it is checked here, before the
    // file is opened.
    if (*resolved.separator != u',' && *resolved.separator != u'\t' && *resolved.separator != u';')
        throw Error(QStringLiteral("区切り文字はカンマかタブです"));
    // The mark's length is taken for the resolved encoding, as in resolve(), so the reader starts
    // at the same byte as the sample the separator was guessed from.
    return std::make_unique<DelimitedReader>(m_impl->openDevice(), *resolved.encoding, *resolved.separator,
                                             byteOrderMarkLength(m_impl->head, *resolved.encoding));
}

// ---------------------------------------------------------------------------------------------

std::optional<Field> fieldOfHeader(const QString& text) {
    struct Name {
        const char16_t* text;
        Field field;
    };
    // The list's export writes 対応 日付 タイトル 概要、シナリオ URL 相手先 メモ; the entry form
    // labels its fields 記事、案件のタイトル, 概要　シナリオ, 対応先のＵＲＬ, 相手（先方）の名前,
    // 詳細; common words of Japanese registers, and a few English ones.
    static const Name names[] = {
        {u"タイトル", Field::Title},
        {u"件名", Field::Title},
        {u"表題", Field::Title},
        {u"題名", Field::Title},
        {u"記事、案件のタイトル", Field::Title},
        {u"概要", Field::Summary},
        {u"概要、シナリオ", Field::Summary},
        {u"概要シナリオ", Field::Summary},
        {u"シナリオ", Field::Summary},
        {u"url", Field::Url},
        {u"対応先のurl", Field::Url},
        {u"相手先", Field::Counterparty},
        {u"相手", Field::Counterparty},
        {u"相手(先方)の名前", Field::Counterparty},
        {u"先方", Field::Counterparty},
        {u"取引先", Field::Counterparty},
        {u"メモ", Field::Memo},
        {u"備考", Field::Memo},
        {u"詳細", Field::Memo},
        {u"日付", Field::Date},
        {u"年月日", Field::Date},
        {u"完了", Field::Done},
        {u"状態", Field::Done},
        {u"対応", Field::Done},
        {u"title", Field::Title},
        {u"subject", Field::Title},
        {u"summary", Field::Summary},
        {u"counterparty", Field::Counterparty},
        {u"memo", Field::Memo},
        {u"notes", Field::Memo},
        {u"date", Field::Date},
        {u"done", Field::Done},
        {u"status", Field::Done},
    };
    // Both sides are folded the same way, so entries of the table may be written in any width or
    // letter case. The match is on the whole text: "タイトル一覧" names no field.
    const QString folded = normalizedHeader(text);
    if (folded.isEmpty())
        return std::nullopt;
    for (const Name& name : names)
        if (folded == normalizedHeader(QString::fromUtf16(name.text)))
            return name.field;
    return std::nullopt;
}

// A row counts as the header when one of its text cells names the title; a row naming other fields
// alone is passed over. With "案件一覧" in row 1 and 日付, 件名, メモ in row 2, row 2 is taken, with Date in
// column 0, Title in 1 and Memo in 2.
std::optional<ColumnMapping> findHeader(const std::vector<SourceRow>& rows) {
    int looked = 0;
    for (const SourceRow& row : rows) {
        if (row.isEmpty())
            continue;
        if (++looked > kHeaderSearchRows)
            break;
        // Starts afresh for each row, so fields named in different rows never mix in one mapping.
        ColumnMapping mapping;
        for (const SourceCell& cell : row.cells) {
            if (cell.kind != SourceCell::Kind::Text)
                continue;
            const std::optional<Field> field = fieldOfHeader(cell.text);
            // Each field takes the first column that names it.
            if (field && mapping.column(*field) < 0)
                mapping.setColumn(*field, cell.column);
        }
        if (mapping.column(Field::Title) >= 0) {
            // The row's own number, not its index in rows: empty rows may have been left out
            // before, and later steps compare this with SourceRow::row.
            mapping.headerRow = row.row;
            return mapping;
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------

RowConverter::RowConverter(ColumnMapping mapping, LengthPolicy policy, bool date1904,
                           std::optional<TextEncoding> encoding)
    : m_mapping(mapping), m_policy(policy), m_date1904(date1904), m_encoding(encoding) {}

// Besides returning the text, it records the cell's problems in out, and some callers want it for
// that alone. No cell gives empty text and no problem; an error value or a formula without a
// result gives empty text and a problem.
QString RowConverter::cellText(const SourceCell* cell, Field field, ImportedRow& out) const {
    if (!cell)
        return {};
    switch (cell->kind) {
    case SourceCell::Kind::Error:
        out.problems.append({RowProblem::Kind::CellError, field,
                             QStringLiteral("%1の欄がエラー値です（%2）").arg(fieldName(field), cell->text)});
        return {};
    case SourceCell::Kind::NoResult:
        out.problems.append({RowProblem::Kind::CellError, field,
                             QStringLiteral("%1の欄は数式で、その結果がファイルにありません。"
                                            "表計算ソフトで開いて保存し直してください")
                                 .arg(fieldName(field))});
        return {};
    default:
        break;
    }
    // Undecodable and NUL characters are reported side by side, and the text is still returned so
    // that the remaining checks can run on it.
    if (cell->undecodable)
        out.problems.append(
            {RowProblem::Kind::Undecodable, field,
             QStringLiteral("%1の欄に %2 として読めない文字があります。文字コードを変えて読み直してください")
                 .arg(fieldName(field),
                      m_encoding ? encodingName(*m_encoding) : QStringLiteral("文字コード"))});
    if (cell->text.contains(QChar(u'\0')))
        out.problems.append({RowProblem::Kind::NulCharacter, field,
                             QStringLiteral("%1の欄に文字コード 0 の文字があります").arg(fieldName(field))});
    return cell->text;
}

// Gathers every problem it finds instead of stopping at the first, so a person can mend the row in
// one go. It changes the converter when no field count is expected yet.
ImportedRow RowConverter::convert(const SourceRow& row) {
    ImportedRow out;
    out.row = row.row;
    out.line = row.line;
    for (const SourceFault& fault : row.faults) {
        RowProblem::Kind kind = RowProblem::Kind::Quoting;
        switch (fault.kind) {
        case SourceFault::Kind::Quoting:
            kind = RowProblem::Kind::Quoting;
            break;
        case SourceFault::Kind::ColumnCount:
            kind = RowProblem::Kind::ColumnCount;
            break;
        case SourceFault::Kind::TooManyColumns:
            kind = RowProblem::Kind::TooManyColumns;
            break;
        case SourceFault::Kind::RowTooLarge:
            kind = RowProblem::Kind::RowTooLarge;
            break;
        }
        out.problems.append({kind, std::nullopt, fault.message});
    }
    // A negative fieldCount means the row has no count to compare, and the check is skipped. If
    // row 1 set 5 fields and this row has 4, the message names 4 columns here and 5 in row 1.
    if (row.fieldCount >= 0) {
        if (m_expectedFields <= 0)
            setExpectedFieldCount(row.fieldCount, row.row);
        else if (row.fieldCount != m_expectedFields)
            out.problems.append(
                {RowProblem::Kind::ColumnCount, std::nullopt,
                 QStringLiteral("列の数がほかの行と違います（この行は %1 列、%2 行目は %3 列）。"
                                "区切り文字か引用符が正しくないかもしれません")
                     .arg(row.fieldCount)
                     .arg(m_expectedFrom)
                     .arg(m_expectedFields)});
    }

    // Ties a field to the article member that takes its text; a new text field needs an entry here
    // and a limit in fieldLimit().
    struct TextField {
        Field field;
        QString data::ArticleTexts::*member;
    };
    static const TextField textFields[] = {
        {Field::Title, &data::ArticleTexts::TAITORU}, {Field::Summary, &data::ArticleTexts::GAIYOU},
        {Field::Url, &data::ArticleTexts::TAIOUSAKI}, {Field::Counterparty, &data::ArticleTexts::AITESAKI},
        {Field::Memo, &data::ArticleTexts::MEMO},
    };
    for (const TextField& f : textFields) {
        const SourceCell* cell = row.cell(m_mapping.column(f.field));
        QString text = cellText(cell, f.field, out);
        // When the source kept just part of a long text, fullLength holds the real length. A memo
        // of 3000 characters is then measured and reported as 3000, however much of it was kept.
        const qsizetype length = cell && cell->fullLength >= 0 ? cell->fullLength : codePointCount(text);
        const int limit = fieldLimit(f.field);
        // An error cell also yields length 0, but cellText() has already reported it, so it is not
        // called empty as well. A missing cell does count as an empty title.
        if (f.field == Field::Title && length == 0 &&
            !(cell && (cell->kind == SourceCell::Kind::Error || cell->kind == SourceCell::Kind::NoResult)))
            out.problems.append({RowProblem::Kind::TitleEmpty, f.field, QStringLiteral("タイトルが空です")});
        // Cut notes go to cuts, not to problems, so shortening does not count as a fault. A title
        // of 45 characters keeps its first 40 under Cut and becomes a problem under the other
        // policy.
        if (length > limit) {
            if (m_policy == LengthPolicy::Cut) {
                text = firstCodePoints(text, limit);
                out.cuts.append({RowProblem::Kind::TooLong, f.field,
                                 QStringLiteral("%1を %2 文字に切り詰めました（元は %3 文字）")
                                     .arg(fieldName(f.field))
                                     .arg(limit)
                                     .arg(length)});
            } else {
                out.problems.append({RowProblem::Kind::TooLong, f.field,
                                     QStringLiteral("%1が長すぎます（%2 文字まで、この行は %3 文字）")
                                         .arg(fieldSubject(f.field))
                                         .arg(limit)
                                         .arg(length)});
            }
        }
        out.article.*f.member = std::move(text);
    }

    // The date.
    if (const SourceCell* cell = row.cell(m_mapping.column(Field::Date))) {
        // If parts is still unset after the switch, the cell is reported as no date, with problem
        // as the message when a case supplied one. Without a date column, or with an empty cell,
        // none of this runs and the article's date stays at its default.
        std::optional<DateParts> parts;
        QString problem;
        switch (cell->kind) {
        case SourceCell::Kind::Date:
            parts = partsOf(QDate(cell->year, cell->month, cell->day));
            break;
        case SourceCell::Kind::Number:
            // Numbers are taken as dates only if the mapping says so, since a plain number may
            // mean something else. A serial that gives no date leaves problem empty and gets the
            // general message.
            if (m_mapping.numbersAreDateSerials) {
                if (const std::optional<QDate> date = dateFromSerial(cell->number, m_date1904))
                    parts = partsOf(*date);
            } else {
                problem = QStringLiteral("日付の欄が日付ではなく数値です（%1）。日付のシリアル値なら、"
                                         "数値を日付として読むよう設定してください")
                              .arg(cell->text);
            }
            break;
        case SourceCell::Kind::Text: {
            const QString text = cellText(cell, Field::Date, out);
            parts = parseDateText(text, m_mapping.numbersAreDateSerials, m_date1904);
            // Text such as "45292" or "45292.5" gets the hint about serial values instead of the
            // general message, because delimited text has its numbers as text.
            static const QRegularExpression bareNumber(QStringLiteral("^\\s*\\d+(\\.\\d+)?\\s*$"));
            if (!parts && !m_mapping.numbersAreDateSerials && bareNumber.match(text).hasMatch())
                problem = QStringLiteral("日付の欄が日付ではなく数値です（%1）。日付のシリアル値なら、"
                                         "数値を日付として読むよう設定してください")
                              .arg(shown(text));
            break;
        }
        case SourceCell::Kind::Error:
        case SourceCell::Kind::NoResult:
            // Called for the problem it records. The empty DateParts then keeps the same cell from
            // being reported a second time as no date.
            cellText(cell, Field::Date, out);
            parts = DateParts{};
            break;
        default:
            break;
        }
        if (parts) {
            out.article.LYEAR = parts->year;
            out.article.LMONTH = parts->month;
            out.article.LDAY = parts->day;
        } else {
            out.problems.append({RowProblem::Kind::NotADate, Field::Date,
                                 problem.isEmpty()
                                     ? QStringLiteral("日付として読めません（「%1」）").arg(shown(cell->text))
                                     : problem});
        }
    }

    // The done flag: open unless the row says done.
    out.article.KANRYO = data::kanryoText(false);
    // An empty cell is null here, so the flag stays open without a problem.
    if (const SourceCell* cell = row.cell(m_mapping.column(Field::Done))) {
        if (cell->kind == SourceCell::Kind::Error || cell->kind == SourceCell::Kind::NoResult) {
            // As with the date, this call serves to record the problem; the flag stays open.
            cellText(cell, Field::Done, out);
        } else if (const std::optional<QString> mark =
                       cell->kind == SourceCell::Kind::Date
                           ? std::nullopt
                           : parseDoneMark(cellText(cell, Field::Done, out))) {
            out.article.KANRYO = *mark;
        } else {
            out.problems.append({RowProblem::Kind::NotADoneMark, Field::Done,
                                 QStringLiteral("完了の欄が読めません（「%1」）。完了は 済・完了・1・TRUE、"
                                                "未完了は 空欄・未・2・FALSE です")
                                     .arg(shown(cell->text))});
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------

QStringList Preview::columnNames() const {
    // The width is the larger of the field count and the last cell's column + 1; cells are sorted,
    // so the last is the rightmost. A row without a field count whose last cell is in column 4
    // gives five names, A to E. If the header row is not among rows, the names are letters alone.
    int columns = 0;
    const SourceRow* header = nullptr;
    for (const SourceRow& row : rows) {
        columns = std::max(columns, row.fieldCount);
        if (!row.cells.empty())
            columns = std::max(columns, row.cells.back().column + 1);
        if (row.row == mapping.headerRow)
            header = &row;
    }
    QStringList names;
    for (int c = 0; c < columns; ++c) {
        QString name = columnLetters(c);
        if (const SourceCell* cell = header ? header->cell(c) : nullptr)
            name += QLatin1Char(' ') + shown(cell->text);
        names.append(name);
    }
    return names;
}

// Collects non-empty rows, finds the header among them, cuts the list to rowLimit and converts
// what follows the header. The cut comes after the search, so a header in row 8 is found even with
// a rowLimit of 5; the five rows shown then lie above it and there are no articles.
Preview readPreview(const ImportFile& file, const SourceSettings& settings, int rowLimit,
                    const std::optional<ColumnMapping>& mapping, LengthPolicy policy, const Poll& poll) {
    Preview preview;
    preview.settings = file.resolve(settings);
    const std::unique_ptr<RowSource> source = file.openRows(preview.settings, poll);
    const int wanted = std::max(rowLimit, kHeaderSearchRows);
    SourceRow row;
    // The size is tested before next(), so that no row is read and then lost when enough are
    // there.
    while (static_cast<int>(preview.rows.size()) < wanted && source->next(row)) {
        if (!row.isEmpty())
            preview.rows.push_back(row);
    }
    if (preview.rows.empty())
        throw Error(file.kind() == FileKind::Workbook
                        ? QStringLiteral("シート「%1」には何も入っていません")
                              .arg(file.sheets()[static_cast<size_t>(*preview.settings.sheet)].name)
                        : QStringLiteral("ファイル %1 には何も入っていません").arg(file.fileName()));
    // Tries for one more row, which may be a blank one. next() is called here even if it has just
    // returned false, so a RowSource must bear that.
    preview.moreRows = source->next(row);

    // A given mapping is used as it is, and headerFound stays false.
    if (mapping) {
        preview.mapping = *mapping;
    } else if (const std::optional<ColumnMapping> found = findHeader(preview.rows)) {
        preview.mapping = *found;
        preview.headerFound = true;
    }
    if (static_cast<int>(preview.rows.size()) > rowLimit) {
        // A negative rowLimit is raised to 0, as it would turn into a huge size_t otherwise.
        preview.rows.resize(static_cast<size_t>(std::max(rowLimit, 0)));
        preview.moreRows = true;
    }
    RowConverter converter(preview.mapping, policy, file.date1904(), preview.settings.encoding);
    for (const SourceRow& r : preview.rows) {
        // Rows come in file order, so the header's count is set before the first article row is
        // converted. With no header row, the first converted row sets it.
        if (r.row == preview.mapping.headerRow && r.fieldCount >= 0)
            converter.setExpectedFieldCount(r.fieldCount, r.row);
        if (r.row > preview.mapping.headerRow)
            preview.articles.push_back(converter.convert(r));
    }
    return preview;
}

// ---------------------------------------------------------------------------------------------

ArticleReader::ArticleReader(const ImportFile& file, const SourceSettings& settings,
                             const ColumnMapping& mapping, LengthPolicy policy, const Poll& poll)
    : m_mapping(mapping), m_converter(mapping, policy, file.date1904(), file.resolve(settings).encoding),
      m_delimited(file.kind() == FileKind::DelimitedText) {
    // The mapping is checked before the source is opened, so a bad one fails without reading any
    // rows.
    if (mapping.column(Field::Title) < 0)
        throw Error(QStringLiteral("タイトルの列が選ばれていません"));
    // Columns count from 0, so the last one allowed is kMaxColumns - 1.
    for (const int column : mapping.columns)
        if (column >= kMaxColumns)
            throw Error(QStringLiteral("列は %1 列目までです").arg(kMaxColumns));
    m_source = file.openRows(settings, poll);
}

bool ArticleReader::next(ImportedRow& row) {
    while (m_source->next(m_row)) {
        const bool empty = m_row.isEmpty();
        // Noted before the header is skipped, so a file with nothing but a header ends normally
        // with no articles, while one of blank rows alone throws at its end.
        m_anyRow |= !empty;
        if (m_row.row <= m_mapping.headerRow) {
            // Sets the expected count before any data row is converted, so a first data row with a
            // missing field is reported instead of becoming the measure for the rest.
            if (m_row.row == m_mapping.headerRow && m_delimited)
                m_converter.setExpectedFieldCount(m_row.fieldCount, m_row.row);
            continue;
        }
        // Tested before convert(), so a blank line neither fails the title check nor sets the
        // expected field count.
        if (empty) {
            ++m_counts.emptyRows;
            continue;
        }
        row = m_converter.convert(m_row);
        ++m_counts.articles;
        // articles is the sum of storable and listed. A row that was cut but has another problem
        // counts as listed and not as cut.
        if (row.storable()) {
            ++m_counts.storable;
            m_counts.cut += row.cuts.isEmpty() ? 0 : 1;
        } else {
            ++m_counts.listed;
        }
        return true;
    }
    if (!m_anyRow)
        throw Error(QStringLiteral("読み込める行がありません（ファイルかシートが空です）"));
    return false;
}

} // namespace casefolio::import
