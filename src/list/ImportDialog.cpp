/*
 * Lets a person choose how a CSV or workbook is read, previews its first rows, checks the whole
 * file in slices on the event loop, and has the data module store it. A changed control updates
 * m_settings, m_mapping or m_policy and ends in readAgain, which reads the preview afresh and
 * refills controls, table and check. m_showing keeps that refilling from being taken for a
 * person's choice. The check's state lives in one Check object that startCheck replaces whole. The
 * import takes the same choices through request() and need not wait for the check to finish.
 */
#include "ImportDialog.h"

#include "data/program/DM1.h"
#include "platform/core/Error.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/LongOperation.h"
#include "platform/widgets/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTimer>
#include <atomic>

namespace casefolio::list {

using import::Field;

namespace {

// The rows the table shows.
constexpr int kPreviewRows = 20;
// Rows the problem list names one by one; further ones are only counted.
constexpr int kListedRows = 1000;
// How long one slice of the check reads before the window's events come again.
constexpr qint64 kCheckSliceMs = 25;
// Columns a field's choice offers (a row may have up to 16,384; an article's are among the first).
constexpr int kChoosableColumns = 1000;

QComboBox* makeCombo(QWidget* parent, const char* name, const QString& accessibleName, int left, int top,
                     int width) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setAccessibleName(accessibleName);
    combo->setGeometry(left, top, width, 23);
    combo->setMaxVisibleItems(20);
    return combo;
}

QString rowName(const import::ImportedRow& row) {
    // A CSV record that spans lines: the line it starts on, for a text editor.
    return row.line > 0 && row.line != row.row
               ? QStringLiteral("%1 行目（ファイルの %2 行目から）").arg(row.row).arg(row.line)
               : QStringLiteral("%1 行目").arg(row.row);
}

// One problem stands alone, several are joined by "／", and an empty list gives an empty string.
QString reasons(const QList<import::RowProblem>& problems) {
    QStringList messages;
    for (const import::RowProblem& p : problems)
        messages.append(p.message);
    return messages.join(QStringLiteral("／"));
}

// Works on its own copy, so the caller's text keeps its line breaks. A CR LF pair becomes two
// spaces, since each character is replaced by itself.
QString oneLine(QString text) {
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

// The dialog's one call into the store: data::importArticles on the data module's worker, with
// the progress dialog. Its キャンセル stops the import between two articles (and the engine's
// statement), which stores nothing.
data::ImportOutcome storeWithProgress(QWidget* parent, const data::ImportRequest& request, size_t total) {
    // Links the waiting window to the worker: poll carries the number of stored articles to the
    // progress dialog, and stop carries the cancel back to the import.
    struct ImportWatch : platform::OperationWatch {
        platform::LongOperation progress;
        // Shared and atomic because the worker's functions write or read these two values while
        // this side uses them; each lambda holds its own reference, so neither value depends on
        // the watch for its lifetime.
        std::shared_ptr<std::atomic<qint64>> stored = std::make_shared<std::atomic<qint64>>(0);
        std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
        ImportWatch(QWidget* parent, size_t total)
            : progress(parent, QStringLiteral("記事の取り込み"), total) {}
        // The argument is ignored: the progress shown is the import's own count of stored
        // articles, and the dialog's answer is handed on as this watch's answer.
        bool poll(size_t) override { return progress.poll(static_cast<size_t>(stored->load())); }
        void stop() override { *cancel = true; }
    } watch(parent, total);
    // The request is captured by value, so the import works from its own copy of the choices. The
    // watch is a local passed by address and must outlive the call, which it does because the
    // outcome is returned from here.
    return data::DM->runOnComponents(
        data::OperationKind::Write,
        [request, stored = watch.stored, cancel = watch.cancel](data::ArticleConnection c) {
            // The callback overwrites the counter instead of adding to it, so n has to be the
            // running total and not a step.
            return data::importArticles(
                c, request, [stored](qint64 n) { *stored = n; }, *cancel);
        },
        &watch);
}
} // namespace

// The state of one pass over the file. Nothing in it is reset field by field: a new pass gets a
// new Check, so reader, counts and failure cannot mix with those of earlier choices.
struct ImportDialog::Check {
    // Null until startCheck has opened the file, and it stays null when opening failed;
    // showCheckState tells the two kinds of failure apart by this.
    std::unique_ptr<import::ArticleReader> reader;
    import::ImportedRow row;
    int named = 0;   // rows the list names
    int unnamed = 0; // rows only counted
    bool finished = false;
    QString failure; // the file cannot be read as chosen
    // Without a reader it refers to a static set of empty counts, so callers need no null test.
    // The reference otherwise points into the reader and is good only as long as this Check.
    const import::ArticleReader::Counts& counts() const {
        static const import::ArticleReader::Counts none;
        return reader ? reader->counts() : none;
    }
};

// m_check is filled in the initialiser list because the event handlers and showCheckState
// dereference it without a test. The signals are connected before the first showMapping, which
// m_showing makes harmless.
ImportDialog::ImportDialog(import::ImportFile file, QWidget* parent)
    : platform::Form(parent, 760, 570), m_file(std::move(file)), m_check(std::make_unique<Check>()) {
    setObjectName(QStringLiteral("ImportDialog"));
    setWindowTitle(QStringLiteral("記事の取り込み"));
    // Read first: a file without a row to read opens no dialog.
    m_preview = import::readPreview(m_file, {}, kPreviewRows);
    // The preview was read with empty settings, so it reports what it settled on. Taking that over
    // makes the controls show it and later reads repeat it.
    m_settings = m_preview->settings;
    m_mapping = m_preview->mapping;

    const bool workbook = m_file.kind() == import::FileKind::Workbook;

    platform::createCaptionPanel(this, QStringLiteral("FilePanel"), QStringLiteral("ファイル"), 8, 8, 88);
    FileLabel = new QLabel(this);
    FileLabel->setObjectName(QStringLiteral("FileLabel"));
    FileLabel->setGeometry(104, 8, 648, 23);
    FileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FileLabel->setAccessibleName(QStringLiteral("ファイル"));
    // A long name is shortened in the middle to the label's width, which keeps its beginning and
    // its extension visible; the tooltip has it in full.
    FileLabel->setText(
        FileLabel->fontMetrics().elidedText(m_file.fileName(), Qt::ElideMiddle, FileLabel->width()));
    FileLabel->setToolTip(m_file.fileName());

    platform::createCaptionPanel(this, QStringLiteral("KindPanel"), QStringLiteral("種類"), 8, 37, 88);
    KindLabel = new QLabel(this);
    KindLabel->setObjectName(QStringLiteral("KindLabel"));
    KindLabel->setGeometry(104, 37, 220, 23);
    KindLabel->setAccessibleName(QStringLiteral("ファイルの種類"));
    if (workbook)
        KindLabel->setText(QStringLiteral("Excel ブック（.xlsx、シート %1 枚）").arg(m_file.sheets().size()));
    else
        KindLabel->setText(QStringLiteral("CSV・テキスト（判定：%1、%2）")
                               .arg(import::encodingName(m_file.detectedEncoding()),
                                    m_file.detectedSeparator() == u'\t' ? QStringLiteral("タブ区切り")
                                                                        : QStringLiteral("カンマ区切り")));
    KindLabel->setAccessibleDescription(KindLabel->text());

    // A CSV's encoding and separator, or a workbook's sheet, in the same place.
    QLabel* encodingCaption = platform::createCaptionPanel(this, QStringLiteral("EncodingPanel"),
                                                           QStringLiteral("文字コード"), 330, 37, 78);
    EncodingCombo = makeCombo(this, "EncodingCombo", QStringLiteral("文字コード"), 414, 37, 130);
    const std::pair<import::TextEncoding, QString> encodings[] = {
        {import::TextEncoding::ShiftJis, QStringLiteral("Shift_JIS（CP932）")},
        {import::TextEncoding::Utf8, QStringLiteral("UTF-8")},
        {import::TextEncoding::Utf16LE, QStringLiteral("UTF-16（LE）")},
        {import::TextEncoding::Utf16BE, QStringLiteral("UTF-16（BE）")}};
    // Each item carries its enum value as data. settingsChanged casts it back and showMapping
    // searches for it, so the order of the items carries no meaning.
    for (const auto& [encoding, name] : encodings)
        EncodingCombo->addItem(name, static_cast<int>(encoding));
    QLabel* separatorCaption = platform::createCaptionPanel(this, QStringLiteral("SeparatorPanel"),
                                                            QStringLiteral("区切り文字"), 552, 37, 78);
    SeparatorCombo = makeCombo(this, "SeparatorCombo", QStringLiteral("区切り文字"), 636, 37, 116);
    SeparatorCombo->addItem(QStringLiteral("カンマ（,）"), static_cast<int>(u','));
    SeparatorCombo->addItem(QStringLiteral("タブ"), static_cast<int>(u'\t'));
    SeparatorCombo->addItem(QStringLiteral("セミコロン（;）"), static_cast<int>(u';'));
    QLabel* sheetCaption = platform::createCaptionPanel(this, QStringLiteral("SheetPanel"),
                                                        QStringLiteral("シート"), 330, 37, 78);
    SheetCombo = makeCombo(this, "SheetCombo", QStringLiteral("シート"), 414, 37, 338);
    // The item's index is itself the sheet number kept in m_settings.sheet, so hidden sheets are
    // listed too and only marked; leaving one out would shift those after it.
    for (const import::SheetInfo& sheet : m_file.sheets())
        SheetCombo->addItem(sheet.hidden ? sheet.name + QStringLiteral("（非表示）") : sheet.name);
    // The caption is a label inside its panel, so the panel, its parent, is what must be hidden.
    // Both sets of controls exist for either kind of file, and only the fitting one is shown.
    for (QWidget* w : std::initializer_list<QWidget*>{encodingCaption->parentWidget(), EncodingCombo,
                                                      separatorCaption->parentWidget(), SeparatorCombo})
        w->setVisible(!workbook);
    sheetCaption->parentWidget()->setVisible(workbook);
    SheetCombo->setVisible(workbook);

    platform::createCaptionPanel(this, QStringLiteral("HeaderPanel"), QStringLiteral("見出しの行"), 8, 66,
                                 88);
    HeaderRowSpin = new QSpinBox(this);
    HeaderRowSpin->setObjectName(QStringLiteral("HeaderRowSpin"));
    HeaderRowSpin->setAccessibleName(QStringLiteral("見出しの行"));
    HeaderRowSpin->setGeometry(104, 66, 80, 23);
    // A spin box shows this text at its minimum, which showMapping sets to 0, the value for a file
    // without a header row.
    HeaderRowSpin->setSpecialValueText(QStringLiteral("なし"));
    HeaderRowSpin->setSuffix(QStringLiteral(" 行目"));
    SerialDatesCheck = new QCheckBox(QStringLiteral("日付の欄の数値を日付のシリアル値として読む"), this);
    SerialDatesCheck->setObjectName(QStringLiteral("SerialDatesCheck"));
    SerialDatesCheck->setAccessibleName(SerialDatesCheck->text());
    SerialDatesCheck->setGeometry(200, 69, 300, 17);

    // Which column holds which field: two rows of four and three.
    for (int i = 0; i < import::kFieldCount; ++i) {
        const Field field = import::kFields[static_cast<size_t>(i)];
        // Four fields to a row, 186 pixels apart, with rows 29 pixels apart: i = 5 is the second
        // field of the second row, at left 8 + 186 = 194 and top 95 + 29 = 124.
        const int left = 8 + (i % 4) * 186;
        const int top = 95 + (i / 4) * 29;
        platform::createCaptionPanel(this, QStringLiteral("FieldPanel%1").arg(i + 1),
                                     import::fieldName(field), left, top, 56);
        // The object name is numbered from 1 and set just below, since makeCombo takes only a
        // fixed Latin-1 name.
        FieldCombos[static_cast<size_t>(i)] =
            makeCombo(this, "", import::fieldName(field) + QStringLiteral("の列"), left + 60, top, 120);
        FieldCombos[static_cast<size_t>(i)]->setObjectName(QStringLiteral("FieldCombo%1").arg(i + 1));
    }

    platform::createCaptionPanel(this, QStringLiteral("PreviewPanel"),
                                 QStringLiteral("取り込む内容（先頭の行）"), 8, 156, 744, 21);
    PreviewTable = new QTableWidget(this);
    PreviewTable->setObjectName(QStringLiteral("PreviewTable"));
    PreviewTable->setAccessibleName(QStringLiteral("取り込む内容（先頭の行）"));
    PreviewTable->setGeometry(8, 179, 744, 172);
    PreviewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PreviewTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    PreviewTable->setTabKeyNavigation(false);
    PreviewTable->verticalHeader()->setVisible(false);
    PreviewTable->verticalHeader()->setDefaultSectionSize(20);
    // The order must match the cells array in showPreview, which fills the columns by position and
    // relies on メモ being column 5.
    const QStringList headers = {
        QStringLiteral("行"),   QStringLiteral("タイトル"), QStringLiteral("概要"),
        QStringLiteral("URL"),  QStringLiteral("相手先"),   QStringLiteral("メモ"),
        QStringLiteral("日付"), QStringLiteral("完了"),     QStringLiteral("取り込み")};
    // Eight widths for nine columns: the last one, the row's import state, stretches over what is
    // left.
    const int widths[] = {36, 120, 84, 64, 76, 100, 70, 36};
    PreviewTable->setColumnCount(static_cast<int>(headers.size()));
    PreviewTable->setHorizontalHeaderLabels(headers);
    for (int c = 0; c < static_cast<int>(std::size(widths)); ++c)
        PreviewTable->setColumnWidth(c, widths[c]);
    PreviewTable->horizontalHeader()->setStretchLastSection(true);

    platform::createCaptionPanel(this, QStringLiteral("ProblemPanel"), QStringLiteral("取り込めない行"), 8,
                                 357, 110, 21);
    CheckLabel = new QLabel(this);
    CheckLabel->setObjectName(QStringLiteral("CheckLabel"));
    CheckLabel->setGeometry(124, 357, 628, 21);
    CheckLabel->setAccessibleName(QStringLiteral("確認の結果"));
    ProblemList = new QListWidget(this);
    ProblemList->setObjectName(QStringLiteral("ProblemList"));
    ProblemList->setAccessibleName(QStringLiteral("取り込めない行"));
    ProblemList->setGeometry(8, 380, 744, 118);

    platform::createCaptionPanel(this, QStringLiteral("PolicyPanel"), QStringLiteral("長すぎる文字"), 8, 506,
                                 88);
    SkipRadio = new QRadioButton(QStringLiteral("その行を取り込まない"), this);
    SkipRadio->setObjectName(QStringLiteral("SkipRadio"));
    SkipRadio->setAccessibleName(QStringLiteral("長すぎる文字のある行を取り込まない"));
    SkipRadio->setGeometry(104, 509, 150, 17);
    // Agrees with the initial m_policy, Refuse. The two radio buttons share a parent, so checking
    // one unchecks the other.
    SkipRadio->setChecked(true);
    CutRadio = new QRadioButton(QStringLiteral("上限の文字数で切り詰めて取り込む"), this);
    CutRadio->setObjectName(QStringLiteral("CutRadio"));
    CutRadio->setAccessibleName(QStringLiteral("長すぎる文字を上限の文字数で切り詰めて取り込む"));
    CutRadio->setGeometry(260, 509, 240, 17);

    ImportButton = platform::createButton(this, "ImportButton", QStringLiteral("取り込む"), 596, 537, 75, 25);
    ImportButton->setAccessibleName(QStringLiteral("取り込む"));
    CancelButton =
        platform::createButton(this, "CancelButton", QStringLiteral("キャンセル"), 677, 537, 75, 25);
    CancelButton->setAccessibleName(QStringLiteral("キャンセル"));

    // Tab order: as the dialog reads, left to right and top to bottom.
    QList<QWidget*> chain = {EncodingCombo, SeparatorCombo, SheetCombo, HeaderRowSpin, SerialDatesCheck};
    for (QComboBox* combo : FieldCombos)
        chain.append(combo);
    chain.append({PreviewTable, ProblemList, SkipRadio, CutRadio, ImportButton, CancelButton});
    for (qsizetype i = 0; i + 1 < chain.size(); ++i)
        setTabOrder(chain.at(i), chain.at(i + 1));

    // An interval of 0 fires whenever the event loop comes round, so the check moves on between
    // the window's own events without a thread.
    m_checkTimer = new QTimer(this);
    m_checkTimer->setInterval(0);
    connect(m_checkTimer, &QTimer::timeout, this, [this] { checkSlice(); });

    using platform::connectHandler;
    // Wraps a handler so that it runs only for a person's change; m_showing is read when the
    // signal comes, not when it is connected. Without it, each setCurrentIndex in showMapping
    // would start another readAgain from half-filled controls.
    const auto changed = [this](auto handler) {
        return [this, handler] {
            if (!m_showing)
                (this->*handler)();
        };
    };
    connectHandler(EncodingCombo, &QComboBox::currentIndexChanged, this,
                   changed(&ImportDialog::settingsChanged));
    connectHandler(SeparatorCombo, &QComboBox::currentIndexChanged, this,
                   changed(&ImportDialog::settingsChanged));
    connectHandler(SheetCombo, &QComboBox::currentIndexChanged, this,
                   changed(&ImportDialog::settingsChanged));
    connectHandler(HeaderRowSpin, &QSpinBox::valueChanged, this, changed(&ImportDialog::headerRowChanged));
    connectHandler(SerialDatesCheck, &QCheckBox::toggled, this, changed(&ImportDialog::mappingChanged));
    for (QComboBox* combo : FieldCombos)
        connectHandler(combo, &QComboBox::currentIndexChanged, this, changed(&ImportDialog::mappingChanged));
    // Watching CutRadio alone is enough: it toggles on either choice, whereas watching both would
    // read the file twice for one click.
    connectHandler(CutRadio, &QRadioButton::toggled, this, changed(&ImportDialog::policyChanged));
    connectHandler(ImportButton, &QPushButton::clicked, this, &ImportDialog::ImportButtonClick);
    connectHandler(CancelButton, &QPushButton::clicked, this, &ImportDialog::CancelButtonClick);

    showMapping();
    showPreview();
    startCheck();
}

// Defined here because the unique_ptr needs the complete Check to delete it, and the header only
// declares that type.
ImportDialog::~ImportDialog() = default;

// The check's ArticleReader is built from the same four members, so the rows it reports are judged
// under the choices the import will use.
data::ImportRequest ImportDialog::request() const {
    return {m_file, m_settings, m_mapping, m_policy};
}

// After a failed read m_settings and m_mapping keep the person's choice, so the controls still
// show it and another can be picked. The three steps at the end run in both cases: they clear the
// table and show m_fault when there is no preview.
void ImportDialog::readAgain(bool keepMapping) {
    try {
        // Passing no mapping has the header row looked for again, while passing m_mapping holds
        // the reader to the person's columns.
        m_preview = import::readPreview(m_file, m_settings, kPreviewRows,
                                        keepMapping ? std::optional(m_mapping) : std::nullopt, m_policy);
        m_settings = m_preview->settings;
        m_mapping = m_preview->mapping;
        m_fault.clear();
    } catch (const Error& e) {
        // A sheet without cells, a separator that fits no row: said in the dialog, which stays.
        m_preview.reset();
        m_fault = e.message();
    }
    showMapping();
    showPreview();
    startCheck();
}

void ImportDialog::showMapping() {
    m_showing = true;
    // The guard clears the flag on every way out, an exception included; left set, it would make
    // the dialog deaf to later changes.
    const auto done = qScopeGuard([this] { m_showing = false; });
    // findData gives -1 for a value without an item, which leaves the box blank rather than
    // showing a wrong choice.
    if (m_settings.encoding)
        EncodingCombo->setCurrentIndex(EncodingCombo->findData(static_cast<int>(*m_settings.encoding)));
    if (m_settings.separator)
        SeparatorCombo->setCurrentIndex(SeparatorCombo->findData(static_cast<int>(*m_settings.separator)));
    if (m_settings.sheet)
        SheetCombo->setCurrentIndex(*m_settings.sheet);

    QStringList columns = m_preview ? m_preview->columnNames() : QStringList();
    int lastRow = 0;
    if (m_preview)
        for (const import::SourceRow& row : m_preview->rows)
            lastRow = std::max(lastRow, row.row);
    // The range is set before the value, which would otherwise be held to the old range. With
    // preview rows up to 20 and a header row of 35 the limit is 35, so the mapping's row is kept.
    HeaderRowSpin->setRange(0, std::max(lastRow, m_mapping.headerRow));
    HeaderRowSpin->setValue(m_mapping.headerRow);
    SerialDatesCheck->setChecked(m_mapping.numbersAreDateSerials);
    // A mapping may name a column beyond those the preview found, which then gets its letters as a
    // name: with 3 names and column 5 chosen, entries for 3, 4 and 5 are added. An unread field
    // holds -1 and adds nothing.
    for (int column : m_mapping.columns)
        while (column >= columns.size() && column < kChoosableColumns)
            columns.append(import::columnLetters(static_cast<int>(columns.size())));
    if (columns.size() > kChoosableColumns)
        columns = columns.first(kChoosableColumns);
    for (size_t i = 0; i < FieldCombos.size(); ++i) {
        QComboBox* combo = FieldCombos[i];
        combo->clear();
        combo->addItem(QStringLiteral("（読まない）"));
        combo->addItems(columns);
        // Item 0 is "（読まない）", so the list is one ahead of the columns: -1 selects item 0 and
        // column 2 selects item 3. mappingChanged subtracts the same 1.
        combo->setCurrentIndex(std::clamp(m_mapping.columns[i] + 1, 0, combo->count() - 1));
    }
    SkipRadio->setChecked(m_policy == import::LengthPolicy::Refuse);
    CutRadio->setChecked(m_policy == import::LengthPolicy::Cut);
}

// Empties the table first, so after a failed read no rows from earlier choices remain.
void ImportDialog::showPreview() {
    PreviewTable->setRowCount(0);
    if (!m_preview)
        return;
    static const QString done = QStringLiteral("完了");
    const auto& rows = m_preview->articles;
    PreviewTable->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const import::ImportedRow& row = rows[static_cast<size_t>(r)];
        const data::ArticleTexts& a = row.article;
        // One filled part is enough to show a date, and missing parts stay visible as gaps: a year
        // of 2024 alone appears as "2024//".
        const bool dated = !a.LYEAR.isEmpty() || !a.LMONTH.isEmpty() || !a.LDAY.isEmpty();
        // Problems come before cuts: a row that cannot be stored is shown as left out even if some
        // of its texts would also have been cut.
        QString state = !row.storable() ? QStringLiteral("取り込まない：") + reasons(row.problems)
                        : !row.cuts.isEmpty() ? QStringLiteral("切り詰めて取り込む：") + reasons(row.cuts)
                                              : QStringLiteral("取り込む");
        const QString cells[] = {QString::number(row.row),
                                 a.TAITORU,
                                 a.GAIYOU,
                                 a.TAIOUSAKI,
                                 a.AITESAKI,
                                 oneLine(a.MEMO),
                                 dated ? a.LYEAR + QLatin1Char('/') + a.LMONTH + QLatin1Char('/') + a.LDAY
                                       : QString(),
                                 data::isDone(a.KANRYO) ? done : QString(),
                                 state};
        for (int c = 0; c < static_cast<int>(std::size(cells)); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // The memo's cell is flattened to one line, so its tooltip takes the original text
            // with the line breaks.
            item->setToolTip(c == 5 ? a.MEMO : cells[c]);
            PreviewTable->setItem(r, c, item);
        }
    }
}

