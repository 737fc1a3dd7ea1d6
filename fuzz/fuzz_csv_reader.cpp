// Feeds arbitrary bytes to the import as a CSV file. The first byte also picks how it is read
// (an encoding chosen by the person, a tab separator, cutting long texts, numbers as dates), so
// that every path of the reader is taken. It must never crash or hang, and every row it calls
// storable must be one the database takes.
#include "ImportFuzzCheck.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

using namespace casefolio::import;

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
        fuzz::readWhole(file, settings, (choice & 0x20) ? LengthPolicy::Cut : LengthPolicy::Refuse,
                        choice & 0x40);
    } catch (const casefolio::Error&) {
        // A file it cannot read: said in a message, which is all that is asked.
    }
    return 0;
}
