/*
 * Shows one article's earlier versions beside the stored article and writes a selected version
 * back. reload() reads both in one operation into m_versions and m_stored; showVersions() fills
 * the left table from them, and showComparison() works out the right one again whenever the
 * selection changes. Rows of the version table are indexes into m_versions, and an empty KEY1 in
 * m_stored stands for a deleted article. Bringing a version back hands the store the version
 * together with the article as it was read, so that a change in between is noticed, and then reads
 * everything again.
 */
#include "HistoryWindow.h"

#include "HistoryWords.h"
#include "data/articles/ArticleStore.h"
#include "data/program/DM1.h"
#include "platform/widgets/Contrast.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/Keyboard.h"
#include "platform/widgets/LongOperation.h"
#include "platform/widgets/MessageBox.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace casefolio::history {

namespace {

// The comparison's columns.
enum CompareColumn { FieldColumn, MarkColumn, VersionColumn, StoredColumn };
// The window's rows of text: a line of the comparison holds two lines of a text, the memo the
// room that is left.
constexpr int kCompareRowHeight = 34;
// The mark of a field that differs: read out with its column's header ("違い：≠ 違う"), seen
// without its colour.
const QString kDiffers = QStringLiteral("≠ 違う");
// Behind a differing field's line where the desktop does not ask for high contrast (black text
// on it: 16:1).
const QColor kDifferenceBackground(255, 236, 170);

// The words for what happened to a version. A restore that stored the article under another key
// adds that key: KEY1 "12" with restoredAs 57 gets 「（記事番号 57 として）」 after the action's text, while
// restoredAs 0 or 12 adds nothing.
QString versionAction(const data::ArticleVersion& version) {
    QString text = data::historyActionText(version.action);
    if (version.action == data::HistoryAction::Restore && version.restoredAs != 0 &&
        version.restoredAs != version.texts.KEY1.toInt())
        text += QStringLiteral("（記事番号 %1 として）").arg(version.restoredAs);
    return text;
}

// The item has no owner until setItem() hands it to the table, which deletes it when it is
// replaced. showComparison() relies on that, making new items at each call.
QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    if (!text.isEmpty())
        item->setToolTip(text);
    return item;
}

// What one read brings back from the worker in a single value. With hasHistory false the other two
// were not read and stay as constructed.
struct HistoryRead {
    bool hasHistory = false;
    QList<data::ArticleVersion> versions;
    data::ArticleTexts stored;
};

} // namespace

