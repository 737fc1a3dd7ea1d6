#include "WorkbookReader.h"

#include "DateText.h"
#include "SharedStrings.h"
#include "TextLimits.h"
#include "ZipArchive.h"
#include "platform/core/Error.h"

#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>
#include <cmath>
#include <unordered_map>

namespace casefolio::import {

namespace {

// Limits of the parts of a workbook, unpacked. A sheet of 100,000 articles with memos of a few
// hundred characters is about 200 MB; a million, 2 GB.
constexpr qint64 kMaxSmallPart = qint64{64} << 20;    // relations, workbook, styles
constexpr qint64 kMaxSharedStrings = qint64{1} << 30; // all texts of the workbook
constexpr qint64 kMaxSheet = qint64{4} << 30;
// The most XML read without one token ending: a cell of tens of millions of characters is no
// article's; stopping there keeps the XML reader's buffer bounded.
constexpr qint64 kMaxTokenBytes = qint64{32} << 20;
// Sheets are a few elements deep; deeper nesting is no workbook's.
constexpr int kMaxDepth = 64;

EntryLimits limitsFor(qint64 maxBytes) {
    EntryLimits limits;
    limits.maxBytes = maxBytes;
    return limits;
}

QString damaged(const QString& detail) {
    return QStringLiteral("ワークブックが壊れています（%1）").arg(detail);
}

// One XML part of the archive, read token by token with the checks every part needs.
class XmlPart {
  public:
    XmlPart(const ZipArchive& archive, quint64 index, qint64 maxBytes, QString name)
        : m_device(archive.open(index, limitsFor(maxBytes))), m_xml(m_device.get()), m_name(std::move(name)) {
        m_device->setMaxBytesBetweenMarks(kMaxTokenBytes);
        // Entities beyond XML's own are never needed; the reader's expansion limit stays low.
        m_xml.setEntityExpansionLimit(1024);
    }

    QXmlStreamReader& xml() { return m_xml; }
    const ZipEntryDevice& device() const { return *m_device; }
    int depth() const { return m_depth; }

    QXmlStreamReader::TokenType next() {
        const QXmlStreamReader::TokenType type = m_xml.readNext();
        m_device->mark();
        switch (type) {
        case QXmlStreamReader::Invalid:
            fail();
        case QXmlStreamReader::DTD:
            // No part of a workbook declares a document type; one that does is no workbook's.
            throw Error(damaged(QStringLiteral("%1 に文書型宣言があります").arg(m_name)));
        case QXmlStreamReader::StartElement:
            if (++m_depth > kMaxDepth)
                throw Error(damaged(QStringLiteral("%1 の入れ子が深すぎます").arg(m_name)));
            break;
        case QXmlStreamReader::EndElement:
            --m_depth;
            break;
        default:
            break;
        }
        return type;
    }

    // After a start element: reads through its end.
    void skipElement() {
        const int depth = m_depth;
        while (m_depth >= depth)
            if (next() == QXmlStreamReader::EndDocument)
                return;
    }

    // After a start element: its text (nested elements' texts included) through its end, kept
    // to keep units.
    void appendElementText(CappedText& text, qsizetype keep) {
        const int depth = m_depth;
        while (m_depth >= depth) {
            const QXmlStreamReader::TokenType type = next();
            if (type == QXmlStreamReader::Characters)
                text.append(m_xml.text(), keep);
            else if (type == QXmlStreamReader::EndDocument)
                return;
        }
    }

    [[noreturn]] void fail() {
        if (!m_device->error().isEmpty())
            throw Error(m_device->error());
        throw Error(damaged(QStringLiteral("%1 の %2 行目: %3")
                                .arg(m_name)
                                .arg(m_xml.lineNumber())
                                .arg(m_xml.errorString())));
    }

  private:
    std::unique_ptr<ZipEntryDevice> m_device;
    QXmlStreamReader m_xml;
    QString m_name;
    int m_depth = 0;
};

QStringView attribute(const QXmlStreamReader& xml, QStringView name) {
    for (const QXmlStreamAttribute& a : xml.attributes())
        if (a.name() == name && a.namespaceUri().isEmpty())
            return a.value();
    return {};
}

// A relation's id attribute (r:id, in whichever namespace the workbook's dialect uses).
QStringView relationId(const QXmlStreamReader& xml) {
    for (const QXmlStreamAttribute& a : xml.attributes())
        if (a.name() == u"id" && !a.namespaceUri().isEmpty())
            return a.value();
    return {};
}

struct Relation {
    QString id;
    QString type;   // the type's last path segment: "worksheet", "sharedStrings", "officeDocument"
    QString target; // the part's name in the archive
};

// The folder of a part name ("xl/workbook.xml" -> "xl/").
QString folderOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash + 1);
}

