#include "kiji_ichiran1.h"

#include "ImportDialog.h"
#include "ListColumns.h"
#include "data/articles/ArticleStore.h"
#include "data/program/ArticleChangeListener.h"
#include "data/program/DM1.h"
#include "entry/toroku_kiji1.h"
#include "platform/core/Convert.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/Keyboard.h"
#include "platform/widgets/LongOperation.h"
#include "platform/widgets/MessageBox.h"

#include <QCheckBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QShortcut>
#include <algorithm>
#include <atomic>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace casefolio::list {

using platform::LongOperation;

Tkiji_ichiran* kiji_ichiran = nullptr;

namespace {

QRadioButton* makeRadio(QWidget* parent, const char* name, const QString& caption, int left, int top,
                        int width, int height) {
    auto* radio = new QRadioButton(caption, parent);
    radio->setObjectName(QLatin1String(name));
    radio->setGeometry(left, top, width, height);
    return radio;
}

QCheckBox* makeCheck(QWidget* parent, const char* name, const QString& caption, int left, int top, int width,
                     int height) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(left, top, width, height);
    return box;
}

// Empties every cell of every row, the header row included.
void emptyEveryCell(TStringGrid& grid) {
    grid.clearRows();
}

} // namespace

Tkiji_ichiran::Tkiji_ichiran(QWidget* parent) : platform::Form(parent, 884, 462) {
    kiji_ichiran = this;
    setObjectName(QStringLiteral("kiji_ichiran"));
    setWindowTitle(QStringLiteral("記事、案件一覧"));

    SGrid1 = new TStringGrid(this);
    SGrid1->setObjectName(QStringLiteral("SGrid1"));
    SGrid1->setGeometry(8, 104, 868, 313);

    Panel1 = platform::createPanel(this, QStringLiteral("Panel1"), -71, -7, 960, 41);
    Label1 = platform::createLabel(Panel1, QStringLiteral("Label1"),
                                   QStringLiteral("登録した記事の一覧を表示します。"), 104, 16, 169, 13);
    Panel2 = platform::createPanel(this, QStringLiteral("Panel2"), 8, 50, 89, 21);
    Label2 =
        platform::createLabel(Panel2, QStringLiteral("Label2"), QStringLiteral("絞り込み検索"), 8, 4, 67, 13);

    RadioButton1 = makeRadio(this, "RadioButton1", QStringLiteral("タイトル"), 105, 52, 64, 17);
    RadioButton2 = makeRadio(this, "RadioButton2", QStringLiteral("概要"), 167, 52, 58, 17);
    RadioButton3 = makeRadio(this, "RadioButton3", QStringLiteral("備考、キーワード"), 224, 52, 105, 17);

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(352, 50, 240, 21);
    Edit1->setMaxLength(32767); // no limit of its own

    Button1 = platform::createButton(this, "Button1", QStringLiteral("表示"), 598, 50, 68, 21);
    CheckBox1 = makeCheck(this, "CheckBox1", QStringLiteral("対応済みを表示"), 8, 81, 130, 17);
    CheckBox2 = makeCheck(this, "CheckBox2", QStringLiteral("未対応を表示"), 144, 81, 161, 17);
    Button3 = platform::createButton(this, "Button3", QStringLiteral("エクセルで表示"), 8, 428, 89, 25);
    Button4 = platform::createButton(this, "Button4", QStringLiteral("並び替え"), 103, 428, 89, 25);
    // The import beside the export and the sort: the bottom row's other whole-list work, in the
    // free room after 並び替え, the same size as its neighbours; every other control stays where
    // it was.
    Button5 = platform::createButton(this, "Button5", QStringLiteral("取り込み…"), 198, 428, 89, 25);
    Button5->setAccessibleName(QStringLiteral("取り込み"));
    Button5->setToolTip(QStringLiteral("ワークブックや CSV ファイルの記事を取り込みます（Ctrl+I）"));
    auto* importShortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), this);
    Button2 = platform::createButton(this, "Button2", QStringLiteral("閉じる"), 801, 428, 75, 25);
    // Beside the state boxes, in the free room of their row: other users' new articles.
    NewArticlesLabel =
        platform::createLabel(this, QStringLiteral("NewArticlesLabel"), QString(), 320, 83, 556, 13);
    NewArticlesLabel->hide();
    SGrid1->rowStruckOut = [this](int row) {
        return !m_deletedKeys.isEmpty() &&
               m_deletedKeys.contains(SGrid1->Cells(gridColumn(ListColumn::Key), row));
    };

    // Reading order: the search row (field, text, 表示), the state boxes, the grid, then the
    // buttons below it. Of the field's three radio buttons Tab stops at the one selected; the
    // arrow keys choose among them. The window opens with the focus on the grid.
    const QList<QWidget*> readingOrder = {RadioButton1, RadioButton2, RadioButton3, Edit1,
                                          Button1,      CheckBox1,    CheckBox2,    SGrid1,
                                          Button3,      Button4,      Button5,      Button2};
    for (qsizetype i = 0; i + 1 < readingOrder.size(); ++i)
        setTabOrder(readingOrder.at(i), readingOrder.at(i + 1));

    platform::describeControl(
        Edit1, Label2->text(),
        QStringLiteral("タイトル、概要、備考から探す文字。Enter で表示（Ctrl+F でここへ）"));
    Edit1->setToolTip(QStringLiteral("探す文字（Ctrl+F）。Enter で表示"));
    platform::describeControl(SGrid1, QStringLiteral("記事の一覧"),
                              QStringLiteral("Enter か Space で選んだ行の記事を開く"));
    platform::pressOnKeys(Button1, {QKeySequence(Qt::Key_F5)}, QStringLiteral("F5"));
    platform::pressOnKeys(Button3, {QKeySequence(Qt::CTRL | Qt::Key_E)}, QStringLiteral("Ctrl+E"));
    platform::pressOnKeys(Button2, {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)},
                          QStringLiteral("Ctrl+W、Esc"));
    platform::onKeys(this, {QKeySequence(Qt::CTRL | Qt::Key_F)}, [this] {
        Edit1->setFocus(Qt::ShortcutFocusReason);
        Edit1->selectAll();
    });

    setUpHistoryMenu();

    showEntryForm = [] { entry::toroku_kiji->ShowModal(); };
    chooseImportFile = [this] { return chooseImportFileByDialog(this); };
    showImportDialog = [](ImportDialog& dialog) { dialog.ShowModal(); };

    using platform::connectHandler;
    connectHandler(Button1, &QPushButton::clicked, this, &Tkiji_ichiran::Button1Click);
    connectHandler(Button2, &QPushButton::clicked, this, &Tkiji_ichiran::Button2Click);
    connectHandler(Button3, &QPushButton::clicked, this, &Tkiji_ichiran::Button3Click);
    connectHandler(Button4, &QPushButton::clicked, this, &Tkiji_ichiran::Button4Click);
    connectHandler(Button5, &QPushButton::clicked, this, &Tkiji_ichiran::Button5Click);
    connectHandler(importShortcut, &QShortcut::activated, this, &Tkiji_ichiran::Button5Click);
    connectHandler(SGrid1, &TStringGrid::DblClick, this, &Tkiji_ichiran::SGrid1DblClick);
    connectHandler(SGrid1, &TStringGrid::OpenKeyPressed, this, &Tkiji_ichiran::SGrid1OpenKey);
    connectHandler(Edit1, &QLineEdit::returnPressed, this, &Tkiji_ichiran::Button1Click);
}

