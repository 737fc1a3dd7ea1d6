/*
 * Builds the window of deleted articles, fills its table and stores a selected article again.
 * reload() reads the list into m_deleted and showDeleted() draws it; a table row is at the same
 * time an index into that list, which selecting and restoring rely on. A restore goes to the store
 * by key, notes the key the article ended under in m_restoredKeys and then reads the list again,
 * so the table follows the database instead of being edited in place.
 */
#include "DeletedArticlesWindow.h"

#include "HistoryWords.h"
#include "data/articles/ArticleStore.h"
#include "data/program/DM1.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/Keyboard.h"
#include "platform/widgets/LongOperation.h"
#include "platform/widgets/MessageBox.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <optional>

namespace casefolio::history {

namespace {

// The tooltip holds the whole text for a column too narrow to show it. The item has no owner until
// setItem() hands it to the table, which then deletes it.
QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    if (!text.isEmpty())
        item->setToolTip(text);
    return item;
}

} // namespace

DeletedArticlesWindow::DeletedArticlesWindow(QWidget* parent) : platform::Form(parent, 640, 400) {
    setObjectName(QStringLiteral("DeletedArticlesWindow"));
    setWindowTitle(QStringLiteral("削除した記事"));

    platform::createCaptionPanel(this, QStringLiteral("DeletedPanel"),
                                 QStringLiteral("削除した記事（新しい順）"), 8, 8, 180, 21);
    CountLabel = new QLabel(this);
    CountLabel->setObjectName(QStringLiteral("CountLabel"));
    CountLabel->setGeometry(196, 8, 436, 21);
    DeletedTable = makeTable(this, "DeletedTable", QStringLiteral("削除した記事"), QRect(8, 33, 624, 326),
                             {QStringLiteral("記事番号"), QStringLiteral("タイトル"),
                              QStringLiteral("削除した日時"), QStringLiteral("削除した人")});
    DeletedTable->setAccessibleDescription(QStringLiteral("上下の矢印キーで選び、「元に戻す」で戻す"));
    // Three widths for four columns: makeTable() stretches the last one, so 削除した人 gets what 60 +
    // 290 + 120 = 470 leaves of the table's 624, less the frame.
    DeletedTable->setColumnWidth(0, 60);
    DeletedTable->setColumnWidth(1, 290);
    DeletedTable->setColumnWidth(2, 120);

    RestoreButton = platform::createButton(this, "RestoreButton", QStringLiteral("元に戻す"), 8, 367, 89, 25);
    RestoreButton->setToolTip(
        QStringLiteral("選んだ記事を元の記事番号に戻します（その番号が使われていれば新しい記事として）"));
    platform::describeControl(
        RestoreButton, RestoreButton->text(),
        QStringLiteral("選んだ記事を元の記事番号に戻します。その番号が使われていれば新しい記事として"));
    CloseButton = platform::createButton(this, "CloseButton", QStringLiteral("閉じる"), 557, 367, 75, 25);
    platform::pressOnKeys(CloseButton, {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)},
                          QStringLiteral("Esc、Ctrl+W"));

    setTabOrder(DeletedTable, RestoreButton);
    setTabOrder(RestoreButton, CloseButton);

    using platform::connectHandler;
    // Clicks and arrow keys come through here. Refilling the table does not, as showDeleted()
    // blocks its signals.
    connect(DeletedTable, &QTableWidget::currentCellChanged, this,
            [this] { RestoreButton->setEnabled(DeletedTable->currentRow() >= 0); });
    connectHandler(RestoreButton, &QPushButton::clicked, this, &DeletedArticlesWindow::RestoreButtonClick);
    connectHandler(CloseButton, &QPushButton::clicked, this, &DeletedArticlesWindow::CloseButtonClick);
    // Nothing is read yet, so this puts up the empty state: no rows, the label that says there are
    // none, and 元に戻す disabled.
    showDeleted();
}