// A relation's target as a part name: relative to the source part's folder, or absolute.
QString resolveTarget(const QString& sourceFolder, const QString& target) {
    QString path = QUrl::fromPercentEncoding(target.toUtf8());
    path = path.startsWith(QLatin1Char('/')) ? path.mid(1) : sourceFolder + path;
    QStringList parts;
    for (const QString& segment : path.split(QLatin1Char('/'))) {
        if (segment == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
        } else if (!segment.isEmpty() && segment != QLatin1String(".")) {
            parts.append(segment);
        }
    }
    return parts.join(QLatin1Char('/'));
}

// The relations of a part (from its _rels/NAME.rels), empty when it has none.
std::vector<Relation> relationsOf(const ZipArchive& archive, const QString& part) {
    const QString folder = folderOf(part);
    const QString relsName =
        folder + QStringLiteral("_rels/") + part.mid(folder.size()) + QStringLiteral(".rels");
    std::vector<Relation> relations;
    const std::optional<quint64> index = archive.find(relsName);
    if (!index)
        return relations;
    XmlPart xml(archive, *index, kMaxSmallPart, relsName);
    while (xml.next() != QXmlStreamReader::EndDocument) {
        if (!xml.xml().isStartElement() || xml.xml().name() != u"Relationship")
            continue;
        if (attribute(xml.xml(), u"TargetMode") == u"External")
            continue;
        const QStringView type = attribute(xml.xml(), u"Type");
        relations.push_back({attribute(xml.xml(), u"Id").toString(),
                             type.mid(type.lastIndexOf(u'/') + 1).toString(),
                             resolveTarget(folder, attribute(xml.xml(), u"Target").toString())});
    }
    return relations;
}

// The kinds of number formats: a number formatted as a date is read as a date.
enum class NumberStyle : quint8 { Plain, Date, Time };

NumberStyle builtInStyle(int id) {
    // The built-in formats of the Japanese and the general locale.
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || (id >= 34 && id <= 36) ||
        (id >= 50 && id <= 58))
        return NumberStyle::Date;
    if ((id >= 18 && id <= 21) || id == 32 || id == 33 || (id >= 45 && id <= 47))
        return NumberStyle::Time;
    return NumberStyle::Plain;
}

NumberStyle styleOfCode(const QString& code) {
    // Only the format's own letters count: not quoted text, escaped characters, colours,
    // conditions or locales in brackets (elapsed-time brackets [h] [mm] [ss] do count).
    QString letters;
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            quoted = c != u'"';
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            ++i; // the next character is literal (or padding)
        } else if (c == u'[') {
            const qsizetype close = code.indexOf(u']', i);
            const QString inside = code.mid(i + 1, close < 0 ? -1 : close - i - 1).toLower();
            static const QRegularExpression elapsed(QStringLiteral("^(h+|m+|s+)$"));
            if (elapsed.match(inside).hasMatch())
                letters += inside;
            i = close < 0 ? code.size() : close;
        } else {
            letters += c.toLower();
        }
    }
    letters.remove(QStringLiteral("general"));
    letters.remove(QStringLiteral("e+"));
    letters.remove(QStringLiteral("e-"));
    const auto has = [&letters](char16_t c) { return letters.contains(QChar(c)); };
    if (has(u'y') || has(u'd') || has(u'g') || has(u'e'))
        return NumberStyle::Date;
    const bool time = has(u'h') || has(u's');
    if (has(u'm') && !time)
        return NumberStyle::Date; // a month alone ("m月")
    return time ? NumberStyle::Time : NumberStyle::Plain;
}