// The timer stops before the Check is replaced. A failed preview, or a reader that cannot be
// opened, ends the check at once with a failure, so the timer is started only with a reader in
// place, which checkSlice relies on.
void ImportDialog::startCheck() {
    m_checkTimer->stop();
    m_check = std::make_unique<Check>();
    ProblemList->clear();
    if (!m_preview) {
        m_check->failure = m_fault;
        m_check->finished = true;
    } else {
        try {
            m_check->reader =
                std::make_unique<import::ArticleReader>(m_file, m_settings, m_mapping, m_policy);
        } catch (const Error& e) {
            m_check->failure = e.message();
            m_check->finished = true;
        }
    }
    showCheckState();
    if (!m_check->finished)
        m_checkTimer->start();
}

// The clock is looked at only between rows, so a slice may overrun by the time one row takes.
// Reaching the end of the file and an Error both set finished; after an Error the rows already
// listed stay in the list.
void ImportDialog::checkSlice() {
    Check& check = *m_check;
    QElapsedTimer slice;
    slice.start();
    try {
        while (!check.finished && !slice.hasExpired(kCheckSliceMs)) {
            if (check.reader->next(check.row))
                noteCheckedRow(check.row);
            else
                check.finished = true;
        }
    } catch (const Error& e) {
        check.failure = e.message();
        check.finished = true;
    }
    if (check.finished)
        m_checkTimer->stop();
    showCheckState();
}

