// The import's reading: real files in each encoding, separator and date form, workbooks written
// by libxlsxwriter and by hand, bad files with their messages, and the rows that are listed.

#include "ImportTestSupport.h"
#include "import/DateText.h"
#include "import/DelimitedReader.h"
#include "platform/core/Error.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTest>
#include <xlsxwriter.h>

using namespace casefolio;
using import::ColumnMapping;
using import::Field;
using import::ImportFile;
using import::LengthPolicy;
using import::TextEncoding;
using test::encodedText;
using test::readWhole;

// Has to stand outside any namespace and before the first use, so that Qt Test can keep encodings
// in its data columns.
Q_DECLARE_METATYPE(casefolio::import::TextEncoding)

namespace {

// Articles as a Japanese office's CSV has them: a quoted line break and doubled quotes in the
// memo, characters only Windows' Shift_JIS has (①, ㈱, 髙, ～).
const QString kArticlesCsv = QStringLiteral(
    "タイトル,概要,URL,相手先,メモ,日付,完了\r\n"
    "記事その一,概要①,https://example.jp/a,㈱髙橋～商事,\"一行目\r\n二行目 \"\"引用\"\"\",2026/12/17,済\r\n"
    "記事その二,,,,,令和8年1月5日,\r\n");
// What kArticlesCsv must give in each encoding: the quoted CR LF becomes a single LF, doubled
// quotes become one, 令和8年 becomes 2026, 済 becomes 1 and an empty done field 2.
const QStringList kArticlesRead = {
    QStringLiteral("記事その一|概要①|https://example.jp/a|㈱髙橋～商事|一行目\n二行目 \"引用\"|2026|12|17|1"),
    QStringLiteral("記事その二|||||2026|1|5|2"),
};

// Seven columns, so a row put under it needs six commas or it is listed for its column count. The
// first such row is row 2 in the messages.
const QString kHeader = QStringLiteral("タイトル,概要,URL,相手先,メモ,日付,完了\n");

// Exchanges all commas, which works because none of the texts in kArticlesCsv contains a comma or
// a tab of its own. The copy is needed as replace changes the string in place.
QByteArray withTabs(const QString& csv, TextEncoding encoding, bool bom) {
    return encodedText(QString(csv).replace(QLatin1Char(','), QLatin1Char('\t')), encoding, bom);
}

// A workbook written by libxlsxwriter with the shared strings it writes by default, or, in its
// constant-memory mode, every text inline in the sheet.
QByteArray libxlsxwriterWorkbook(const QString& folder, bool inlineStrings) {
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/written.xlsx"));
    lxw_workbook_options options{};
    // In constant-memory mode a row is written out when the next one begins and cannot be reached
    // again, so the cells below are written row by row from the top.
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(path.constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "記事");
    lxw_format* dateFormat = workbook_add_format(workbook);
    format_set_num_format(dateFormat, "yyyy/m/d");
    lxw_format* eraFormat = workbook_add_format(workbook);
    format_set_num_format(eraFormat, "[$-411]ggge\"年\"m\"月\"d\"日\"");
    const char* headers[] = {"件名", "概要", "URL", "相手先", "備考", "日付", "状態"};
    for (lxw_col_t c = 0; c < 7; ++c)
        worksheet_write_string(sheet, 0, c, headers[c], nullptr);
    // A date-formatted serial, a formula with its result, a boolean done flag.
    worksheet_write_string(sheet, 1, 0, "記事Ａ", nullptr);
    // The last argument is the stored result. The import must give this 2 as the text of the
    // summary, not the formula.
    worksheet_write_formula_num(sheet, 1, 1, "=1+1", nullptr, 2);
    worksheet_write_string(sheet, 1, 3, "相手\"先\"", nullptr);
    worksheet_write_string(sheet, 1, 4, "一行目\n二行目", nullptr);
    // Day 46027 is 5 January 2026. Only the cell's format says that it is a date; it comes back
    // zero-filled as 2026, 01, 05.
    worksheet_write_number(sheet, 1, 5, 46027, dateFormat);
    worksheet_write_boolean(sheet, 1, 6, 1, nullptr);
    // A date written as a date, in an era format; a numeric done flag.
    worksheet_write_string(sheet, 2, 0, "記事Ｂ😀", nullptr);
    worksheet_write_formula_str(sheet, 2, 1, "=\"概\"&\"要\"", nullptr, "概要");
    worksheet_write_string(sheet, 2, 2, "https://example.jp/b", nullptr);
    lxw_datetime date = {2019, 5, 1, 0, 0, 0};
    worksheet_write_datetime(sheet, 2, 5, &date, eraFormat);
    worksheet_write_number(sheet, 2, 6, 2, nullptr);
    // A date as text, an empty row before it (passed over), a plain number as a title.
    worksheet_write_number(sheet, 4, 0, 12345, nullptr);
    worksheet_write_string(sheet, 4, 5, "2026/01/05", nullptr);
    worksheet_write_string(sheet, 4, 6, "完了", nullptr);
    // The file is put together on disk here, and the workbook with its sheets and formats is
    // freed, so reading comes after and the pointers are not used again.
    if (workbook_close(workbook) != LXW_NO_ERROR)
        qFatal("workbook_close failed");
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

// A slot ending in _data fills the table for the slot of the same name, which then runs once for
// each row. Most tests build their file as bytes and compare through readWhole, so their expected
// values have the form of articleLine and problemLine.
class TestImportRead : public QObject {
    Q_OBJECT
  private slots:
    // The rows differ only in how the same two articles are encoded and separated, so one expected
    // result, kArticlesRead, serves them all.
    void delimitedFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<TextEncoding>("encoding");
        QTest::addColumn<QString>("separator");

        const QString comma = QStringLiteral(",");
        const QString tab = QStringLiteral("\t");
        QTest::newRow("UTF-8") << encodedText(kArticlesCsv, TextEncoding::Utf8) << TextEncoding::Utf8
                               << comma;
        QTest::newRow("UTF-8 with BOM")
            << encodedText(kArticlesCsv, TextEncoding::Utf8, true) << TextEncoding::Utf8 << comma;
        // The quoted line break turns into a bare LF too, and chopped takes off the last one, so
        // the final record is ended by the end of the file.
        QTest::newRow("UTF-8, LF only, no line end at the end")
            << encodedText(
                   QString(kArticlesCsv).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).chopped(1),
                   TextEncoding::Utf8)
            << TextEncoding::Utf8 << comma;
        QTest::newRow("Shift_JIS (CP932)")
            << encodedText(kArticlesCsv, TextEncoding::ShiftJis) << TextEncoding::ShiftJis << comma;
        QTest::newRow("Shift_JIS, tabs")
            << withTabs(kArticlesCsv, TextEncoding::ShiftJis, false) << TextEncoding::ShiftJis << tab;
        // Excel's "Unicode text".
        QTest::newRow("UTF-16LE with BOM, tabs")
            << withTabs(kArticlesCsv, TextEncoding::Utf16LE, true) << TextEncoding::Utf16LE << tab;
        QTest::newRow("UTF-16BE with BOM")
            << encodedText(kArticlesCsv, TextEncoding::Utf16BE, true) << TextEncoding::Utf16BE << comma;
        // With no mark to go by, the encoding has to be told from the bytes themselves.
        QTest::newRow("UTF-16LE without BOM")
            << encodedText(kArticlesCsv, TextEncoding::Utf16LE) << TextEncoding::Utf16LE << comma;
    }
    void delimitedFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(TextEncoding, encoding);
        QFETCH(QString, separator);
        // Also through a real file, as a window opens it.
        QTemporaryDir dir;
        QFile out(dir.filePath(QStringLiteral("記事.csv")));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        // Closing writes out what QFile still buffers; without it ImportFile could find a short or
        // empty file.
        out.close();
        const ImportFile file(out.fileName());
        QCOMPARE(file.kind(), import::FileKind::DelimitedText);
        QCOMPARE(file.detectedEncoding(), encoding);
        QCOMPARE(QString(QChar(file.detectedSeparator())), separator);
        const test::ReadOutcome outcome = readWhole(file);
        QVERIFY(outcome.preview.headerFound);
        QCOMPARE(outcome.preview.mapping.headerRow, 1);
        // Compared before the stored rows, so a row refused by mistake fails here with its reason
        // in the output.
        QCOMPARE(outcome.listed, QStringList());
        QCOMPARE(outcome.stored, kArticlesRead);
        QCOMPARE(outcome.counts.articles, 2);

