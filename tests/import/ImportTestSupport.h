/*
 * Builds input files in memory and turns what the import makes of them into short strings that a
 * test can compare. encodedText gives the bytes of a delimited file; workbookEntries gives the
 * parts of a workbook, which a test may change before zipBytes packs them into an archive.
 * readWhole runs a preview and then a full read, and sorts the rows into lines made by articleLine
 * and problemLine. The functions share no state. An encoding error, or an error in a checked
 * libzip step, ends the process through qFatal, so a test does not go on with half-made input.
 */
#pragma once

// Files for the import's tests, made the way other programs make them: text encoded by ICU's
// converters, zip archives written by libzip, workbooks by libxlsxwriter (in the tests).

#include "data/articles/Article.h"
#include "import/ImportFile.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QStringList>
#include <unicode/ucnv.h>
#include <zip.h>

namespace casefolio::test {

// text in the encoding, with a byte order mark when asked (never for Shift_JIS).
inline QByteArray encodedText(const QString& text, import::TextEncoding encoding, bool bom = false) {
    switch (encoding) {
    case import::TextEncoding::Utf8:
        return (bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
    case import::TextEncoding::Utf16LE:
    case import::TextEncoding::Utf16BE: {
        const bool little = encoding == import::TextEncoding::Utf16LE;
        QByteArray bytes;
        if (bom)
            bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        // Goes by UTF-16 code units, so a character outside the basic plane is written as its two
        // surrogates in order. あ (U+3042) becomes 42 30 in little endian and 30 42 in big endian.
        for (const QChar c : text) {
            const auto high = static_cast<char>(c.unicode() >> 8);
            const auto low = static_cast<char>(c.unicode() & 0xFF);
            bytes.append(little ? low : high).append(little ? high : low);
        }
        return bytes;
    }
    case import::TextEncoding::ShiftJis: {
        UErrorCode status = U_ZERO_ERROR;
        // Microsoft's form of Shift_JIS, which also has characters such as ① and ㈱ that the test
        // articles use.
        UConverter* converter = ucnv_open("windows-31j", &status);
        // Characters Shift_JIS does not have stop the test rather than turn into '?'.
        ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        // A UTF-16 unit takes at most two bytes in this encoding, so twice the length is enough;
        // the 16 more leave room for the zero ICU puts at the end.
        QByteArray bytes(text.size() * 2 + 16, '\0');
        const int32_t length = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()),
                                               reinterpret_cast<const UChar*>(text.utf16()),
                                               static_cast<int32_t>(text.size()), &status);
        ucnv_close(converter);
        // ICU functions do nothing when status already holds a failure, so this one check covers
        // opening the converter, setting the callback and converting.
        if (U_FAILURE(status))
            qFatal("Shift_JIS encoding failed: %s", u_errorName(status));
        // Drops the unused rest of the zero-filled buffer, which would otherwise end up in the
        // file as NUL bytes.
        bytes.resize(length);
        return bytes;
    }
    }
    return {};
}

using ZipEntries = QList<QPair<QString, QByteArray>>;