// Takes rows that cannot be stored and rows that would be cut; a row with neither leaves no trace
// here, as the reader's own counts cover it.
void ImportDialog::noteCheckedRow(const import::ImportedRow& row) {
    const bool listed = !row.storable();
    if (!listed && row.cuts.isEmpty())
        return;
    // The limit covers both kinds together. From the 1001st such row on only the counter grows,
    // which keeps the list small for a file with many faulty rows.
    if (m_check->named >= kListedRows) {
        ++m_check->unnamed;
        return;
    }
    ++m_check->named;
    auto* item = new QListWidgetItem(listed ? rowName(row) + QStringLiteral("：") + reasons(row.problems)
                                            : rowName(row) + QStringLiteral("（切り詰めて取り込む）：") +
                                                  reasons(row.cuts));
    item->setToolTip(item->text());
    ProblemList->addItem(item);
}

bool ImportDialog::checkFinished() const {
    return m_check->finished;
}

// Runs the slices back to back without returning to the event loop, so the window does not respond
// until the file is read.
void ImportDialog::finishCheck() {
    while (!m_check->finished)
        checkSlice();
}

// Called once at the start of a check and after each slice. It may see a finished check only once,
// because the closing "ほか" line is appended to the list each time; stopping the timer on finishing
// ensures that.
void ImportDialog::showCheckState() {
    const Check& check = *m_check;
    const import::ArticleReader::Counts& counts = check.counts();
    QPalette palette = CheckLabel->palette();
    palette.setColor(QPalette::WindowText, check.failure.isEmpty() ? QColor(Qt::black) : platform::clRed());
    CheckLabel->setPalette(palette);
    QString text;
    if (!check.failure.isEmpty()) {
        // With a reader the failure came part way through, which the prefix says; without one the
        // file could not be opened as chosen and the message stands alone.
        text =
            check.reader ? QStringLiteral("ファイルを最後まで読めません：") + check.failure : check.failure;
    } else if (!check.finished) {
        text = QStringLiteral("ファイル全体を確認しています…（%1 行まで、取り込めない行 %2）")
                   .arg(counts.articles)
                   .arg(counts.listed);
    } else {
        text = QStringLiteral("全 %1 行を確認しました。取り込む行 %2、取り込めない行 %3")
                   .arg(counts.articles)
                   .arg(counts.storable)
                   .arg(counts.listed);
        if (counts.cut > 0)
            text += QStringLiteral("（切り詰める行 %1）").arg(counts.cut);
        if (counts.storable == 0)
            text += QStringLiteral("。取り込める行がありません");
    }
    CheckLabel->setText(text);
    ProblemList->setAccessibleDescription(text);
    if (check.finished && check.unnamed > 0)
        ProblemList->addItem(QStringLiteral("ほか %1 行").arg(check.unnamed));
    // Importing is open while the check still runs, even with no storable row found so far. Only a
    // failure, or a finished check with nothing to store, closes it.
    ImportButton->setEnabled(check.failure.isEmpty() && !(check.finished && counts.storable == 0));
}

