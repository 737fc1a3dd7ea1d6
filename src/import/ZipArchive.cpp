/*
 * Opens a ZIP container through libzip, from a path or from bytes in memory, and hands out single
 * entries as sequential Qt devices. A caller looks an entry up by name to get its index, then
 * opens that index or reads it whole. Opening tests the sizes the archive declares against the
 * caller's limits, and the device then holds the unpacked data to that declared size while it is
 * read. Failures to open throw an Error with a Japanese message, whereas failures during reading
 * are kept in the device as text, because readData can only return -1.
 */
#include "ZipArchive.h"

#include "platform/core/Error.h"

#include <QFile>
#include <zip.h>

namespace casefolio::import {

namespace {

QString libzipText(zip_error_t* error) {
    return QString::fromUtf8(zip_error_strerror(error));
}

// The message can be stored inside the zip_error_t, so it is copied into a QString before
// zip_error_fini releases it.
QString libzipText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    QString text = libzipText(&error);
    zip_error_fini(&error);
    return text;
}

// Megabytes are cut to whole numbers and kilobytes are rounded up, so a small size does not show
// as 0: 1 byte gives "1 KB", 10485759 bytes give "10240 KB" and 10485760 give "10 MB".
QString sizeText(qint64 bytes) {
    if (bytes >= qint64{10} << 20)
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    return QStringLiteral("%1 KB").arg((bytes + 1023) >> 10);
}

[[noreturn]] void throwOpenError(int code, const QString& detail) {
    switch (code) {
    case ZIP_ER_NOZIP:
        throw Error(QStringLiteral("ワークブック（.xlsx）ではありません（ZIP 形式のファイルではないか、"
                                   "ファイルの終わりが欠けています）"));
    case ZIP_ER_INCONS:
    case ZIP_ER_CRC:
    case ZIP_ER_EOF:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_ZLIB:
        throw Error(QStringLiteral("ワークブックが壊れています（%1）").arg(detail));
    case ZIP_ER_MULTIDISK:
        throw Error(QStringLiteral("複数のファイルに分けた ZIP は読めません"));
    case ZIP_ER_MEMORY:
        throw Error(QStringLiteral("メモリーが足りません（%1）").arg(detail));
    default:
        throw Error(QStringLiteral("ワークブックを開けません（%1）").arg(detail));
    }
}

} // namespace

ZipArchive::ZipArchive(zip* archive, QByteArray bytes) : m_archive(archive), m_bytes(std::move(bytes)) {}

// Closes the archive without writing anything back.
ZipArchive::~ZipArchive() {
    zip_discard(m_archive);
}

std::shared_ptr<ZipArchive> ZipArchive::openFile(const QString& path) {
    int code = 0;
    // Without ZIP_CHECKCONS: its comparison of each local header with the central directory
    // refuses sound archives that minizip writes with zip64 fields (libxlsxwriter's, and so the
    // list's own export). Damage still shows: each entry's size and CRC are checked as it is
    // read.
    zip* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!archive)
        throwOpenError(code, libzipText(code));
    return std::shared_ptr<ZipArchive>(new ZipArchive(archive, {}));
}

std::shared_ptr<ZipArchive> ZipArchive::openBytes(QByteArray bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads these bytes in place, so they must live
    // as long as the archive; moving them into the ZipArchive below keeps the same data pointer.
    zip_source_t* source =
        zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!source) {
        const QString text = libzipText(&error);
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        throwOpenError(code, text);
    }
    zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // libzip takes over the source only when the open succeeds, so after a failure it has to
        // be freed here.
        zip_source_free(source);
        const QString text = libzipText(&error);
        const int code = zip_error_code_zip(&error);
        zip_error_fini(&error);
        throwOpenError(code, text);
    }
    zip_error_fini(&error);
    return std::shared_ptr<ZipArchive>(new ZipArchive(archive, std::move(bytes)));
}

std::optional<quint64> ZipArchive::find(const QString& name) const {
    const zip_int64_t index = zip_name_locate(m_archive, name.toUtf8().constData(), ZIP_FL_NOCASE);
    if (index < 0)
        return std::nullopt;
    return static_cast<quint64>(index);
}