HistoryWindow::HistoryWindow(qint32 key, QWidget* parent) : platform::Form(parent, 860, 478), m_key(key) {
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("記事の履歴"));

    platform::createCaptionPanel(this, QStringLiteral("ArticlePanel"), QStringLiteral("記事"), 8, 8, 88, 23);
    ArticleLabel = new QLabel(this);
    ArticleLabel->setObjectName(QStringLiteral("ArticleLabel"));
    ArticleLabel->setGeometry(104, 8, 748, 23);

    platform::createCaptionPanel(this, QStringLiteral("VersionPanel"), QStringLiteral("以前の版（新しい順）"),
                                 8, 39, 290, 21);
    VersionTable = makeTable(this, "VersionTable", QStringLiteral("以前の版"), QRect(8, 62, 290, 350),
                             {QStringLiteral("日時"), QStringLiteral("利用者"), QStringLiteral("変更")});
    VersionTable->setAccessibleDescription(
        QStringLiteral("新しい順。選んだ版を右で現在の記事と比べます（上下の矢印キーで選ぶ）"));
    // The columns fit the table: texts that do not fit end in "…" (the tooltip holds them whole).
    VersionTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    VersionTable->setColumnWidth(0, 118);
    VersionTable->setColumnWidth(1, 84);

    platform::createCaptionPanel(this, QStringLiteral("ComparePanel"), QStringLiteral("選んだ版と現在の記事"),
                                 306, 39, 546, 21);
    CompareTable =
        makeTable(this, "CompareTable", QStringLiteral("選んだ版と現在の記事"), QRect(306, 62, 546, 350),
                  {QStringLiteral("項目"), QStringLiteral("違い"), QStringLiteral("この版"),
                   QStringLiteral("現在の記事")});
    CompareTable->setSelectionMode(QAbstractItemView::NoSelection);
    CompareTable->setWordWrap(true);
    CompareTable->setColumnWidth(FieldColumn, 56);
    CompareTable->setColumnWidth(MarkColumn, 48);
    CompareTable->setColumnWidth(VersionColumn, 218);
    CompareTable->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CompareTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The lines come from comparedFields() and never change, so names and heights are set once
    // here. showComparison() replaces the items of the other three columns only.
    const auto& fields = comparedFields();
    CompareTable->setRowCount(static_cast<int>(fields.size()));
    // Every line two lines of text high; the memo's the rest of the table.
    const int inside =
        CompareTable->height() - 2 * CompareTable->frameWidth() - CompareTable->horizontalHeader()->height();
    for (int r = 0; r < CompareTable->rowCount(); ++r) {
        CompareTable->setItem(r, FieldColumn, cell(fields[static_cast<size_t>(r)].name));
        CompareTable->setRowHeight(r, kCompareRowHeight);
    }
    // The place of メモ in comparedFields(). If that list is reordered, this number has to follow,
    // or another field gets the tall line.
    constexpr int kMemoRow = 4;
    // The scroll bars are off, so the lines have to fill the inside exactly. Of 350 the header
    // takes 22, leaving 328 less the frame; six lines of 34 take 204, and the memo gets the other
    // 124 less the frame.
    CompareTable->setRowHeight(kMemoRow, inside - (CompareTable->rowCount() - 1) * kCompareRowHeight);

    DifferenceLabel = new QLabel(this);
    DifferenceLabel->setObjectName(QStringLiteral("DifferenceLabel"));
    DifferenceLabel->setGeometry(306, 416, 546, 21);

    BringBackButton =
        platform::createButton(this, "BringBackButton", QStringLiteral("この版に戻す"), 8, 445, 100, 25);
    BringBackButton->setToolTip(
        QStringLiteral("選んだ版の内容で記事を書き換えます（今の内容は履歴に残ります）"));
    platform::describeControl(BringBackButton, BringBackButton->text(),
                              QStringLiteral("選んだ版の内容で記事を書き換えます。今の内容は履歴に残ります"));
    CloseButton = platform::createButton(this, "CloseButton", QStringLiteral("閉じる"), 777, 445, 75, 25);
    platform::pressOnKeys(CloseButton, {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)},
                          QStringLiteral("Esc、Ctrl+W"));

    // Reading order: the versions, the comparison, then the buttons.
    setTabOrder(VersionTable, CompareTable);
    setTabOrder(CompareTable, BringBackButton);
    setTabOrder(BringBackButton, CloseButton);

    using platform::connectHandler;
    connect(VersionTable, &QTableWidget::currentCellChanged, this, [this] { showComparison(); });
    connectHandler(BringBackButton, &QPushButton::clicked, this, &HistoryWindow::BringBackButtonClick);
    connectHandler(CloseButton, &QPushButton::clicked, this, &HistoryWindow::CloseButtonClick);
    showVersions();
}