void Tkiji_ichiran::writeHeaders() {
    for (const ListColumnLayout& c : kListColumns)
        SGrid1->setCells(gridColumn(c.column), 0, QString::fromUtf8(c.header));
}

void Tkiji_ichiran::FormCreate() {
    data::DM->IBDatabase1->setConnected(false);
    SGrid1->setRowCount(20);
    SGrid1->setFixedCols(1);
    SGrid1->setFixedRows(2);
    SGrid1->setColCount(kListColumnCount);
    writeHeaders();
    SGrid1->setRowHeights(1, 1);
    for (const ListColumnLayout& c : kListColumns)
        SGrid1->setColWidths(gridColumn(c.column), c.width);
}

void Tkiji_ichiran::fillRow(data::ArticleTexts& article) {
    if (article.KEY1.isEmpty()) // a NULL key gives no grid row
        return;
    writeRowTexts(SGrid1->RowCount() - 1, article);
    SGrid1->setRowCount(SGrid1->RowCount() + 1);
}

namespace {

// Rows read on the data module's worker that the window has not drawn yet: the worker hands
// them over in batches, the window draws them between its events.
class RowsInFlight {
  public:
    void hand(std::vector<data::ArticleTexts>&& batch) {
        const std::lock_guard<std::mutex> lock(m_guard);
        if (m_rows.empty())
            m_rows = std::move(batch);
        else
            std::move(batch.begin(), batch.end(), std::back_inserter(m_rows));
    }
    std::vector<data::ArticleTexts> take() {
        const std::lock_guard<std::mutex> lock(m_guard);
        return std::exchange(m_rows, {});
    }
    // キャンセル was pressed, or the wait gave the reading up: the worker's next row ends it.
    void askToStop() { m_stop.store(true); }
    bool stopAsked() const { return m_stop.load(std::memory_order_relaxed); }

