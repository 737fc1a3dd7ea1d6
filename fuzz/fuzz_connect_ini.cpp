// Feeds arbitrary bytes to the connect.ini reader as the file's contents. The reader must
// never crash, and what it returns must obey its own rules.
#include "platform/core/IniFile.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using casefolio::platform::IniFile;

namespace {
void check(bool condition) {
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray contents(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString fallback = QStringLiteral("<no value>");
    for (const auto& [section, key] : {std::pair{QStringLiteral("SECTION"), QStringLiteral("Mode")},
                                       std::pair{QStringLiteral("SECTION"), QStringLiteral("Server_SYS")},
                                       std::pair{QStringLiteral("section"), QStringLiteral("MODE")}}) {
        const QString value = IniFile::readFromText(contents, section, key, fallback);
        if (value == fallback)
            continue;
        check(value.size() <= IniFile::MaxValueLength);
        // A value never spans lines, never holds a NUL, and was trimmed.
        check(!value.contains(QLatin1Char('\n')));
        check(!value.contains(QChar(0)));
        // Names match without regard to case: the same question in other letters gets the
        // same answer.
        check(IniFile::readFromText(contents, section.toLower(), key.toUpper(), fallback) == value);
    }
    // Lower-case and upper-case spellings of one section name are the same section.
    const QString a =
        IniFile::readFromText(contents, QStringLiteral("SECTION"), QStringLiteral("Mode"), fallback);
    const QString b =
        IniFile::readFromText(contents, QStringLiteral("Section"), QStringLiteral("mode"), fallback);
    check(a == b);
    return 0;
}