// A number as a spreadsheet shows it in the general format.
QString numberText(double value) {
    if (value == 0)
        return QStringLiteral("0");
    if (std::floor(value) == value && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    return QString::number(value, 'g', 15);
}

// Undoes the sheet's escapes "_xHHHH_" (a character by its code: _x000D_ a carriage return,
// _x005F_ an underscore written before such a sequence); a line break written as CR LF becomes
// LF, as in every other text of the program.
void unescape(QString& text) {
    if (text.contains(QLatin1String("_x"))) {
        QString out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i) == u'_' && i + 6 < text.size() && text.at(i + 1) == u'x' &&
                text.at(i + 6) == u'_') {
                bool ok = false;
                const ushort code = QStringView(text).mid(i + 2, 4).toUShort(&ok, 16);
                if (ok) {
                    out.append(QChar(code));
                    i += 6;
                    continue;
                }
            }
            out.append(text.at(i));
        }
        text = std::move(out);
    }
    if (text.contains(u'\r')) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(u'\r', u'\n');
    }
}

// Reads a rich text (<si> or <is>) up to its end: the texts of its <t>, also inside runs <r>,
// but not the phonetic readings <rPh> a Japanese spreadsheet adds.
void readRichText(XmlPart& part, CappedText& text) {
    const int depth = part.depth();
    while (part.depth() >= depth) {
        if (part.next() != QXmlStreamReader::StartElement) {
            if (part.xml().tokenType() == QXmlStreamReader::EndDocument)
                return;
            continue;
        }
        const QStringView name = part.xml().name();
        if (name == u"t")
            part.appendElementText(text, kKeptCellUnits);
        else if (name != u"r")
            part.skipElement(); // rPh, phoneticPr, rPr
    }
}

// Column of a cell reference ("B4" -> 1), or -1.
int columnOfReference(QStringView reference) {
    qint64 column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && i < 4; ++i) {
        const char16_t c = reference.at(i).toUpper().unicode();
        if (c < u'A' || c > u'Z')
            break;
        column = column * 26 + (c - u'A' + 1);
    }
    if (i == 0)
        return -1;
    return static_cast<int>(column - 1);
}

} // namespace

// ---------------------------------------------------------------------------------------------

struct WorkbookReader::Parts {
    std::shared_ptr<ZipArchive> archive;
    bool date1904 = false;
    std::vector<NumberStyle> styles; // by the cells' style index
    QString sharedStringsName;
    bool sharedStringsOpened = false;
    std::unique_ptr<XmlPart> sharedStringsPart; // while strings remain to be read
    SharedStrings strings;

    NumberStyle styleOf(qsizetype index) const {
        return index >= 0 && static_cast<size_t>(index) < styles.size() ? styles[static_cast<size_t>(index)]
                                                                        : NumberStyle::Plain;
    }

    void readStyles(const QString& name) {
        const std::optional<quint64> index = archive->find(name);
        if (!index)
            return;
        XmlPart xml(*archive, *index, kMaxSmallPart, name);
        std::unordered_map<int, NumberStyle> custom;
        bool inCellFormats = false;
        while (xml.next() != QXmlStreamReader::EndDocument) {
            QXmlStreamReader& r = xml.xml();
            if (r.isEndElement() && r.name() == u"cellXfs")
                inCellFormats = false;
            if (!r.isStartElement())
                continue;
            if (r.name() == u"numFmt") {
                custom[attribute(r, u"numFmtId").toInt()] =
                    styleOfCode(attribute(r, u"formatCode").toString());
            } else if (r.name() == u"cellXfs") {
                inCellFormats = true;
            } else if (inCellFormats && r.name() == u"xf") {
                const int id = attribute(r, u"numFmtId").toInt();
                const auto found = custom.find(id);
                styles.push_back(found != custom.end() ? found->second : builtInStyle(id));
                xml.skipElement();
            }
        }
    }

    // Whether the table holds string index, read on as far as needed: a preview of a sheet's
    // first rows reads only the strings they name (a spreadsheet numbers its strings as it
    // meets them), and the whole table is never read ahead of the rows. poll is called while
    // reading.
    bool hasString(size_t index, const Poll& poll) {
        if (index < strings.size())
            return true;
        if (!sharedStringsOpened) {
            sharedStringsOpened = true;
            if (const std::optional<quint64> entry =
                    sharedStringsName.isEmpty() ? std::nullopt : archive->find(sharedStringsName))
                sharedStringsPart =
                    std::make_unique<XmlPart>(*archive, *entry, kMaxSharedStrings, sharedStringsName);
        }
        CappedText text;
        while (sharedStringsPart && strings.size() <= index) {
            const QXmlStreamReader::TokenType type = sharedStringsPart->next();
            if (type == QXmlStreamReader::EndDocument) {
                sharedStringsPart.reset(); // every string read: the entry's reader is let go
                break;
            }
            if (type != QXmlStreamReader::StartElement || sharedStringsPart->xml().name() != u"si")
                continue;
            text.clear();
            readRichText(*sharedStringsPart, text);
            unescape(text.text);
            strings.add(text);
            if (poll && strings.size() % 4096 == 0)
                poll();
        }
        return index < strings.size();
    }
};