  private:
    std::atomic<bool> m_stop{false};
    std::mutex m_guard;
    std::vector<data::ArticleTexts> m_rows;
};

// The worker's side of a list's reading: rows go to the window in batches, the first at once
// (the first screen), the later ones as they fill up, the last one however short.
class RowBatcher {
  public:
    explicit RowBatcher(std::shared_ptr<RowsInFlight> rows) : m_rows(std::move(rows)) {}
    void add(data::ArticleTexts& article) {
        if (m_rows->stopAsked())
            throw Cancelled(QStringLiteral("stopped by キャンセル"));
        m_batch.push_back(std::move(article));
        if (m_first || m_batch.size() >= kBatch) {
            m_first = false;
            handOn();
        }
    }
    void handOn() {
        m_rows->hand(std::move(m_batch));
        m_batch = {};
        m_batch.reserve(kBatch);
    }

  private:
    // Small enough that rows read before a wait (another user's lock, a slow network) are seen.
    static constexpr size_t kBatch = 64;
    std::shared_ptr<RowsInFlight> m_rows;
    std::vector<data::ArticleTexts> m_batch;
    bool m_first = true;
};

// The window's side of a list's reading: between its events it draws the rows read so far,
// shows them at once the first time and every half second after, and counts them in the
// progress dialog, whose キャンセル stops the reading.
class GridFill : public platform::OperationWatch {
  public:
    GridFill(LongOperation& progress, TStringGrid::Filling& filling, std::shared_ptr<RowsInFlight> rows,
             std::function<void(data::ArticleTexts&)> fillRow)
        : m_progress(progress), m_filling(filling), m_rows(std::move(rows)), m_fillRow(std::move(fillRow)) {
        m_sinceShown.start();
    }
    bool poll(size_t) override {
        drain();
        if (m_drawn > 0 && (!m_shownOnce || m_sinceShown.elapsed() >= kShowEveryMs)) {
            m_filling.showSoFar();
            m_shownOnce = true;
            m_sinceShown.restart();
        }
        return m_progress.poll(m_drawn);
    }
    // On キャンセル and whenever the wait gives the reading up, the worker also stops between
    // rows: the engine looks for fb_cancel_raise only inside its own calls, and a reading spends
    // most of its time outside them (decoding rows; over a server, rows the client library
    // fetched ahead), so the request alone often went untaken until the cancel's grace gave the
    // connection up.
    void stop() override { m_rows->askToStop(); }
    // What is left once the reading has ended.
    void drain() {
        std::vector<data::ArticleTexts> batch = m_rows->take();
        for (data::ArticleTexts& article : batch) {
            m_fillRow(article);
            ++m_drawn;
        }
    }

  private:
    static constexpr qint64 kShowEveryMs = 500;
    LongOperation& m_progress;
    TStringGrid::Filling& m_filling;
    std::shared_ptr<RowsInFlight> m_rows;
    std::function<void(data::ArticleTexts&)> m_fillRow;
    size_t m_drawn = 0;
    bool m_shownOnce = false;
    QElapsedTimer m_sinceShown;
};

// Reads the list on the worker with the sink's reading (listAll or search) and draws it.
template <typename Read>
void readIntoGrid(LongOperation& progress, TStringGrid::Filling& filling,
                  std::function<void(data::ArticleTexts&)> fillRow, Read read) {
    auto rows = std::make_shared<RowsInFlight>();
    GridFill fill(progress, filling, rows, std::move(fillRow));
    data::DM->run(
        data::OperationKind::Read,
        [rows, read = std::move(read)](data::ArticleStore& store) {
            RowBatcher batcher(rows);
            read(store, [&batcher](data::ArticleTexts& article) { batcher.add(article); });
            batcher.handOn();
        },
        &fill);
    fill.drain();
}

} // namespace

