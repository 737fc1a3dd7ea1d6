#pragma once

// Reads a written workbook back with an independent reader (openpyxl, through
// test_export_reader.py) for the export tests.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

namespace casefolio::test {

inline QString workbookReaderPython() {
    // The distribution's interpreter carries python3-openpyxl; a python3 earlier on PATH may not.
    if (QFile::exists(QStringLiteral("/usr/bin/python3")))
        return QStringLiteral("/usr/bin/python3");
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// The reader's report on the workbook at path (see test_export_reader.py); an empty object
// when it could not be read.
inline QJsonObject readWorkbook(const QString& path) {
    QProcess reader;
    reader.start(workbookReaderPython(), {QStringLiteral(CASEFOLIO_WORKBOOK_READER), path});
    if (!reader.waitForFinished(120000) || reader.exitCode() != 0) {
        qWarning("workbook reader failed: %s", reader.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
}

} // namespace casefolio::test