std::unique_ptr<ZipEntryDevice> ZipArchive::open(quint64 index, const EntryLimits& limits) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive, index, 0, &stat) != 0)
        throwOpenError(zip_error_code_zip(zip_get_error(m_archive)), libzipText(zip_get_error(m_archive)));
    const QString name = (stat.valid & ZIP_STAT_NAME) ? QString::fromUtf8(stat.name) : QString::number(index);
    if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE))
        throw Error(QStringLiteral("ワークブックが壊れています（%1 の大きさが分かりません）").arg(name));
    // Sizes are unsigned in libzip. Capping them first keeps a huge value from turning negative in
    // the cast and slipping under the limits.
    const auto size = static_cast<qint64>(std::min<zip_uint64_t>(stat.size, INT64_MAX));
    const auto packed = static_cast<qint64>(std::min<zip_uint64_t>(stat.comp_size, INT64_MAX));
    // What a zip bomb would be: unpacked far larger than any workbook's part, or than its
    // packed size allows for ordinary data.
    if (size > limits.maxBytes ||
        (size > limits.ratioFrom && size / std::max<qint64>(packed, 1) > limits.maxRatio))
        throw Error(QStringLiteral("ワークブックの %1 は展開すると大きすぎます（%2、圧縮時 %3）。"
                                   "壊れているか、ワークブックではないファイルです")
                        .arg(name, sizeText(size), sizeText(packed)));
    // Encryption shows up here as an error code, and gets its own message because the user can
    // remove the password.
    zip_file_t* file = zip_fopen_index(m_archive, index, 0);
    if (!file) {
        const int code = zip_error_code_zip(zip_get_error(m_archive));
        if (code == ZIP_ER_NOPASSWD || code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_ENCRNOTSUPP)
            throw Error(QStringLiteral("パスワードで保護されたファイルは読めません。"
                                       "表計算ソフトで保護を外して保存してください"));
        throwOpenError(code, name + QStringLiteral(": ") + libzipText(zip_get_error(m_archive)));
    }
    auto device = std::make_unique<ZipEntryDevice>(file, name, size);
    device->open(QIODevice::ReadOnly);
    return device;
}

QByteArray ZipArchive::readAll(quint64 index, const EntryLimits& limits) const {
    const std::unique_ptr<ZipEntryDevice> device = open(index, limits);
    QByteArray bytes = device->readAll();
    // QIODevice::readAll returns whatever arrived before a failure, so without this check a
    // damaged entry would pass as a shorter one.
    if (!device->error().isEmpty())
        throw Error(device->error());
    return bytes;
}

// ---------------------------------------------------------------------------------------------

ZipEntryDevice::ZipEntryDevice(zip_file* file, QString name, qint64 declaredSize)
    : m_file(file), m_name(std::move(name)), m_declaredSize(declaredSize) {}

ZipEntryDevice::~ZipEntryDevice() {
    zip_fclose(m_file);
}

// The first error is final: once m_error is set, each later call returns -1 without touching
// libzip.
qint64 ZipEntryDevice::readData(char* data, qint64 maxSize) {
    if (!m_error.isEmpty())
        return -1;
    // The count is tested before a read, so the read that crosses the limit is still delivered and
    // the next one fails. A limit of 0 turns the test off.
    if (m_maxBetweenMarks > 0 && m_sinceMark > m_maxBetweenMarks) {
        m_overMarks = true;
        m_error = QStringLiteral("ワークブックの %1 に大きすぎるセルがあります（%2 を超えています）")
                      .arg(m_name, sizeText(m_maxBetweenMarks));
        return -1;
    }
    // Never more than the declared size: the entry's CRC check at its end is libzip's, the
    // size check here.
    const qint64 want = std::min(maxSize, m_declaredSize - m_read + 1);
    // The extra byte in the request exposes an entry longer than declared, and makes libzip reach
    // the end, where it checks the CRC. With 10 bytes declared and 10 read, one more is requested:
    // getting 0 is a normal end, getting 1 makes m_read 11 and fails below.
    if (want <= 0)
        return 0;
    const zip_int64_t n = zip_fread(m_file, data, static_cast<zip_uint64_t>(want));
    if (n < 0) {
        zip_error_t* error = zip_file_get_error(m_file);
        m_error = QStringLiteral("ワークブックが壊れています（%1: %2）").arg(m_name, libzipText(error));
        return -1;
    }
    m_read += n;
    m_sinceMark += n;
    if (m_read > m_declaredSize) {
        m_error = QStringLiteral("ワークブックが壊れています（%1 が記録された大きさより長く展開されます）")
                      .arg(m_name);
        return -1;
    }
    // A read of 0 bytes is the end of the entry, which is valid only once the declared size has
    // been reached.
    if (n == 0 && m_read < m_declaredSize) {
        m_error = QStringLiteral("ワークブックが壊れています（%1 が途中で終わっています）").arg(m_name);
        return -1;
    }
    return n;
}

} // namespace casefolio::import