// A zip archive of the entries, written by libzip; stored (not compressed) when asked.
inline QByteArray zipBytes(const ZipEntries& entries, bool stored = false) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close gives up the archive's hold on its source, which would free the buffer before it
    // is read. This second reference keeps it alive until zip_source_free below.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive)
        qFatal("zip_open_from_source: %s", zip_error_strerror(&error));
    for (const auto& [name, content] : entries) {
        // libzip does not copy the content: it reads it during zip_close, so entries must stay
        // unchanged until then. The 0 leaves the memory with the list. Once added, the source
        // itself belongs to the archive and is not freed here.
        zip_source_t* data =
            zip_source_buffer(archive, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8);
        if (index < 0)
            qFatal("zip_file_add: %s", zip_strerror(archive));
        if (stored)
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    // The entries are packed and written here, not by zip_file_add, so the buffer has no archive
    // to read before this call.
    if (zip_close(archive) != 0)
        qFatal("zip_close failed");
    QByteArray bytes;
    zip_stat_t stat;
    // The size is known only after closing. The source must then be opened before it is read, and
    // closed before the last reference is given back.
    zip_source_stat(buffer, &stat);
    bytes.resize(static_cast<qsizetype>(stat.size));
    zip_source_open(buffer);
    zip_source_read(buffer, bytes.data(), stat.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

// The smallest workbook around one sheet's XML: sheetData's content, with shared strings and
// styles when given.
inline ZipEntries workbookEntries(const QByteArray& sheetData, const QByteArray& sharedStrings = {},
                                  const QByteArray& styles = {}, const QByteArray& workbookPr = {}) {
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    // The ids tie the parts together: rId1 is the one the sheet element in xl/workbook.xml names.
    // rId2 and rId3 are added only along with the parts they point to.
    QByteArray workbookRels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                              "<Relationship Id=\"rId1\" Type=\"" +
                              rel + "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    if (!sharedStrings.isEmpty())
        workbookRels +=
            "<Relationship Id=\"rId2\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    if (!styles.isEmpty())
        workbookRels += "<Relationship Id=\"rId3\" Type=\"" + rel + "styles\" Target=\"styles.xml\"/>";
    workbookRels += "</Relationships>";
    // The order matters to callers: a test changes the sheet's XML by its index, 3. The optional
    // parts therefore go after these four.
    ZipEntries entries = {
        {QStringLiteral("_rels/.rels"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                                        "xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                                        "relationships\"><Relationship Id=\"rId1\" Type=\"" +
                                            rel +
                                            "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {QStringLiteral("xl/workbook.xml"),
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook " + ns + ">" + workbookPr +
             "<sheets><sheet name=\"記事\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), workbookRels},
        {QStringLiteral("xl/worksheets/sheet1.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet " +
                                                         ns + "><sheetData>" + sheetData +
                                                         "</sheetData></worksheet>"},
    };
    if (!sharedStrings.isEmpty())
        entries.append(
            {QStringLiteral("xl/sharedStrings.xml"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst " + ns + ">" + sharedStrings + "</sst>"});
    if (!styles.isEmpty())
        entries.append(
            {QStringLiteral("xl/styles.xml"),
             "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet " + ns + ">" + styles + "</styleSheet>"});
    return entries;
}

// The article's texts after KEY1, joined with "|".
inline QString articleLine(const data::ArticleTexts& a) {
    // Empty fields keep their bars, so positions stay comparable: an article with only a title and
    // KANRYO 2 reads "記事||||||||2", nine fields and eight bars.
    return QStringList{a.TAITORU, a.GAIYOU, a.TAIOUSAKI, a.AITESAKI, a.MEMO,
                       a.LYEAR,   a.LMONTH, a.LDAY,      a.KANRYO}
        .join(QLatin1Char('|'));
}

// A row's problems (or cuts) as "ROW: message; message".
inline QString problemLine(int row, const QList<import::RowProblem>& problems) {
    QStringList messages;
    for (const import::RowProblem& p : problems)
        messages.append(p.message);
    return QString::number(row) + QStringLiteral(": ") + messages.join(QStringLiteral("; "));
}

// A row lands in either stored or listed, in file order. cut comes on top of that: a row whose
// texts were shortened can be in stored and in cut at once.
struct ReadOutcome {
    import::Preview preview;
    QStringList stored; // articleLine of each storable row
    QStringList listed; // problemLine of each row not storable
    QStringList cut;    // problemLine of the cuts of each cut row
    import::ArticleReader::Counts counts;
};

// Reads the whole file as a window would: a preview finds the settings and the header row,
// then a reader gives every row.
inline ReadOutcome readWhole(const import::ImportFile& file,
                             import::LengthPolicy policy = import::LengthPolicy::Refuse,
                             const import::SourceSettings& settings = {},
                             const std::optional<import::ColumnMapping>& mapping = std::nullopt) {
    ReadOutcome outcome;
    // The reader below takes the settings and mapping the preview settled on, not the caller's, so
    // a header row found here also holds for the full read. Errors thrown by either step go on to
    // the caller.
    outcome.preview = import::readPreview(file, settings, 20, mapping, policy);
    import::ArticleReader reader(file, outcome.preview.settings, outcome.preview.mapping, policy);
    import::ImportedRow row;
    while (reader.next(row)) {
        if (row.storable())
            outcome.stored.append(articleLine(row.article));
        else
            outcome.listed.append(problemLine(row.row, row.problems));
        if (!row.cuts.isEmpty())
            outcome.cut.append(problemLine(row.row, row.cuts));
    }
    // Taken after the loop, since the counts cover the whole file only once the reader has passed
    // its last row.
    outcome.counts = reader.counts();
    return outcome;
}

} // namespace casefolio::test
