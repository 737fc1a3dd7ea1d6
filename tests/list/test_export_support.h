#pragma once

// Reads a written workbook back with an independent reader (openpyxl, through
// test_export_reader.py) for the export tests.

#include "support/ProgramProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QString>
#include <QTest>
#include <functional>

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
    const Finished reader =
        runProgram(workbookReaderPython(), {QStringLiteral(CASEFOLIO_WORKBOOK_READER), path}, {}, 120000);
    if (!reader.succeeded()) {
        qWarning("workbook reader failed: %s", reader.err.constData());
        return {};
    }
    return QJsonDocument::fromJson(reader.out).object();
}

inline QString sheetCoordinate(int col, int row) {
    return QChar(char16_t(u'A' + col)) + QString::number(row);
}

// Everything the sheet must hold for a grid, by coordinate: the title, the headers and each
// article row r (r >= 2, date cell not empty) on sheet row r + 2, grid columns 1 to 7 in B to H.
inline QMap<QString, QString> expectedSheet(int rowCount, const std::function<QString(int, int)>& cell) {
    const QStringList headers = {QStringLiteral("対応"),     QStringLiteral("日付"),
                                 QStringLiteral("タイトル"), QStringLiteral("概要、シナリオ"),
                                 QStringLiteral("URL"),      QStringLiteral("相手先"),
                                 QStringLiteral("メモ")};
    QMap<QString, QString> expected;
    expected.insert(QStringLiteral("A1"), QStringLiteral("記事一覧"));
    for (int c = 0; c < headers.size(); ++c)
        expected.insert(sheetCoordinate(1 + c, 2), headers.at(c));
    for (int r = 2; r < rowCount; ++r) {
        if (cell(2, r).isEmpty())
            continue;
        for (int c = 1; c <= 7; ++c)
            if (!cell(c, r).isEmpty())
                expected.insert(sheetCoordinate(c, r + 2), cell(c, r));
    }
    return expected;
}

// Checks the read-back workbook against the grid: the same cells and nothing else, one sheet,
// every value a text in 8-point type, no formulas, columns A to H in 8-point type and fitted
// to their widest text.
inline void verifyWorkbook(const QString& path, int rowCount, const std::function<QString(int, int)>& cell) {
    const QJsonObject book = readWorkbook(path);
    QVERIFY2(!book.isEmpty(), qPrintable(path));
    QCOMPARE(book.value(QStringLiteral("sheets")).toArray().size(), 1);

    const QJsonObject cells = book.value(QStringLiteral("cells")).toObject();
    QMap<QString, QString> actual;
    for (auto it = cells.begin(); it != cells.end(); ++it) {
        const QJsonObject c = it.value().toObject();
        actual.insert(it.key(), c.value(QStringLiteral("value")).toString());
        QVERIFY2(c.value(QStringLiteral("type")).toString() == QStringLiteral("s"), qPrintable(it.key()));
        QVERIFY2(c.value(QStringLiteral("size")).toDouble() == 8.0, qPrintable(it.key()));
    }
    QCOMPARE(actual, expectedSheet(rowCount, cell));

    int lastArticle = 1;
    for (int r = 2; r < rowCount; ++r)
        if (!cell(2, r).isEmpty())
            lastArticle = r;
    const QString used = QStringLiteral("A1:H%1").arg(lastArticle < 2 ? 2 : lastArticle + 2);
    QCOMPARE(book.value(QStringLiteral("dimension")).toString(), used);

    const QJsonObject raw = book.value(QStringLiteral("raw")).toObject();
    QCOMPARE(raw.value(QStringLiteral("formulas")).toInt(), 0);
    QCOMPARE(raw.value(QStringLiteral("untypedValues")).toInt(), 0);

    const QJsonObject columns = book.value(QStringLiteral("columns")).toObject();
    for (const char* letter : {"A", "B", "C", "D", "E", "F", "G", "H"}) {
        const QJsonObject column = columns.value(QLatin1String(letter)).toObject();
        QCOMPARE(column.value(QStringLiteral("size")).toDouble(), 8.0);
        const double width = column.value(QStringLiteral("width")).toDouble();
        const double units = column.value(QStringLiteral("units")).toDouble();
        // Wide enough for the widest text at 8 points, and not much wider.
        QVERIFY2(width >= std::min(255.0, 0.75 * units + 0.5) && width <= 0.85 * units + 2.5,
                 qPrintable(QStringLiteral("%1: width %2 for %3 units")
                                .arg(QLatin1String(letter))
                                .arg(width)
                                .arg(units)));
    }
}

} // namespace casefolio::test
