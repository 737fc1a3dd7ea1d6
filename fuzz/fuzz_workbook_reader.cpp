// Feeds arbitrary bytes to the import as a workbook. Input that starts with "PK" is taken as the
// whole .xlsx file; any other is split at the byte 0x1E into the sheet's XML, the shared
// strings and the styles, which are packed into a workbook first (so that mutations reach the XML
// reading rather than only the zip's checks). It must never crash or hang, and every row it
// calls storable must be one the database takes.
#include "ImportFuzzCheck.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <zip.h>

using namespace casefolio::import;

namespace {

QByteArray packed(const QList<QPair<QByteArray, QByteArray>>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, content.constData(), static_cast<zip_uint64_t>(content.size()), 0);
        const zip_int64_t index = zip_file_add(archive, name.constData(), source, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    zip_stat_t stat;
    zip_source_stat(buffer, &stat);
    QByteArray bytes(static_cast<qsizetype>(stat.size), '\0');
    zip_source_open(buffer);
    zip_source_read(buffer, bytes.data(), stat.size);
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return bytes;
}

QByteArray workbookAround(const QByteArray& input) {
    const QList<QByteArray> parts = input.split('\x1E');
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    return packed({
        {"_rels/.rels", "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
                            "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook " + ns + "><sheets><sheet name=\"S\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
             "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
             "Type=\"" +
             rel +
             "sharedStrings\" Target=\"sharedStrings.xml\"/>"
             "<Relationship Id=\"rId3\" Type=\"" +
             rel + "styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", parts.value(0)},
        {"xl/sharedStrings.xml", parts.value(1)},
        {"xl/styles.xml", parts.value(2)},
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const bool whole = bytes.startsWith("PK");
    if (!whole)
        bytes = workbookAround(bytes);
    try {
        const ImportFile file = ImportFile::fromBytes(bytes, QStringLiteral("fuzz.xlsx"));
        const int sheets = static_cast<int>(std::min<size_t>(file.sheets().size(), 3));
        for (int sheet = 0; sheet < sheets; ++sheet) {
            try {
                fuzz::readWhole(file, {std::nullopt, std::nullopt, sheet},
                                size % 2 ? LengthPolicy::Cut : LengthPolicy::Refuse, size % 3 == 0);
            } catch (const casefolio::Error&) {
            }
        }
    } catch (const casefolio::Error&) {
        // A file it cannot read: said in a message, which is all that is asked.
    }
    return 0;
}