bool HistoryWindow::reload() {
    // The version selected stays selected when it is still there.
    const int selected = selectedVersion();
    // Remembered by historyId, as row numbers move: a version added at the top turns row 2 into
    // row 3.
    const qint64 keep = selected >= 0 ? m_versions.at(selected).historyId : -1;
    HistoryRead read;
    {
        // Before the first showing the window is not visible, so the progress belongs to the
        // parent then.
        platform::LongOperation progress(isVisible() ? this : parentWidget(),
                                         QStringLiteral("履歴の読み込み"));
        // The lambda works on its own copy of the key and returns plain data. The window's fields
        // are changed only after run() has returned.
        read = data::DM->run(
            data::OperationKind::Read,
            [key = m_key](data::ArticleStore& store) {
                HistoryRead r;
                store.connect();
                r.hasHistory = store.hasHistory();
                if (r.hasHistory) {
                    r.versions = store.history(key);
                    r.stored = store.load(key);
                }
                store.disconnect();
                return r;
            },
            &progress);
    }
    // Leaves before the fields are touched, so they keep what an earlier read put there.
    if (!read.hasHistory) {
        platform::MessageBox::ShowMessage(noHistoryMessage(data::DM->IBDatabase1->Connection.DatabaseName));
        return false;
    }
    m_versions = std::move(read.versions);
    m_stored = std::move(read.stored);
    showVersions();
    // The newest version unless the remembered one turns up below; -1 when there are no versions
    // at all.
    int index = m_versions.isEmpty() ? -1 : 0;
    for (int i = 0; i < m_versions.size(); ++i)
        if (m_versions.at(i).historyId == keep)
            index = i;
    // Comes after showVersions(), which has to make the rows before one of them can become
    // current.
    selectVersion(index);
    VersionTable->setFocus(Qt::OtherFocusReason);
    return true;
}

void HistoryWindow::showVersions() {
    const QString title = m_stored.KEY1.isEmpty() ? QStringLiteral("（削除されています）") : m_stored.TAITORU;
    // The title goes in last, so a "%1" typed in a title stays as it is.
    ArticleLabel->setText(QStringLiteral("記事番号 %1　%2").arg(m_key).arg(title));

    // Without this, changing the rows could run showComparison() while the table is half filled.
    // The one call at the end replaces those.
    const QSignalBlocker quiet(VersionTable);
    VersionTable->clearContents();
    VersionTable->setRowCount(static_cast<int>(m_versions.size()));
    for (int r = 0; r < m_versions.size(); ++r) {
        const data::ArticleVersion& v = m_versions.at(r);
        VersionTable->setItem(r, 0, cell(timeText(v.changedAt)));
        VersionTable->setItem(r, 1, cell(v.changedBy));
        VersionTable->setItem(r, 2, cell(versionAction(v)));
    }
    showComparison();
}

// The row is checked against the list as well, so that a row left over from a longer list is never
// used as an index.
int HistoryWindow::selectedVersion() const {
    const int row = VersionTable->currentRow();
    return row >= 0 && row < m_versions.size() ? row : -1;
}

void HistoryWindow::selectVersion(int index) {
    if (index >= 0 && index < m_versions.size())
        VersionTable->setCurrentCell(index, 0);
    else
        VersionTable->setCurrentCell(-1, -1);
    // Called directly because making the current cell current again emits no signal, though
    // m_stored may have changed since. When the signal does come, the comparison is merely drawn
    // twice with the same result.
    showComparison();
}