void Tkiji_ichiran::OpenWithAllArticles() {
    // The window is not on screen yet: the progress shows above the main menu.
    LongOperation progress(isVisible() ? this : parentWidget(), QStringLiteral("記事の読み込み"), 0,
                           QStringLiteral("読み込んだ記事の件数"));
    const data::PressSteps steps;
    const data::ChangeMarks marks = beginReading(progress);
    const auto readingEnds = qScopeGuard([this] { m_reading = false; });

    TStringGrid::Filling filling(*SGrid1);
    emptyEveryCell(*SGrid1);
    writeHeaders();
    RadioButton1->setChecked(true);
    // The opening shows every article: the whole search state starts afresh, the state boxes
    // too, so that they never claim a filter the grid does not have.
    CheckBox1->setChecked(false);
    CheckBox2->setChecked(false);
    SGrid1->setColCount(kListColumnCount);
    SGrid1->setFixedCols(1);
    SGrid1->setFixedRows(1);
    SGrid1->setRowCount(3);

    readIntoGrid(
        progress, filling, [this](data::ArticleTexts& article) { fillRow(article); },
        [](data::ArticleStore& store, const data::ArticleStore::RowSink& sink) { store.listAll(sink); });

    if (SGrid1->RowCount() < 10)
        SGrid1->setRowCount(15);
    Edit1->clear();
    SGrid1->setScrollBars(TStringGrid::ssBoth);
    SGrid1->setFocus(Qt::OtherFocusReason);
    data::DM->run(
        data::OperationKind::Read, [](data::ArticleStore& store) { store.disconnect(); }, &progress);
    endReading(marks);
}

void Tkiji_ichiran::Button1Click() {
    LongOperation progress(this, QStringLiteral("記事の検索"), 0, QStringLiteral("見つかった記事の件数"));
    const data::PressSteps steps;
    const data::ChangeMarks marks = beginReading(progress);
    const auto readingEnds = qScopeGuard([this] { m_reading = false; });
    TStringGrid::Filling filling(*SGrid1);
    emptyEveryCell(*SGrid1);
    SGrid1->setColCount(kListColumnCount);
    writeHeaders();
    SGrid1->setFixedCols(1);
    SGrid1->setFixedRows(1);
    SGrid1->setRowCount(3);

    data::ArticleSearch search;
    // The group always has one selected while the window is on screen; before any opening the
    // title is the field that opening would select.
    if (RadioButton2->isChecked())
        search.field = data::SearchField::Summary;
    else if (RadioButton3->isChecked())
        search.field = data::SearchField::Memo;
    search.text = Edit1->text();
    search.showDone = CheckBox1->isChecked();
    search.showOpen = CheckBox2->isChecked();
    readIntoGrid(
        progress, filling, [this](data::ArticleTexts& article) { fillRow(article); },
        [search](data::ArticleStore& store, const data::ArticleStore::RowSink& sink) {
            store.search(search, sink);
        });

    SGrid1->setRowCount(SGrid1->RowCount() * 2);
    if (SGrid1->RowCount() <= 16)
        SGrid1->setRowCount(40);
    data::DM->run(
        data::OperationKind::Read, [](data::ArticleStore& store) { store.disconnect(); }, &progress);
    endReading(marks);
}

void Tkiji_ichiran::Button2Click() {
    Close();
}

void Tkiji_ichiran::Button4Click() {
    // The working list: every row below the fixed rows whose title is not empty (the spacer,
    // the empty rows after the data and untitled articles stay behind and go with the reset).
    constexpr int TitleColumn = gridColumn(ListColumn::Title);
    std::vector<int> rows;
    std::vector<QString> titles;
    for (int r = SGrid1->FixedRows(); r < SGrid1->RowCount(); ++r) {
        QString title = SGrid1->Cells(TitleColumn, r);
        if (title.isEmpty())
            continue;
        rows.push_back(r);
        titles.push_back(std::move(title));
    }
    // Ascending by title; equal titles keep their grid order. The grid is not touched until
    // the order stands, so a cancel leaves it as it was.
    std::vector<uint32_t> order;
    {
        LongOperation progress(this, QStringLiteral("並び替え"), titles.size(),
                               QStringLiteral("並び替えた記事の件数"));
        order = *titleOrder(titles, [&progress](size_t keyed) {
            progress.step(keyed);
            return true;
        });
    }
    titles = std::vector<QString>();

    // Each row moves whole, out of the grid and back in its new place.
    std::vector<TStringGrid::RowCells> entries;
    entries.reserve(rows.size());
    for (int r : rows)
        entries.push_back(SGrid1->takeRow(r));

    emptyEveryCell(*SGrid1);
    SGrid1->setColCount(kListColumnCount);
    SGrid1->setRowCount(3);
    SGrid1->setFixedCols(1);
    SGrid1->setFixedRows(1);
    writeHeaders();

    for (size_t k = 0; k < order.size(); ++k) {
        SGrid1->putRow(static_cast<int>(k) + 2, std::move(entries[order[k]]));
        SGrid1->setRowCount(SGrid1->RowCount() + 1);
    }

    if (SGrid1->RowCount() <= 15)
        SGrid1->setRowCount(20);
}

void Tkiji_ichiran::SGrid1DblClick() {
    SGrid1DblClickAt(SGrid1->mapFromGlobal(QCursor::pos()));
}

