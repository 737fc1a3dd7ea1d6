// Feeds arbitrary bytes to the import as a CSV file. The first byte also picks how it is read
// (an encoding chosen by the person, a tab separator, cutting long texts, numbers as dates), so
// that every path of the reader is taken. It must never crash or hang, every row it calls
// storable must be one the database takes, and the rows must be the same whether the text is
// read in chunks of a few bytes (the last byte says how many) or of 64 KiB.
#include "ImportFuzzCheck.h"
#include "import/DelimitedReader.h"

#include <QBuffer>
#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace casefolio::import;

namespace {

// Every row of the text as read a chunk of chunkBytes at a time, as one string.
QString rowsRead(const QByteArray& bytes, TextEncoding encoding, char16_t separator, qint64 chunkBytes) {
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(bytes);
    buffer->open(QIODevice::ReadOnly);
    DelimitedReader reader(std::move(buffer), encoding, separator, byteOrderMarkLength(bytes, encoding),
                           chunkBytes);
    QString rows;
    SourceRow row;
    while (reader.next(row)) {
        rows += QStringLiteral("\n#%1 %2 %3:").arg(row.row).arg(row.line).arg(row.fieldCount);
        for (const SourceCell& cell : row.cells)
            rows += QStringLiteral("|%1 %2 %3 %4 ")
                        .arg(cell.column)
                        .arg(static_cast<int>(cell.kind))
                        .arg(cell.fullLength)
                        .arg(cell.undecodable) +
                    cell.text;
        for (const SourceFault& fault : row.faults)
            rows += QStringLiteral(" !%1").arg(static_cast<int>(fault.kind));
    }
    return rows;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t choice = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    SourceSettings settings;
    switch (choice % 6) {
    case 1:
        settings.encoding = TextEncoding::Utf8;
        break;
    case 2:
        settings.encoding = TextEncoding::Utf16LE;
        break;
    case 3:
        settings.encoding = TextEncoding::Utf16BE;
        break;
    case 4:
        settings.encoding = TextEncoding::ShiftJis;
        break;
    default:
        break;
    }
    if (choice & 0x10)
        settings.separator = u'\t';
    try {
        const ImportFile file = ImportFile::fromBytes(bytes, QStringLiteral("fuzz.csv"));
        if (file.kind() == FileKind::DelimitedText) {
            // The rows do not depend on where the reading's chunks end.
            const SourceSettings resolved = file.resolve(settings);
            const qint64 chunk = 1 + data[size - 1] % 13;
            fuzz::check(rowsRead(bytes, *resolved.encoding, *resolved.separator, chunk) ==
                        rowsRead(bytes, *resolved.encoding, *resolved.separator, 64 * 1024));
        }
        fuzz::readWhole(file, settings, (choice & 0x20) ? LengthPolicy::Cut : LengthPolicy::Refuse,
                        choice & 0x40);
    } catch (const casefolio::Error&) {
        // A file it cannot read: said in a message, which is all that is asked.
    }
    return 0;
}