// Only the settings for the file's own kind are written; the hidden controls for the other kind
// are not read.
void ImportDialog::settingsChanged() {
    if (m_file.kind() == import::FileKind::Workbook) {
        m_settings.sheet = SheetCombo->currentIndex();
    } else {
        m_settings.encoding = static_cast<import::TextEncoding>(EncodingCombo->currentData().toInt());
        m_settings.separator = static_cast<char16_t>(SeparatorCombo->currentData().toInt());
    }
    // Other columns, perhaps another header row: looked for again.
    readAgain(false);
}

void ImportDialog::headerRowChanged() {
    m_mapping.headerRow = HeaderRowSpin->value();
    // The columns the chosen row names, where it names any; else the choices stay.
    if (m_preview && m_mapping.headerRow > 0) {
        // Only rows in the preview can be searched. A header row further down, or one in which
        // findHeader recognises nothing, changes the row number and leaves the columns as chosen.
        for (const import::SourceRow& row : m_preview->rows) {
            if (row.row != m_mapping.headerRow)
                continue;
            if (const std::optional<import::ColumnMapping> named = import::findHeader({row})) {
                // The found mapping replaces the whole struct, so the choice about serial dates,
                // which is the person's and not the header's, is carried across.
                const bool serials = m_mapping.numbersAreDateSerials;
                m_mapping = *named;
                m_mapping.numbersAreDateSerials = serials;
            }
        }
    }
    // Keeps the mapping, since a fresh search could settle on another header row and undo the
    // number just entered.
    readAgain(true);
}