bool DeletedArticlesWindow::reload() {
    // No value means that the database keeps no history, which ends in the message and false. A
    // list without entries is a good answer: it ends in an empty table and true.
    std::optional<QList<data::ArticleVersion>> read;
    {
        // Before the first showing the window is not visible, so the progress belongs to the
        // parent then. The block ends it before a message box opens or the focus moves.
        platform::LongOperation progress(isVisible() ? this : parentWidget(),
                                         QStringLiteral("削除した記事の読み込み"));
        read = data::DM->run(
            data::OperationKind::Read,
            [](data::ArticleStore& store) {
                std::optional<QList<data::ArticleVersion>> deleted;
                store.connect();
                if (store.hasHistory())
                    deleted = store.deletedArticles();
                store.disconnect();
                return deleted;
            },
            &progress);
    }
    if (!read) {
        platform::MessageBox::ShowMessage(noHistoryMessage(data::DM->IBDatabase1->Connection.DatabaseName));
        return false;
    }
    m_deleted = std::move(*read);
    showDeleted();
    DeletedTable->setFocus(Qt::OtherFocusReason);
    return true;
}

void DeletedArticlesWindow::showDeleted() {
    // Blocked until the function returns, so neither emptying the rows nor the selection at the
    // end runs the currentCellChanged handler.
    const QSignalBlocker quiet(DeletedTable);
    DeletedTable->clearContents();
    DeletedTable->setRowCount(static_cast<int>(m_deleted.size()));
    for (int r = 0; r < m_deleted.size(); ++r) {
        const data::ArticleVersion& v = m_deleted.at(r);
        DeletedTable->setItem(r, 0, cell(v.texts.KEY1));
        DeletedTable->setItem(r, 1, cell(v.texts.TAITORU));
        DeletedTable->setItem(r, 2, cell(timeText(v.changedAt)));
        DeletedTable->setItem(r, 3, cell(v.changedBy));
    }
    CountLabel->setText(m_deleted.isEmpty() ? QStringLiteral("削除した記事はありません。")
                                            : QStringLiteral("%1 件").arg(m_deleted.size()));
    selectArticle(m_deleted.isEmpty() ? -1 : 0);
}

// An index outside the list, such as -1, leaves no current cell. The button is set here as well as
// in the signal handler, because showDeleted() calls this with the table's signals blocked.
void DeletedArticlesWindow::selectArticle(int index) {
    if (index >= 0 && index < m_deleted.size())
        DeletedTable->setCurrentCell(index, 0);
    else
        DeletedTable->setCurrentCell(-1, -1);
    RestoreButton->setEnabled(DeletedTable->currentRow() >= 0);
}

void DeletedArticlesWindow::RestoreButtonClick() {
    const int row = DeletedTable->currentRow();
    if (row < 0 || row >= m_deleted.size())
        return;
    // Taken out as a number: the worker's lambda captures a copy of it, and it is still needed for
    // the message after the restore.
    const qint32 key = m_deleted.at(row).texts.KEY1.toInt();
    data::RestoredArticle restored;
    try {
        platform::LongOperation progress(this, QStringLiteral("記事の復元"));
        restored = data::DM->run(
            data::OperationKind::Write,
            [key](data::ArticleStore& store) {
                store.connect();
                return store.restoreDeleted(key);
            },
            &progress);
    } catch (const data::ArticleChangedMeanwhile& e) {
        // Someone else brought it back, or stored another article under its key, meanwhile.
        platform::MessageBox::ShowMessage(e.message() + QStringLiteral("\n\n一覧を読み込み直します。"));
        // No key is noted on this path. The row came from a list that no longer matches the
        // database, so the list is read again.
        reload();
        return;
    }
    // The key the article has now, not the one it was deleted under: if article 12 comes back as
    // 57 because 12 is in use, 57 is noted.
    m_restoredKeys.append(restored.key);
    platform::MessageBox::ShowMessage(
        restored.underOldKey
            ? QStringLiteral("記事番号 %1 に戻しました。").arg(restored.key)
            : QStringLiteral("記事番号 %1 は別の記事が使っているため、新しい記事番号 %2 として戻しました。")
                  .arg(key)
                  .arg(restored.key));
    reload();
}

void DeletedArticlesWindow::CloseButtonClick() {
    Close();
}

} // namespace casefolio::history