// ---------------------------------------------------------------------------------------------
// A sheet's rows, streamed.
namespace {

class SheetRows : public RowSource {
  public:
    SheetRows(std::shared_ptr<WorkbookReader::Parts> parts, quint64 index, const QString& name, Poll poll)
        : m_parts(std::move(parts)), m_xml(*m_parts->archive, index, kMaxSheet, name),
          m_poll(std::move(poll)) {}

    bool next(SourceRow& row) override {
        row.cells.clear();
        row.faults.clear();
        row.fieldCount = -1;
        if (m_done)
            return false;
        for (;;) {
            const QXmlStreamReader::TokenType type = m_xml.next();
            QXmlStreamReader& r = m_xml.xml();
            if (type == QXmlStreamReader::EndDocument) {
                m_done = true;
                return false;
            }
            if (type == QXmlStreamReader::EndElement && r.name() == u"sheetData") {
                // Nothing after the cells matters (merged ranges, print settings).
                m_done = true;
                return false;
            }
            if (type != QXmlStreamReader::StartElement)
                continue;
            if (r.name() == u"sheetData") {
                m_inData = true;
            } else if (m_inData && r.name() == u"row") {
                readRow(row);
                return true;
            } else if (m_xml.depth() > 1) {
                m_xml.skipElement(); // the sheet's settings before its cells
            }
        }
    }
    qint64 bytesRead() const override { return m_xml.device().bytesRead(); }
    qint64 bytesTotal() const override { return m_xml.device().declaredSize(); }

  private:
    static void addFault(SourceRow& row, SourceFault::Kind kind, const QString& message) {
        for (const SourceFault& f : row.faults)
            if (f.kind == kind)
                return;
        row.faults.append({kind, message});
    }

    void readRow(SourceRow& row) {
        // Rows and cells without their number follow the one before; a number that does not
        // rise is taken as the next.
        bool ok = false;
        const qint64 number = attribute(m_xml.xml(), u"r").toLongLong(&ok);
        m_row = (ok && number > m_row && number < std::numeric_limits<int>::max()) ? static_cast<int>(number)
                                                                                   : m_row + 1;
        row.row = row.line = m_row;
        m_rowUnits = 0;
        const int depth = m_xml.depth();
        int lastColumn = -1;
        while (m_xml.depth() >= depth) {
            const QXmlStreamReader::TokenType type = m_xml.next();
            if (type == QXmlStreamReader::EndDocument)
                return;
            if (type != QXmlStreamReader::StartElement)
                continue;
            if (m_xml.xml().name() != u"c") {
                m_xml.skipElement();
                continue;
            }
            int column = columnOfReference(attribute(m_xml.xml(), u"r"));
            if (column <= lastColumn)
                column = lastColumn + 1;
            if (column >= kMaxColumns) {
                addFault(row, SourceFault::Kind::TooManyColumns,
                         QStringLiteral("列が多すぎます（%1 列までしか読みません）").arg(kMaxColumns));
                m_xml.skipElement();
                continue;
            }
            lastColumn = column;
            SourceCell cell = readCell(row);
            if (cell.kind == SourceCell::Kind::Empty)
                continue;
            cell.column = column;
            row.cells.push_back(std::move(cell));
        }
    }