        // The same rows whatever the size of the chunks read: every character, quote and line
        // end falls on a chunk's edge somewhere.
        const auto rowsRead = [&](qint64 chunkBytes) {
            // The reader takes over the device, so each call makes a new one. The length of the
            // byte order mark is passed along so that the mark is skipped and not read into the
            // first header.
            auto buffer = std::make_unique<QBuffer>();
            buffer->setData(bytes);
            buffer->open(QIODevice::ReadOnly);
            import::DelimitedReader reader(std::move(buffer), encoding, separator.at(0).unicode(),
                                           import::byteOrderMarkLength(bytes, encoding), chunkBytes);
            QStringList rows;
            import::SourceRow row;
            while (reader.next(row)) {
                QStringList cells;
                for (const import::SourceCell& cell : row.cells)
                    cells.append(QString::number(cell.column) + QLatin1Char('=') + cell.text);
                // Row, line, field count and cell columns go into the string as well, so a chunk
                // edge that upsets a count is caught even where the texts come out right.
                rows.append(QStringLiteral("%1/%2/%3 ").arg(row.row).arg(row.line).arg(row.fieldCount) +
                            cells.join(QLatin1Char('|')));
            }
            return rows;
        };
        // 64 KiB holds the whole test file in one chunk, which makes this the result to compare
        // with. Three rows are the header and two articles: the quoted line break must not start a
        // fourth.
        const QStringList whole = rowsRead(64 * 1024);
        QCOMPARE(whole.size(), 3);
        // With chunks of one byte each character of several bytes and each CR LF is split; the
        // larger sizes move the edges to other places.
        for (const qint64 chunk : {1, 2, 3, 5})
            QCOMPARE(rowsRead(chunk), whole);
    }

    // Each date form and done mark, read from a file.
    void fieldForms_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("done");
        QTest::addColumn<bool>("numbersAreDates");
        QTest::addColumn<QString>("expected"); // year|month|day|done, or the listed reason

        // Turns UTF-8 literals into the table's strings. expected holds either the last four
        // fields of articleLine or a part of the reason for listing the row.
        const auto row = [](const char* name, const char* date, const char* done, const char* expected,
                            bool serials = false) {
            QTest::newRow(name) << QString::fromUtf8(date) << QString::fromUtf8(done) << serials
                                << QString::fromUtf8(expected);
        };
        row("slashes", "2026/12/17", "済", "2026|12|17|1");
        // The parts are kept as they were written: 1 stays 1 here, and 01 stays 01 in the next
        // row.
        row("slashes kept as written", "2026/1/5", "", "2026|1|5|2");
        row("zero-filled kept", "2026/01/05", "完了", "2026|01|05|1");
        row("hyphens", "2026-12-17", "1", "2026|12|17|1");
        row("kanji", "2026年12月17日", "TRUE", "2026|12|17|1");
        row("full-width digits", "２０２６年１月５日", "true", "2026|1|5|1");
        row("with weekday and time", "2026/12/17(木) 10:30", "未", "2026|12|17|2");
        // Reiwa 1 is 2019, so year 8 is 2019 + 7 = 2026.
        row("Reiwa", "令和8年12月17日", "未対応", "2026|12|17|2");
        // 元 stands for the first year of an era and has to be read as 1.
        row("Reiwa first year", "令和元年5月1日", "2", "2019|5|1|2");
        // Heisei 1 is 1989, so year 31 is 1989 + 30 = 2019. This is the era's last day, as 7
        // January 1989 below is the last of Showa.
        row("Heisei", "平成31年4月30日", "FALSE", "2019|4|30|2");
        row("Showa", "昭和64年1月7日", "済", "1989|1|7|1");
        // H is Heisei: 1989 + 29 = 2018. The done mark beside it is a full-width 1.
        row("era letter", "H30.1.5", "１", "2018|1|5|1");
        row("empty date", "", "", "|||2");
        // What exportRow's form of a date gives when year, month and day are all empty.
        row("the export's empty date", "//", "", "|||2");
        row("serial when asked", "46373", "", "2026|12|17|2", true);
        // 2026 is no leap year, and February has no 30th in any year. The date is refused, not
        // moved on into March.
        row("no such day", "2026/2/30", "", "日付として読めません（「2026/2/30」）");
        // Heisei began on 8 January 1989, so 7 January of its first year does not exist in that
        // era, though the day itself does.
        row("before the era", "平成1年1月7日", "", "日付として読めません");
        row("words", "来週", "", "日付として読めません（「来週」）");
        // The same number as in the serial row above, but without the flag: it might be something
        // else than a date, so the row is listed.
        row("a number unless asked", "46373", "", "日付の欄が日付ではなく数値です（46373）");
        // The 1900 date system gives this number to 29 February 1900, a day the calendar never
        // had.
        row("the serial that is no day", "60", "", "日付として読めません", true);
        // The century is not guessed.
        row("two-digit year", "26/12/17", "", "日付として読めません");
        row("unknown done mark", "2026/12/17", "たぶん", "完了の欄が読めません（「たぶん」）");
    }
    void fieldForms() {
        QFETCH(QString, date);
        QFETCH(QString, done);
        QFETCH(bool, numbersAreDates);
        QFETCH(QString, expected);
        // Date and done mark go in without quotes, so a form that contains a comma would need them
        // added here.
        const ImportFile file = ImportFile::fromBytes(
            encodedText(QStringLiteral("タイトル,日付,完了\r\n記事,%1,%2\r\n").arg(date, done),
                        TextEncoding::Utf8),
            QStringLiteral("forms.csv"));
        const import::Preview preview = import::readPreview(file, {}, 10);
        // Keeps the columns and header row the preview found and changes only the flag, so the
        // cases differ in nothing but how a bare number is taken.
        ColumnMapping mapping = preview.mapping;
        mapping.numbersAreDateSerials = numbersAreDates;
        const test::ReadOutcome outcome = readWhole(file, LengthPolicy::Refuse, {}, mapping);
        // The file has one article, so it is either stored or listed. The five bars after the
        // title stand for the empty summary, URL, counterparty and memo.
        if (outcome.stored.size() == 1) {
            QCOMPARE(outcome.stored.first(), QStringLiteral("記事|||||") + expected);
        } else {
            QCOMPARE(outcome.listed.size(), 1);
            QVERIFY2(outcome.listed.first().contains(expected), qPrintable(outcome.listed.first()));
        }
    }

    void workbooksByLibxlsxwriter_data() {
        QTest::addColumn<bool>("inlineStrings");
        QTest::newRow("shared strings") << false;
        QTest::newRow("inline strings") << true;
    }
    void workbooksByLibxlsxwriter() {
        QFETCH(bool, inlineStrings);
        QTemporaryDir dir;
        const ImportFile file = ImportFile::fromBytes(libxlsxwriterWorkbook(dir.path(), inlineStrings),
                                                      QStringLiteral("written.xlsx"));
        QCOMPARE(file.kind(), import::FileKind::Workbook);
        QCOMPARE(file.sheets().size(), size_t{1});
        QCOMPARE(file.sheets()[0].name, QStringLiteral("記事"));
        const test::ReadOutcome outcome = readWhole(file);
        QCOMPARE(outcome.listed, QStringList());
        // Dates that were serials come back zero-filled, and so does the text date, which was
        // written that way. The boolean and 完了 both give 1, the number 2 gives 2.
        QCOMPARE(outcome.stored, (QStringList{
                                     QStringLiteral("記事Ａ|2||相手\"先\"|一行目\n二行目|2026|01|05|1"),
                                     QStringLiteral("記事Ｂ😀|概要|https://example.jp/b|||2019|05|01|2"),
                                     QStringLiteral("12345|||||2026|01|05|1"),
                                 }));
        QCOMPARE(outcome.counts.emptyRows, 0); // the empty sheet row 4 is not written at all
    }

    // Many long texts, met again out of order: the packed table gives each back unchanged.
    void sharedStringsOutOfOrder() {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("many.xlsx")));
        lxw_workbook* workbook = workbook_new(path.constData());
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
        worksheet_write_string(sheet, 0, 0, "タイトル", nullptr);
        worksheet_write_string(sheet, 0, 1, "メモ", nullptr);
        constexpr int kTexts = 600; // about 180,000 characters: many more blocks than are unpacked at once
        const auto memo = [](int i) {
            // The number in front makes each memo different, so a wrong table entry shows at once.
            // Lengths vary from 200 to 349 filling characters, so texts do not begin at regular
            // places in the table.
            return QStringLiteral("メモ%1 ").arg(i) + QString(200 + i % 150, QChar(u'あ' + i % 80)) +
                   QStringLiteral("😀");
        };
        QStringList expected;
        for (int r = 0; r < 2 * kTexts; ++r) {
            // The first half writes each memo once in order. In the second, 7919 shares no factor
            // with 600, so each memo comes up once more in a scattered order: r = 600 gives 0, 601
            // gives 119, 602 gives 238.
            const int i = r < kTexts ? r : (r * 7919) % kTexts;
            // The titles are strings as well and stand between the memos in the shared table.
            worksheet_write_string(sheet, static_cast<lxw_row_t>(r + 1), 0,
                                   QString::number(r).toUtf8().constData(), nullptr);
            worksheet_write_string(sheet, static_cast<lxw_row_t>(r + 1), 1, memo(i).toUtf8().constData(),
                                   nullptr);
            expected.append(QString::number(r) + QStringLiteral("||||") + memo(i) + QStringLiteral("||||2"));
        }
        QCOMPARE(workbook_close(workbook), LXW_NO_ERROR);
        const test::ReadOutcome outcome = readWhole(ImportFile(QString::fromLocal8Bit(path)));
        QCOMPARE(outcome.listed, QStringList());
        QCOMPARE(outcome.stored, expected);
    }

    // What libxlsxwriter does not write: phonetic readings, rich text, escapes, cells without
    // their reference, a date cell, error values, a formula without its result, the 1904 date
    // system, a hidden first sheet and a chart sheet.
    void workbookByHand() {
        const QByteArray ns =
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
            "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
        const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
        // The header is in row 2. The next row has no number and its cells no reference, so their
        // places follow from what came before. Row 7 leaves out column B, and in row 8 the title
        // is a formula with no stored value. Indexes 0 to 3 point into the shared strings, where
        // the phonetic readings must not become part of the text.
        test::ZipEntries entries = test::workbookEntries(
            "<row r=\"2\"><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c></row>"
            "<row><c t=\"s\"><v>3</v></c><c t=\"inlineStr\"><is><t>a_x000D_\nb _x005F_x0041_</t></is></c>"
            "<c t=\"d\"><v>2026-12-17T00:00:00</v></c></row>"
            "<row r=\"7\"><c r=\"A7\" t=\"str\"><v>数式の文字</v><f>B7</f></c><c r=\"C7\" "
            "s=\"1\"><v>44911</v></c></row>"
            "<row r=\"8\"><c r=\"A8\"><f>1/0</f></c><c r=\"B8\" t=\"e\"><v>#DIV/0!</v></c></row>",
            "<si><t>件名</t><rPh sb=\"0\" eb=\"2\"><t>ケンメイ</t></rPh><phoneticPr fontId=\"1\"/></si>"
            "<si><t>メモ</t></si><si><t>日付</t></si>"
            "<si><r><rPr><b/></rPr><t>太字</t></r><r><t xml:space=\"preserve\"> と普通</t></r>"
            "<rPh sb=\"0\" eb=\"1\"><t>フトジ</t></rPh></si>",
            "<numFmts count=\"1\"><numFmt numFmtId=\"164\" "
            "formatCode=\"[$-411]ggge&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>"
            "</numFmts><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>",
            "<workbookPr date1904=\"1\"/>");
        // A hidden sheet first and a chart sheet last.
        for (auto& [name, content] : entries) {
            // Replaces the whole part. The hidden sheet and 記事 share rId1 and so the same sheet
            // XML, which is why choosing either gives the same rows.
            if (name == QStringLiteral("xl/workbook.xml"))
                content = "<workbook " + ns +
                          "><workbookPr date1904=\"true\"/><sheets>"
                          "<sheet name=\"隠し\" sheetId=\"2\" state=\"hidden\" r:id=\"rId1\"/>"
                          "<sheet name=\"記事\" sheetId=\"1\" r:id=\"rId1\"/>"
                          "<sheet name=\"グラフ\" sheetId=\"3\" r:id=\"rId9\"/></sheets></workbook>";
            // No entry is made for the chart sheet's target, so the file has to open on the
            // strength of the relationship's type alone.
            if (name == QStringLiteral("xl/_rels/workbook.xml.rels"))
                content.replace("</Relationships>",
                                "<Relationship Id=\"rId9\" Type=\"" + rel +
                                    "chartsheet\" Target=\"chartsheets/sheet1.xml\"/></Relationships>");
        }
        const ImportFile file =
            ImportFile::fromBytes(test::zipBytes(entries), QStringLiteral("by hand.xlsx"));
        QCOMPARE(file.sheets().size(), size_t{3});
        QVERIFY(file.sheets()[0].hidden);
        QVERIFY(!file.sheets()[2].worksheet);
        // With no sheet chosen the hidden first one is passed over and index 1 is taken.
        QCOMPARE(file.resolve({}).sheet, 1);
        QVERIFY(file.date1904());
        const test::ReadOutcome outcome = readWhole(file);
        QCOMPARE(outcome.preview.mapping.headerRow, 2);
        // _x000D_ and the line break after it are a CR LF and become one LF; _x005F_ is an
        // underscore, so the text ends in _x0041_ and not in A. In the 1904 system days count from
        // 1462 days later, so 44911 means 44911 + 1462 = 46373 of the usual system, 17 December
        // 2026.
        QCOMPARE(outcome.stored, (QStringList{
                                     QStringLiteral("太字 と普通||||a\nb _x0041_|2026|12|17|2"),
                                     QStringLiteral("数式の文字|||||2026|12|17|2"),
                                 }));
        // Row 8 has two faults, and both have to appear in its one line.
        QCOMPARE(outcome.listed.size(), 1);
        QVERIFY(outcome.listed[0].startsWith(
            QStringLiteral("8: タイトルの欄は数式で、その結果がファイルにありません")));
        QVERIFY(outcome.listed[0].contains(QStringLiteral("メモの欄がエラー値です（#DIV/0!）")));

        // The chart sheet has no table; the hidden one can be chosen.
        QVERIFY_THROWS_EXCEPTION(Error, file.openRows({std::nullopt, std::nullopt, 2}));
        QCOMPARE(readWhole(file, LengthPolicy::Refuse, {std::nullopt, std::nullopt, 0}).stored.size(), 2);
    }

    // Files that cannot be read at all: a message that says why, never a crash or a hang.
    void badFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");

        // The folder may go when this function returns, since the workbook is kept as bytes.
        QTemporaryDir dir;
        const QByteArray workbook = libxlsxwriterWorkbook(dir.path(), false);
        QTest::newRow("not a workbook") << QByteArray("タイトル,メモ\n") << QStringLiteral("a.xlsx")
                                        << QStringLiteral("ワークブック（.xlsx）ではありません");
        QTest::newRow("old .xls") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0')
                                  << QStringLiteral("a.xls") << QStringLiteral("古い形式のブック（.xls）");
        // A zip archive has its directory at the end, so the first half alone has lost it.
        QTest::newRow("cut off zip") << workbook.left(workbook.size() / 2) << QStringLiteral("a.xlsx")
                                     << QStringLiteral("ファイルの終わりが欠けています");
        QByteArray garbled = workbook;
        // Inside the sheet's packed data: found by its local header's name.
        const qsizetype sheetAt = garbled.indexOf("xl/worksheets/sheet1.xml");
        // Starts 60 bytes on, well past the name's own 24 bytes, and changes 140 bytes. XOR with a
        // non-zero value alters each of them. indexOf finds the local header since the directory,
        // which repeats the name, comes last.
        for (qsizetype i = sheetAt + 60; i < sheetAt + 200; ++i)
            garbled[i] = static_cast<char>(garbled[i] ^ 0x5A);
        QTest::newRow("damaged zip") << garbled << QStringLiteral("a.xlsx")
                                     << QStringLiteral("ワークブックが壊れています");
        QTest::newRow("zip without a workbook")
            << test::zipBytes({{QStringLiteral("word/document.xml"), "<document/>"}})
            << QStringLiteral("a.xlsx") << QStringLiteral("Excel のブック（.xlsx）ではありません");
        QTest::newRow("OpenDocument")
            << test::zipBytes({{QStringLiteral("mimetype"), "application/vnd.oasis"},
                               {QStringLiteral("content.xml"), "<x/>"}})
            << QStringLiteral("a.ods") << QStringLiteral("OpenDocument 形式");
        // A row element without cells counts as nothing. The message names the sheet that
        // workbookEntries puts in the workbook.
        QTest::newRow("empty sheet") << test::zipBytes(test::workbookEntries("<row r=\"1\"/>"))
                                     << QStringLiteral("a.xlsx")
                                     << QStringLiteral("シート「記事」には何も入っていません");
        QTest::newRow("sheet XML broken")
            << test::zipBytes(test::workbookEntries("<row r=\"1\"><c><v>1</row>")) << QStringLiteral("a.xlsx")
            << QStringLiteral("ワークブックが壊れています");
        test::ZipEntries declared =
            test::workbookEntries("<row r=\"1\"><c t=\"inlineStr\"><is><t>&a;</t></is></c></row>");
        // Index 3 is the sheet's XML in workbookEntries. The cell's only text is the entity
        // declared here; the file must be refused for the declaration, not read with the entity
        // filled in as a header.
        declared[3].second.replace("<worksheet", "<!DOCTYPE worksheet [<!ENTITY a \"タイトル\">]><worksheet");
        QTest::newRow("document type declaration")
            << test::zipBytes(declared) << QStringLiteral("a.xlsx") << QStringLiteral("文書型宣言があります");
        // 20 MB of spaces packed to some kilobytes: a zip bomb's ratio.
        QTest::newRow("zip bomb") << test::zipBytes(test::workbookEntries(QByteArray(20 << 20, ' ')))
                                  << QStringLiteral("a.xlsx") << QStringLiteral("展開すると大きすぎます");
        QTest::newRow("empty file") << QByteArray() << QStringLiteral("a.csv") << QStringLiteral("空です");
        // The length is given because the bytes contain zeros, at the first of which a plain C
        // string would end.
        QTest::newRow("binary as CSV")
            << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16) << QStringLiteral("a.csv")
            << QStringLiteral("テキストファイルではありません");
        // Separators, blanks and tabs alone do not make a row.
        QTest::newRow("only empty lines") << QByteArray("\r\n,,,\r\n \t\r\n") << QStringLiteral("a.csv")
                                          << QStringLiteral("何も入っていません");
    }
    void badFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, message);
        // Opening and reading are both inside the try, as the Error may come from either. An
        // exception of another type is not caught here and fails the test.
        try {
            const ImportFile file = ImportFile::fromBytes(bytes, name);
            readWhole(file);
            if (!message.isEmpty())
                QFAIL("read without an error");
        } catch (const Error& e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
    }

    // Rows that cannot be stored as they are: each listed with its row number and reason.
    void listedRows_data() {
        // listed holds the beginnings of the expected lines, stored the number of rows that must
        // still get through, which shows that one bad row does not stop those after it.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("stored");

        const auto utf8 = [](const QString& text) { return text.toUtf8(); };
        // The header has three columns, so row 2 with two and row 4 with four are listed, and only
        // row 3 is stored.
        QTest::newRow("mixed column counts")
            << utf8(QStringLiteral("タイトル,メモ,日付\na,b\nc,d,2026/1/1\ne,f,2026/1/1,x\n"))
            << QStringList{QStringLiteral("2: 列の数がほかの行と違います（この行は 2 列、1 行目は 3 列）"),
                           QStringLiteral("4: 列の数がほかの行と違います（この行は 4 列")}
            << 1;
        // The full length is reported, and the short row after the long one is still read.
        QTest::newRow("cell of 100,000 characters")
            << utf8(kHeader + QStringLiteral("長い,,,,%1,,\n短い,,,,,,\n").arg(QString(100000, u'あ')))
            << QStringList{QStringLiteral("2: メモが長すぎます（2500 文字まで、この行は 100000 文字）")} << 1;
        // The open quote takes in all that follows, so the records b and c become part of row 2's
        // memo and nothing is left to store.
        QTest::newRow("a quote never closed")
            << utf8(kHeader + QStringLiteral("a,,,,\"memo,,\nb,,,,,,\nc,,,,,,\n"))
            << QStringList{QStringLiteral(
                   "2: 引用符 (\") が閉じられないままファイルが終わりました（2 行目から")}
            << 0;
        // Reading picks up again at the next record, which is valid: a line break inside the
        // quoted title, and four quotes that stand for a memo of one quote.
        QTest::newRow("text after the closing quote")
            << utf8(kHeader + QStringLiteral("\"a\"b,,,,,,\n\"x\ny\",,,,\"\"\"\",,\n"))
            << QStringList{QStringLiteral("2: 引用符 (\") で囲んだ欄の後に文字が続いています（1 列目）")}
            << 1;
        QTest::newRow("title empty") << utf8(kHeader + QStringLiteral(",概要だけ,,,,,\n"))
                                     << QStringList{QStringLiteral("2: タイトルが空です")} << 0;
        // Counted as the database counts: 𠮷 and 😀 are one character each.
        QTest::newRow("title over 40 characters")
            << utf8(kHeader + QString(41, u'x').replace(QStringLiteral("x"), QStringLiteral("𠮷")) +
                    QStringLiteral(",,,,,,\n") +
                    QString(40, u'x').replace(QStringLiteral("x"), QStringLiteral("😀")) +
                    QStringLiteral(",,,,,,\n"))
            << QStringList{QStringLiteral("2: タイトルが長すぎます（40 文字まで、この行は 41 文字）")} << 1;
        // All three reasons come in one line, in the order of the fields, not just the first.
        QTest::newRow("summary, URL, counterparty over 40")
            << utf8(kHeader + QStringLiteral("a,%1,%1,%1,,,\n").arg(QString(41, u'b')))
            << QStringList{QStringLiteral("2: 概要が長すぎます（40 文字まで、この行は 41 文字）; "
                                          "URL が長すぎます（40 文字まで、この行は 41 文字）; "
                                          "相手先が長すぎます（40 文字まで、この行は 41 文字）")}
            << 0;
        // The two bytes are appended raw because no QString encodes to them. Only the field that
        // holds them is named, and the row after it is stored.
        QTest::newRow("bytes that are no UTF-8")
            << utf8(kHeader) + QByteArray("a,b\xFF\xFE,,,,,\nc,,,,,,\n")
            << QStringList{QStringLiteral("2: 概要の欄に UTF-8 として読めない文字があります")} << 1;
        QTest::newRow("row numbers count records, not lines")
            << utf8(kHeader + QStringLiteral("a,,,,\"1\n2\n3\",,\nb,,,,,明日,\n"))
            << QStringList{QStringLiteral("3: 日付として読めません（「明日」）")} << 1;
    }
    void listedRows() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, listed);
        QFETCH(int, stored);
        const test::ReadOutcome outcome = readWhole(ImportFile::fromBytes(bytes, QStringLiteral("rows.csv")));
        // Checked first, so that the index below is valid in both lists.
        QCOMPARE(outcome.listed.size(), listed.size());
        for (qsizetype i = 0; i < listed.size(); ++i)
            QVERIFY2(outcome.listed[i].startsWith(listed[i]), qPrintable(outcome.listed[i]));
        QCOMPARE(outcome.stored.size(), stored);
        QCOMPARE(outcome.counts.listed, listed.size());
    }

    void workbookCellOfAbsurdSize() {
        // Far above the 32,767 characters Excel allows in a cell; only a file made by hand has
        // such a cell. The import must still report its length, or cut it to 40.
        const ImportFile file =
            ImportFile::fromBytes(test::zipBytes(test::workbookEntries(
                                      "<row r=\"1\"><c t=\"inlineStr\"><is><t>タイトル</t></is></c></row>"
                                      "<row r=\"2\"><c t=\"inlineStr\"><is><t>" +
                                      QString(100000, u'字').toUtf8() + "</t></is></c></row>")),
                                  QStringLiteral("long.xlsx"));
        QCOMPARE(readWhole(file).listed,
                 QStringList{QStringLiteral("2: タイトルが長すぎます（40 文字まで、この行は 100000 文字）")});
        const test::ReadOutcome cut = readWhole(file, LengthPolicy::Cut);
        QCOMPARE(cut.stored, QStringList{QString(40, u'字') + QStringLiteral("||||||||2")});
    }

    // Cutting instead of refusing: the texts are cut to their limits and each cut is named.
    void cutToLimits() {
        // Row 2 is too long in two fields, title 45 and memo 3000. Row 3 has no title, which no
        // cutting can cure.
        const QByteArray csv =
            (kHeader +
             QStringLiteral("%1,ok,,,%2,,\n,empty title,,,,,\n").arg(QString(45, u't'), QString(3000, u'メ')))
                .toUtf8();
        const test::ReadOutcome outcome =
            readWhole(ImportFile::fromBytes(csv, QStringLiteral("cut.csv")), LengthPolicy::Cut);
        QCOMPARE(outcome.stored, QStringList{QString(40, u't') + QStringLiteral("|ok|||") +
                                             QString(2500, u'メ') + QStringLiteral("||||2")});
        // The same row is in stored as well: a cut does not keep a row from being stored, it is
        // only told.
        QCOMPARE(outcome.cut,
                 QStringList{QStringLiteral("2: タイトルを 40 文字に切り詰めました（元は 45 文字）; "
                                            "メモを 2500 文字に切り詰めました（元は 3000 文字）")});
        // Cutting mends lengths only.
        QCOMPARE(outcome.listed, QStringList{QStringLiteral("3: タイトルが空です")});
        // Two articles were read: one was cut and stored, the other is in neither count.
        QCOMPARE(outcome.counts.cut, 1);
        QCOMPARE(outcome.counts.storable, 1);
    }

    void emptyRowsArePassedOver() {
        const QByteArray csv = "\r\nタイトル,メモ\r\n\r\na,b\r\n,\r\n \t, \r\nc,d\r\n\r\n";
        const test::ReadOutcome outcome = readWhole(ImportFile::fromBytes(csv, QStringLiteral("e.csv")));
        QCOMPARE(outcome.preview.mapping.headerRow, 2);
        QCOMPARE(outcome.stored.size(), 2);
        QCOMPARE(outcome.listed, QStringList());
        QCOMPARE(outcome.counts.emptyRows, 4);
    }

    // The header row found under a title row, as in the list's own export (A1 記事一覧, headers
    // B2:H2); a file without any header is read once the person names the columns.
    void headerRow() {
        const QByteArray csv =
            QStringLiteral("記事一覧,,,\n,対応,日付,タイトル\n\n,完了,2026/1/5,記事\n").toUtf8();
        const import::Preview preview =
            import::readPreview(ImportFile::fromBytes(csv, QStringLiteral("h.csv")), {}, 10);
        QVERIFY(preview.headerFound);
        QCOMPARE(preview.mapping.headerRow, 2);
        // Columns count from 0, so 1 is B. A field the header does not name gives -1.
        QCOMPARE(preview.mapping.column(Field::Done), 1);
        QCOMPARE(preview.mapping.column(Field::Date), 2);
        QCOMPARE(preview.mapping.column(Field::Title), 3);
        QCOMPARE(preview.mapping.column(Field::Memo), -1);
        // A column is shown by its letter, followed by the header text if it has one.
        QCOMPARE(preview.columnNames(),
                 (QStringList{QStringLiteral("A"), QStringLiteral("B 対応"), QStringLiteral("C 日付"),
                              QStringLiteral("D タイトル")}));
        QCOMPARE(preview.articles.size(), size_t{1});
        QCOMPARE(test::articleLine(preview.articles[0].article), QStringLiteral("記事|||||2026|1|5|1"));

        const ImportFile bare =
            ImportFile::fromBytes(QByteArray("one,2026/1/5\ntwo,2026/1/6\n"), QStringLiteral("b.csv"));
        // Neither row holds a known header name, so the mapping stays as a new one is, and the
        // reader refuses to start with no columns named.
        const import::Preview unknown = import::readPreview(bare, {}, 10);
        QVERIFY(!unknown.headerFound);
        QCOMPARE(unknown.mapping, ColumnMapping());
        QVERIFY_THROWS_EXCEPTION(Error,
                                 import::ArticleReader(bare, {}, unknown.mapping, LengthPolicy::Refuse));
        // No header row is set here, so the first row of the file is read as an article too.
        ColumnMapping named;
        named.setColumn(Field::Title, 0);
        named.setColumn(Field::Date, 1);
        QCOMPARE(readWhole(bare, LengthPolicy::Refuse, {}, named).stored,
                 (QStringList{QStringLiteral("one|||||2026|1|5|2"), QStringLiteral("two|||||2026|1|6|2")}));
    }

    // The person changes what was found: the encoding of a Shift_JIS file whose first megabyte
    // is plain ASCII, a separator the guess got wrong.
    void changedSettings() {
        QString text = QStringLiteral("Title,Memo\r\n");
        // About 28 bytes a row, some 1.6 million in all, so the Japanese row lies beyond the first
        // megabyte.
        for (int i = 0; i < 60000; ++i)
            text += QStringLiteral("row %1,plain ascii memo\r\n").arg(i);
        text += QStringLiteral("日本語の記事,メモ①\r\n");
        const ImportFile file =
            ImportFile::fromBytes(encodedText(text, TextEncoding::ShiftJis), QStringLiteral("s.csv"));
        // Plain ASCII is the same in UTF-8 and Shift_JIS, so the start of the file cannot tell
        // them apart.
        QCOMPARE(file.detectedEncoding(), TextEncoding::Utf8);
        const test::ReadOutcome asFound = readWhole(file);
        // One header and 60,000 rows come before it, so the Japanese row is 60002. The ASCII rows
        // read correctly even in the wrong encoding.
        QCOMPARE(asFound.listed.size(), 1);
        QVERIFY2(asFound.listed[0].startsWith(
                     QStringLiteral("60002: タイトルの欄に UTF-8 として読めない文字があります")),
                 qPrintable(asFound.listed[0]));
        // The encoding given here takes the place of the detected one; the empty settings are left
        // to be found.
        const test::ReadOutcome changed =
            readWhole(file, LengthPolicy::Refuse, {TextEncoding::ShiftJis, {}, {}});
        QCOMPARE(changed.listed, QStringList());
        QCOMPARE(changed.stored.last(), QStringLiteral("日本語の記事||||メモ①||||2"));

        const ImportFile tabs = ImportFile::fromBytes(
            QStringLiteral("タイトル\tメモ\r\n記事\t1,2,3,4,5\r\n").toUtf8(), QStringLiteral("t.txt"));
        // The file has one tab in each line but four commas in the second, and the guess goes to
        // the comma. The header is then one single cell with a tab inside, which no field matches.
        QCOMPARE(tabs.detectedSeparator(), u',');
        QVERIFY(!import::readPreview(tabs, {}, 10).headerFound);
        const test::ReadOutcome byTabs =
            readWhole(tabs, LengthPolicy::Refuse, {std::nullopt, u'\t', std::nullopt});
        // Once the tab is the separator, the commas are plain text of the memo.
        QCOMPARE(byTabs.stored, QStringList{QStringLiteral("記事||||1,2,3,4,5||||2")});
    }

    // A row is named by its record's number, as a spreadsheet program shows it; its first line
    // is there too, for a text editor.
    void rowAndLineNumbers() {
        const QByteArray csv =
            (kHeader + QStringLiteral("a,,,,\"1\r\n2\n3\",,\r\n\r\nb,,,,,明日,\r\n")).toUtf8();
        import::ArticleReader reader(
            ImportFile::fromBytes(csv, QStringLiteral("n.csv")), {},
            import::readPreview(ImportFile::fromBytes(csv, QStringLiteral("n.csv")), {}, 5).mapping,
            LengthPolicy::Refuse);
        import::ImportedRow row;
        QVERIFY(reader.next(row));
        QCOMPARE(row.row, 2);
        QCOMPARE(row.line, 2);
        QCOMPARE(row.article.MEMO, QStringLiteral("1\n2\n3"));
        // next also returns rows that cannot be stored: 明日 is no readable date, yet the row
        // arrives with its numbers. The empty row 3 is counted but not returned.
        QVERIFY(reader.next(row));
        QCOMPARE(row.row, 4);
        QCOMPARE(row.line, 6);
        QVERIFY(!reader.next(row));
        QCOMPARE(reader.counts().emptyRows, 1);
    }

    // A preview reads the first rows only; the rows stream, one at a time.
    void previewReadsTheStartOnly() {
        QString text = kHeader;
        for (int i = 0; i < 50000; ++i)
            text += QStringLiteral("記事%1,,,,メモ,2026/1/5,\n").arg(i);
        const ImportFile file = ImportFile::fromBytes(text.toUtf8(), QStringLiteral("big.csv"));
        const import::Preview preview = import::readPreview(file, {}, 10);
        // The ten rows include the header, which leaves nine articles.
        QCOMPARE(preview.rows.size(), size_t{10});
        QCOMPARE(preview.articles.size(), size_t{9});
        QVERIFY(preview.moreRows);
        // Opened apart from the preview, so bytesRead counts only what these ten rows took.
        const std::unique_ptr<import::RowSource> rows = file.openRows(preview.settings);
        import::SourceRow row;
        for (int i = 0; i < 10; ++i)
            QVERIFY(rows->next(row));
        // The source may read ahead by whole chunks, so there is no exact figure to expect. The
        // quarter of about 1.5 million bytes leaves room for that, but fails if the file is taken
        // in whole.
        QVERIFY(rows->bytesRead() < rows->bytesTotal() / 4);
    }
};

QTEST_GUILESS_MAIN(TestImportRead)
#include "test_import_read.moc"
