// The list's own export read back by the import: what the program wrote comes back as it was
// stored, dates (zero-filled or not, or none) and done marks included.

#include "ImportTestSupport.h"
#include "list/SheetExport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace casefolio;

namespace {

// Date parts are texts, not numbers, so "1" and "01" stay different and a lost or added zero shows
// in the comparison. The other texts stay empty until a test fills them.
data::ArticleTexts article(const QString& title, const QString& year, const QString& month,
                           const QString& day, bool done) {
    data::ArticleTexts a;
    a.TAITORU = title;
    a.LYEAR = year;
    a.LMONTH = month;
    a.LDAY = day;
    a.KANRYO = data::kanryoText(done);
    return a;
}

// The article as the list shows it and the export takes it: done mark, date, texts.
list::ExportRow exportRow(int gridRow, const data::ArticleTexts& a) {
    // The order of the texts is the order of the exported columns. An article without a date gives
    // "//" here, which the import has to take for an empty date and not for an unreadable one.
    list::ExportRow row;
    row.gridRow = gridRow;
    row.texts = {data::isDone(a.KANRYO) ? QStringLiteral("完了") : QString(),
                 a.LYEAR + QLatin1Char('/') + a.LMONTH + QLatin1Char('/') + a.LDAY,
                 a.TAITORU,
                 a.GAIYOU,
                 a.TAIOUSAKI,
                 a.AITESAKI,
                 a.MEMO};
    return row;
}

} // namespace

class TestImportExport : public QObject {
    Q_OBJECT
  private slots:
    void exportReadsBack() {
        std::vector<data::ArticleTexts> articles;
        // 𠮷 needs two UTF-16 units, which the fill constructor cannot repeat, so each x is
        // replaced. The title has 40 characters in 80 units: just at the limit when characters are
        // counted, far over it when units are.
        data::ArticleTexts full =
            article(QString(40, u'x').replace(QStringLiteral("x"), QStringLiteral("𠮷")),
                    QStringLiteral("2026"), QStringLiteral("12"), QStringLiteral("17"), true);
        full.GAIYOU = QStringLiteral("概要、シナリオ");
        full.TAIOUSAKI = QStringLiteral("https://example.jp/記事?id=1");
        full.AITESAKI = QStringLiteral("㈱髙橋～商事");
        // left counts UTF-16 units: 10 for the opening with its emoji and 2490 for the filling, so
        // 2499 characters, within the memo's limit of 2500.
        full.MEMO = (QStringLiteral("一行目\n二行目😀\n") + QString(2500, u'メ')).left(2500);
        articles.push_back(full);
        articles.push_back(article(QStringLiteral("日付を詰めない"), QStringLiteral("2026"),
                                   QStringLiteral("1"), QStringLiteral("5"), false));
        articles.push_back(article(QStringLiteral("日付を詰める"), QStringLiteral("2026"),
                                   QStringLiteral("01"), QStringLiteral("05"), true));
        articles.push_back(article(QStringLiteral("日付なし"), QString(), QString(), QString(), false));
        // Texts a spreadsheet would take for something else: kept as texts by the export.
        data::ArticleTexts lookalikes = article(QStringLiteral("0012"), QStringLiteral("1999"),
                                                QStringLiteral("2"), QStringLiteral("28"), false);
        lookalikes.GAIYOU = QStringLiteral("=1+1");
        lookalikes.TAIOUSAKI = QStringLiteral("TRUE");
        // Looks like the escapes workbook texts use. Unless the export escapes the underscore
        // itself, a_x0041_b comes back as aAb.
        lookalikes.AITESAKI = QStringLiteral("a_x0041_b _x005F_");
        lookalikes.MEMO = QStringLiteral("  前後の空白\tタブ  ");
        articles.push_back(lookalikes);
        // Days stop at 28, so each month has them. The memos run from empty to four lines and end
        // in a line break, which must survive both ways.
        for (int i = 0; i < 200; ++i) {
            data::ArticleTexts a =
                article(QStringLiteral("記事%1").arg(i), QStringLiteral("2025"), QString::number(i % 12 + 1),
                        QString::number(i % 28 + 1), i % 3 == 0);
            a.MEMO = QStringLiteral("メモ %1\n").arg(i).repeated(i % 5);
            articles.push_back(a);
        }

        // The grid's rows, with a gap where the list had an empty row.
        std::vector<list::ExportRow> rows;
        // Gives grid rows 2, 3, 4, 6, 7 and on: the step of 2 after row 4 leaves row 5 out.
        int gridRow = 2;
        for (const data::ArticleTexts& a : articles) {
            rows.push_back(exportRow(gridRow, a));
            gridRow += gridRow == 4 ? 2 : 1;
        }
        // Declared before the file and the reader, so they are destroyed first and the folder is
        // removed last.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("記事一覧.xlsx"));
        list::writeSheetWorkbook(path, list::SheetSnapshot::fromRows(std::move(rows)), dir.path());

        const import::ImportFile file(path);
        const import::Preview preview = import::readPreview(file, {}, 20);
        QVERIFY(preview.headerFound);
        QCOMPARE(preview.mapping.headerRow, 2);
        // Columns count from 0 for A. The export's table starts in column B, so a field found at 0
        // is as wrong as one not found.
        for (const import::Field field : import::kFields)
            QVERIFY(preview.mapping.column(field) >= 1);

        import::ArticleReader reader(file, preview.settings, preview.mapping, import::LengthPolicy::Refuse);
        import::ImportedRow row;
        size_t i = 0;
        while (reader.next(row)) {
            QVERIFY2(row.storable(), qPrintable(test::problemLine(row.row, row.problems)));
            // Guards articles[i] below: a failed check leaves the test before the index runs past
            // the end.
            QVERIFY(i < articles.size());
            QCOMPARE(test::articleLine(row.article), test::articleLine(articles[i]));
            ++i;
        }
        // Catches rows missing at the end, which the loop alone would not notice.
        QCOMPARE(i, articles.size());
        QCOMPARE(reader.counts().emptyRows, 0);
    }
};

QTEST_GUILESS_MAIN(TestImportExport)
#include "test_import_export.moc"
