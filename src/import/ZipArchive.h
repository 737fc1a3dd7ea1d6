#pragma once

// A zip archive read through libzip, each entry read as a stream (never unpacked whole into
// memory), with limits against archives that unpack to far more than they hold.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <memory>
#include <optional>

struct zip;
struct zip_file;

namespace casefolio::import {

// How much one entry may unpack to. An entry over maxBytes, or over ratioFrom bytes and more
// than maxRatio times its packed size, is refused before it is read; reading also stops at the
// size the archive declares, so a false declaration gains nothing.
struct EntryLimits {
    qint64 maxBytes = 0;
    qint64 ratioFrom = qint64{16} << 20;
    qint64 maxRatio = 200;
};

class ZipEntryDevice;

class ZipArchive {
  public:
    // Opens the archive in the file, or in bytes (kept by the archive); throws casefolio::Error
    // (not a zip archive, damaged, unreadable).
    static std::shared_ptr<ZipArchive> openFile(const QString& path);
    static std::shared_ptr<ZipArchive> openBytes(QByteArray bytes);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The entry's index by name (letter case ignored, as part names in a workbook); none when
    // absent.
    std::optional<quint64> find(const QString& name) const;
    // A stream of the entry's unpacked bytes, open for reading; throws casefolio::Error when the
    // entry is over its limits or cannot be opened.
    std::unique_ptr<ZipEntryDevice> open(quint64 index, const EntryLimits& limits) const;
    // The whole (small) entry; throws as open does.
    QByteArray readAll(quint64 index, const EntryLimits& limits) const;

  private:
    ZipArchive(zip* archive, QByteArray bytes);
    zip* m_archive;
    QByteArray m_bytes; // the archive's bytes when opened from memory
};

// One entry's unpacked bytes as a sequential device. A failure inside a read (damaged data, a
// limit) cannot be thrown through a reader that uses the device: the read fails, and the
// failure waits in error() for the reader's owner to throw.
class ZipEntryDevice : public QIODevice {
  public:
    ZipEntryDevice(zip_file* file, QString name, qint64 declaredSize);
    ~ZipEntryDevice() override;

    bool isSequential() const override { return true; }
    qint64 bytesRead() const { return m_read; }
    qint64 declaredSize() const { return m_declaredSize; }
    // The failure that stopped the reading, empty while there was none.
    const QString& error() const { return m_error; }

    // A reader that takes its data in pieces (tokens) calls mark() after each: more than
    // maxBytesBetweenMarks read without a mark is refused (one cell of absurd size).
    void mark() { m_sinceMark = 0; }
    void setMaxBytesBetweenMarks(qint64 bytes) { m_maxBetweenMarks = bytes; }
    bool tooMuchBetweenMarks() const { return m_overMarks; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    zip_file* m_file;
    QString m_name;
    qint64 m_declaredSize;
    qint64 m_read = 0;
    qint64 m_sinceMark = 0;
    qint64 m_maxBetweenMarks = 0;
    bool m_overMarks = false;
    QString m_error;
};

} // namespace casefolio::import