// Reads every combo, whichever one changed, and undoes the shift of showMapping: item 0 becomes
// -1, item 4 becomes column 3.
void ImportDialog::mappingChanged() {
    for (size_t i = 0; i < FieldCombos.size(); ++i)
        m_mapping.columns[i] = FieldCombos[i]->currentIndex() - 1;
    m_mapping.numbersAreDateSerials = SerialDatesCheck->isChecked();
    readAgain(true);
}

void ImportDialog::policyChanged() {
    m_policy = CutRadio->isChecked() ? import::LengthPolicy::Cut : import::LengthPolicy::Refuse;
    readAgain(true);
}

void ImportDialog::ImportButtonClick() {
    if (!m_preview)
        return;
    // The check's reader rests while the file is stored; it goes on if the dialog stays.
    m_checkTimer->stop();
    // Runs on every way out. After a cancel or an error the dialog is still visible and an
    // unfinished check goes on where it stopped; after done() it is hidden and the timer stays
    // off.
    const auto resume = qScopeGuard([this] {
        if (!m_check->finished && isVisible())
            m_checkTimer->start();
    });
    // The number of storable rows is known only once the whole file has been checked. Before that
    // a part count would mislead, so 0 is passed as the total.
    const size_t total = m_check->finished ? static_cast<size_t>(m_check->counts().storable) : 0;
    try {
        m_outcome = storeWithProgress(this, request(), total);
    } catch (const Cancelled&) {
        // The outcome is assigned only when the import returns, so a cancelled one leaves
        // m_outcome as it was and the dialog open for another try.
        platform::MessageBox::ShowMessage(
            QStringLiteral("取り込みを取り消しました。記事は 1 件も登録していません。"));
        return;
    }
    done(QDialog::Accepted);
}