void Tkiji_ichiran::SGrid1DblClickAt(QPoint gridClientPos) {
    // The cell first: a double-click on a header, the spacer or an empty row costs no
    // connection (nor, with a server that is down, its time-out and an error box).
    int col = -1;
    int row = -1;
    SGrid1->MouseToCell(gridClientPos.x(), gridClientPos.y(), col, row);
    if (col < SGrid1->FixedCols() || row < SGrid1->FixedRows())
        return;
    openCurrentRow();
}

void Tkiji_ichiran::SGrid1OpenKey() {
    openCurrentRow();
}

void Tkiji_ichiran::openCurrentRow() {
    const QString key = SGrid1->Cells(gridColumn(ListColumn::Key), SGrid1->Row());
    if (key.isEmpty())
        return;
    const qint32 articleKey = StrToInt(key);

    data::ArticleTexts article;
    {
        LongOperation progress(this, QStringLiteral("記事の読み込み"));
        article = data::DM->run(
            data::OperationKind::Read,
            [articleKey](data::ArticleStore& store) {
                store.connect();
                data::ArticleTexts loaded = store.load(articleKey);
                store.disconnect();
                return loaded;
            },
            &progress);
    }
    // An article deleted since the list was filled reads as empty texts throughout: a form
    // opened on it could never be registered.
    if (article.KEY1.isEmpty()) {
        platform::MessageBox::ShowMessage(
            QStringLiteral("この記事は削除されたため、表示できません。一覧を「表示」で更新してください。"));
        return;
    }
    // Fills the form's controls in edit mode and enables its delete button.
    entry::toroku_kiji->ShowArticleForEdit(article);
    showEntryForm();
    showStoredState(entry::toroku_kiji->changedKeys());
}

void Tkiji_ichiran::showStoredState(const QList<qint32>& keys) {
    if (keys.isEmpty())
        return;
    // Each article read by its key; the grid is touched only once all are read, so a failed
    // read leaves it as it was.
    using Stored = std::vector<std::pair<qint32, data::ArticleTexts>>;
    Stored stored;
    {
        LongOperation progress(this, QStringLiteral("記事の読み込み"));
        stored = data::DM->run(
            data::OperationKind::Read,
            [keys](data::ArticleStore& store) {
                Stored read;
                store.connect();
                for (const qint32 key : keys)
                    read.emplace_back(key, store.load(key));
                store.disconnect();
                return read;
            },
            &progress);
    }
    for (auto& [key, article] : stored) {
        const int row = rowOfKey(QString::number(key));
        if (row < 0)
            continue; // not listed (a search left it out): nothing to show
        if (article.KEY1.isEmpty())
            removeDataRow(row);
        else
            writeRowTexts(row, article);
    }
}

int Tkiji_ichiran::rowOfKey(const QString& key) const {
    for (int r = SGrid1->FixedRows(); r < SGrid1->RowCount(); ++r)
        if (SGrid1->Cells(gridColumn(ListColumn::Key), r) == key)
            return r;
    return -1;
}

void Tkiji_ichiran::writeRowTexts(int row, data::ArticleTexts& article) {
    static const QString done = QStringLiteral("完了");
    const QChar slash = QLatin1Char('/');
    QString date; // one allocation of the exact size: the grid keeps it
    date.reserve(article.LYEAR.size() + article.LMONTH.size() + article.LDAY.size() + 2);
    date.append(article.LYEAR).append(slash).append(article.LMONTH).append(slash).append(article.LDAY);
    // The texts move on into the grid.
    const auto set = [&](ListColumn column, QString text) {
        SGrid1->setCells(gridColumn(column), row, std::move(text));
    };
    set(ListColumn::Key, std::move(article.KEY1));
    set(ListColumn::Done, data::isDone(article.KANRYO) ? done : QString());
    set(ListColumn::Date, std::move(date));
    set(ListColumn::Title, std::move(article.TAITORU));
    set(ListColumn::Summary, std::move(article.GAIYOU));
    set(ListColumn::Url, std::move(article.TAIOUSAKI));
    set(ListColumn::Counterparty, std::move(article.AITESAKI));
    set(ListColumn::Memo, std::move(article.MEMO));
}

void Tkiji_ichiran::removeDataRow(int row) {
    // The rows below move up one place and the last row (always empty) stays: the row count,
    // the spare rows and the scroll position stay as they were.
    const int last = SGrid1->RowCount() - 1;
    for (int r = row; r < last; ++r)
        SGrid1->putRow(r, SGrid1->takeRow(r + 1));
    SGrid1->clearRow(last);
}

} // namespace casefolio::list