// Fills the comparison from the selected version and the stored article, either of which may be
// missing. The missing side stays blank, and differing collects the names that then decide the
// line of words and the button.
void HistoryWindow::showComparison() {
    const int selected = selectedVersion();
    const bool stored = !m_stored.KEY1.isEmpty();
    const auto& fields = comparedFields();
    const bool highContrast = platform::desktopHighContrast();
    QStringList differing;
    for (int r = 0; r < static_cast<int>(fields.size()); ++r) {
        const ComparedField& field = fields[static_cast<size_t>(r)];
        const QString versionText = selected >= 0 ? field.text(m_versions.at(selected).texts) : QString();
        const QString storedText = stored ? field.text(m_stored) : QString();
        // A difference needs both sides: against a deleted article, or with no version selected,
        // nothing is marked even though one text is empty and the other is not.
        const bool differs = selected >= 0 && stored && versionText != storedText;
        if (differs)
            differing.append(field.name);
        CompareTable->setItem(r, MarkColumn, cell(differs ? kDiffers : QString()));
        CompareTable->setItem(r, VersionColumn, cell(versionText));
        CompareTable->setItem(r, StoredColumn, cell(storedText));
        for (int c = FieldColumn; c <= StoredColumn; ++c) {
            QTableWidgetItem* item = CompareTable->item(r, c);
            // The item in the name column lives on from the constructor, so bold has to be
            // switched off here as well as on.
            QFont font = item->font();
            font.setBold(differs);
            item->setFont(font);
            if (differs && !highContrast) {
                item->setBackground(kDifferenceBackground);
                // The text colour is set along with the pale background, since a dark desktop
                // theme's light text would be unreadable on it.
                item->setForeground(QColor(Qt::black));
            } else {
                // An empty value takes the colour off again, and the item goes back to the theme's
                // own. The name column needs this when a line that differed for the last version
                // does not for this one.
                item->setData(Qt::BackgroundRole, QVariant());
                item->setData(Qt::ForegroundRole, QVariant());
            }
        }
    }
    // The order matters: differing is also empty when the article is deleted or no version is
    // selected, so these two cases are told first and "same as now" is said only of a real
    // comparison.
    if (!stored)
        DifferenceLabel->setText(
            QStringLiteral("この記事は削除されています。一覧の「削除した記事…」から元に戻せます。"));
    else if (selected < 0)
        DifferenceLabel->setText(QStringLiteral("以前の版はありません。"));
    else if (differing.isEmpty())
        DifferenceLabel->setText(QStringLiteral("この版は現在の記事と同じです。"));
    else
        DifferenceLabel->setText(QStringLiteral("違う項目（%1）：%2")
                                     .arg(differing.size())
                                     .arg(differing.join(QStringLiteral("、"))));
    // A differing field implies a selected version and a stored article, so this one test covers
    // all three conditions. A version equal to the stored article leaves nothing to write.
    BringBackButton->setEnabled(!differing.isEmpty());
}

// Read back from the table's own cells instead of being compared afresh, so the answer is what the
// window displays.
QStringList HistoryWindow::markedFields() const {
    QStringList marked;
    for (int r = 0; r < CompareTable->rowCount(); ++r)
        if (const QTableWidgetItem* mark = CompareTable->item(r, MarkColumn);
            mark && mark->text() == kDiffers)
            marked.append(CompareTable->item(r, FieldColumn)->text());
    return marked;
}

void HistoryWindow::BringBackButtonClick() {
    const int selected = selectedVersion();
    // The button is disabled in these cases, but the method is public and can be called without
    // it. A deleted article is not written over from here.
    if (selected < 0 || m_stored.KEY1.isEmpty())
        return;
    // Copies, because the lambda works on them during the operation and reload() replaces both
    // fields afterwards.
    const data::ArticleVersion version = m_versions.at(selected);
    const data::ArticleTexts loaded = m_stored;
    try {
        platform::LongOperation progress(this, QStringLiteral("以前の版の書き戻し"));
        data::DM->run(
            data::OperationKind::Write,
            [version, loaded](data::ArticleStore& store) {
                store.connect();
                // The article as the window read it goes along, and the store measures the one it
                // finds against it.
                store.bringBack(version, loaded);
            },
            &progress);
    } catch (const data::ArticleChangedMeanwhile& e) {
        // Nothing was written: what the other user stored is read and shown instead.
        platform::MessageBox::ShowMessage(e.message() + QStringLiteral("\n\n記事と履歴を読み込み直します。"));
        reload();
        return;
    } catch (const data::WriteOutcomeUnknown&) {
        // The write may have been stored although no answer came, so the key counts as changed and
        // the list shows what is really there. The exception then goes on to the caller.
        m_changedKeys.append(m_key);
        throw;
    }
    m_changedKeys.append(m_key);
    platform::MessageBox::ShowMessage(
        QStringLiteral("記事番号 %1 を選んだ版に戻しました。戻す前の内容は履歴に残っています。").arg(m_key));
    // Both sides are out of date after the write: the article has new contents, and the history
    // holds the ones it had before.
    reload();
}

void HistoryWindow::CloseButtonClick() {
    Close();
}

} // namespace casefolio::history