    // After <c>: the cell through </c>.
    SourceCell readCell(SourceRow& row) {
        QXmlStreamReader& r = m_xml.xml();
        const QString type = attribute(r, u"t").toString();
        const NumberStyle style = m_parts->styleOf(attribute(r, u"s").toInt());
        CappedText value;
        bool hasValue = false;
        bool hasFormula = false;
        const int depth = m_xml.depth();
        while (m_xml.depth() >= depth) {
            if (m_xml.next() != QXmlStreamReader::StartElement) {
                if (r.tokenType() == QXmlStreamReader::EndDocument)
                    break;
                continue;
            }
            if (r.name() == u"v") {
                hasValue = true;
                m_xml.appendElementText(value, kKeptCellUnits);
            } else if (r.name() == u"is") {
                hasValue = true;
                readRichText(m_xml, value);
            } else {
                hasFormula |= r.name() == u"f";
                m_xml.skipElement();
            }
        }

        SourceCell cell;
        // A formula's result as the file saved it: what the person sees in the sheet.
        if (hasFormula && !hasValue) {
            cell.kind = SourceCell::Kind::NoResult;
            return cell;
        }
        if (!hasValue)
            return cell; // a formatted empty cell
        if (type == u"s") {
            bool ok = false;
            const qulonglong index = value.text.trimmed().toULongLong(&ok);
            if (!ok || !m_parts->hasString(index, m_poll)) {
                cell.kind = SourceCell::Kind::Error;
                cell.text = QStringLiteral("共有文字列 %1 がありません").arg(value.text.left(20));
                return cell;
            }
            value.text = m_parts->strings.text(index).toString();
            value.fullLength = m_parts->strings.fullLength(index);
            return textCell(row, std::move(value));
        }
        if (type == u"inlineStr" || type == u"str") {
            unescape(value.text);
            return textCell(row, std::move(value));
        }
        if (type == u"b") {
            cell.kind = SourceCell::Kind::Boolean;
            cell.text = value.text.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            return cell;
        }
        if (type == u"e") {
            cell.kind = SourceCell::Kind::Error;
            cell.text = value.text.trimmed().left(40);
            return cell;
        }
        if (type == u"d") {
            const QDate date = QDate::fromString(value.text.trimmed().left(10), Qt::ISODate);
            if (!date.isValid()) {
                cell.kind = SourceCell::Kind::Error;
                cell.text = QStringLiteral("日付 %1 が読めません").arg(value.text.left(40));
                return cell;
            }
            return dateCell(date, 0);
        }
        bool ok = false;
        const double number = value.text.trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(number)) {
            cell.kind = SourceCell::Kind::Error;
            cell.text = QStringLiteral("数値 %1 が読めません").arg(value.text.left(40));
            return cell;
        }
        if (style == NumberStyle::Date) {
            if (const std::optional<QDate> date = dateFromSerial(number, m_parts->date1904))
                return dateCell(*date, number);
        }
        cell.kind = SourceCell::Kind::Number;
        cell.number = number;
        cell.text = numberText(number);
        return cell;
    }

    SourceCell textCell(SourceRow& row, CappedText value) {
        SourceCell cell;
        if (value.text.isEmpty() && value.fullLength < 0)
            return cell;
        // What the row may still keep.
        const qsizetype room = kMaxRowUnits - m_rowUnits;
        if (value.text.size() > room) {
            addFault(
                row, SourceFault::Kind::RowTooLarge,
                QStringLiteral("行が大きすぎます（1 行の文字が %1 文字を超えています）").arg(kMaxRowUnits));
            if (value.fullLength < 0)
                value.fullLength = codePointCount(value.text);
            value.text.truncate(std::max<qsizetype>(room, 0));
            if (!value.text.isEmpty() && value.text.back().isHighSurrogate())
                value.text.chop(1);
        }
        m_rowUnits += value.text.size();
        cell.kind = SourceCell::Kind::Text;
        cell.text = std::move(value.text);
        cell.fullLength = value.fullLength;
        return cell;
    }

    static SourceCell dateCell(const QDate& date, double serial) {
        SourceCell cell;
        cell.kind = SourceCell::Kind::Date;
        cell.number = serial;
        cell.year = date.year();
        cell.month = date.month();
        cell.day = date.day();
        cell.text = QStringLiteral("%1/%2/%3").arg(date.year()).arg(date.month()).arg(date.day());
        return cell;
    }

    std::shared_ptr<WorkbookReader::Parts> m_parts;
    XmlPart m_xml;
    Poll m_poll;
    bool m_inData = false;
    bool m_done = false;
    int m_row = 0;
    qsizetype m_rowUnits = 0;
};

} // namespace

// ---------------------------------------------------------------------------------------------