void ImportDialog::CancelButtonClick() {
    Close();
}

// Takes up a check that hideEvent paused; its reader still stands at the row where it stopped.
void ImportDialog::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    if (!m_check->finished)
        m_checkTimer->start();
}

void ImportDialog::hideEvent(QHideEvent* event) {
    // A closed dialog reads no further.
    m_checkTimer->stop();
    platform::Form::hideEvent(event);
}

// Names at most five skipped rows and counts the rest from the total: with 8 skipped, five are
// named and "ほか 3 行" follows.
QString ImportDialog::summaryText(const data::ImportOutcome& outcome) {
    QString text =
        QStringLiteral("取り込みが終わりました。\n\n取り込んだ記事：%1 件\n取り込めなかった行：%2 行\n"
                       "切り詰めて取り込んだ記事：%3 件")
            .arg(outcome.stored)
            .arg(outcome.skipped)
            .arg(outcome.cut);
    constexpr qsizetype kNamed = 5;
    if (!outcome.skippedRows.isEmpty()) {
        text += QStringLiteral("\n\n取り込めなかった行：");
        // The reason is filled in last, so a "%1" or "%2" inside its text cannot be taken for a
        // place to fill.
        for (qsizetype i = 0; i < outcome.skippedRows.size() && i < kNamed; ++i)
            text += QStringLiteral("\n・%1 行目：%2")
                        .arg(outcome.skippedRows.at(i).row)
                        .arg(outcome.skippedRows.at(i).reason);
        if (outcome.skipped > kNamed)
            text += QStringLiteral("\n・ほか %1 行").arg(outcome.skipped - kNamed);
    }
    return text;
}

} // namespace casefolio::list