WorkbookReader::WorkbookReader(std::shared_ptr<ZipArchive> archive) : m_parts(std::make_shared<Parts>()) {
    m_parts->archive = std::move(archive);
    const ZipArchive& zip = *m_parts->archive;

    // Other formats in a zip, named for what they are.
    if (zip.find(QStringLiteral("mimetype")) && zip.find(QStringLiteral("content.xml")))
        throw Error(QStringLiteral("OpenDocument 形式（.ods など）のファイルは読めません。"
                                   "表計算ソフトで Excel ブック（.xlsx）か CSV として保存してください"));

    QString workbookName;
    for (const Relation& relation : relationsOf(zip, QString()))
        if (relation.type == u"officeDocument")
            workbookName = relation.target;
    if (workbookName.isEmpty() && zip.find(QStringLiteral("xl/workbook.xml")))
        workbookName = QStringLiteral("xl/workbook.xml");
    if (workbookName.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
        throw Error(QStringLiteral("バイナリ形式のブック（.xlsb）は読めません。"
                                   "表計算ソフトで Excel ブック（.xlsx）か CSV として保存してください"));
    const std::optional<quint64> workbookIndex =
        workbookName.isEmpty() ? std::nullopt : zip.find(workbookName);
    const QString notWorkbook =
        QStringLiteral("Excel のブック（.xlsx）ではありません（ZIP 形式ですが、ブックの中身がありません）");
    if (!workbookIndex)
        throw Error(notWorkbook);

    std::unordered_map<QString, Relation> relations;
    for (Relation& relation : relationsOf(zip, workbookName)) {
        if (relation.type == u"sharedStrings")
            m_parts->sharedStringsName = relation.target;
        else if (relation.type == u"styles")
            m_parts->readStyles(relation.target);
        relations.emplace(relation.id, std::move(relation));
    }

    XmlPart xml(zip, *workbookIndex, kMaxSmallPart, workbookName);
    while (xml.next() != QXmlStreamReader::EndDocument) {
        QXmlStreamReader& r = xml.xml();
        if (!r.isStartElement())
            continue;
        // A word processor's or a presentation's document has another root.
        if (xml.depth() == 1 && r.name() != u"workbook")
            throw Error(notWorkbook);
        if (r.name() == u"workbookPr") {
            const QStringView system = attribute(r, u"date1904");
            m_parts->date1904 = system == u"1" || system == u"true";
        } else if (r.name() == u"sheet") {
            SheetInfo sheet;
            sheet.name = attribute(r, u"name").toString();
            sheet.hidden = !attribute(r, u"state").isEmpty() && attribute(r, u"state") != u"visible";
            const auto found = relations.find(relationId(r).toString());
            sheet.worksheet = found != relations.end() && found->second.type == u"worksheet";
            m_sheetPartNames.push_back(found != relations.end() ? found->second.target : QString());
            m_sheets.push_back(std::move(sheet));
        }
    }
    if (m_sheets.empty())
        throw Error(QStringLiteral("ブックにシートがありません"));
}

WorkbookReader::~WorkbookReader() = default;

bool WorkbookReader::date1904() const {
    return m_parts->date1904;
}

int WorkbookReader::firstSheet() const {
    for (size_t i = 0; i < m_sheets.size(); ++i)
        if (m_sheets[i].worksheet && !m_sheets[i].hidden)
            return static_cast<int>(i);
    for (size_t i = 0; i < m_sheets.size(); ++i)
        if (m_sheets[i].worksheet)
            return static_cast<int>(i);
    throw Error(QStringLiteral("ブックに表のシートがありません"));
}

std::unique_ptr<RowSource> WorkbookReader::openSheet(int index, const Poll& poll) {
    if (index < 0 || static_cast<size_t>(index) >= m_sheets.size())
        throw Error(QStringLiteral("シート %1 はありません").arg(index + 1));
    const SheetInfo& sheet = m_sheets[static_cast<size_t>(index)];
    if (!sheet.worksheet)
        throw Error(QStringLiteral("シート「%1」はグラフなどのシートで、表がありません").arg(sheet.name));
    const QString& partName = m_sheetPartNames[static_cast<size_t>(index)];
    const std::optional<quint64> entry = m_parts->archive->find(partName);
    if (!entry)
        throw Error(damaged(QStringLiteral("シート「%1」の %2 がありません").arg(sheet.name, partName)));
    return std::make_unique<SheetRows>(m_parts, *entry, partName, poll);
}

} // namespace casefolio::import
