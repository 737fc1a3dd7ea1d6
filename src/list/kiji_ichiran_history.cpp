#include "ListColumns.h"
#include "history/DeletedArticlesWindow.h"
#include "history/HistoryWindow.h"
#include "kiji_ichiran1.h"
#include "platform/core/Convert.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/Keyboard.h"
#include "platform/widgets/MessageBox.h"

#include <QAction>
#include <QMenu>
#include <QShortcut>

namespace casefolio::list {

namespace {

const QKeySequence kHistoryKey(Qt::CTRL | Qt::Key_H);
const QKeySequence kDeletedKey(Qt::CTRL | Qt::SHIFT | Qt::Key_H);

} // namespace

// The grid's menu, by a right click or, on the current row, by the Menu key or Shift+F10; and
// the windows' keys from anywhere in the list. The captions, places and sizes of the other
// controls stay as they are.
void Tkiji_ichiran::setUpHistoryMenu() {
    SGrid1Menu = new QMenu(this);
    SGrid1Menu->setObjectName(QStringLiteral("SGrid1Menu"));
    SGrid1Menu->setAccessibleName(QStringLiteral("記事の一覧のメニュー"));
    SGrid1Menu->setToolTipsVisible(true);
    HistoryItem = SGrid1Menu->addAction(QStringLiteral("履歴…"));
    HistoryItem->setObjectName(QStringLiteral("HistoryItem"));
    HistoryItem->setShortcut(kHistoryKey);
    HistoryItem->setShortcutVisibleInContextMenu(true);
    HistoryItem->setToolTip(QStringLiteral("選んだ行の記事の以前の版を見て、戻します（Ctrl+H）"));
    DeletedItem = SGrid1Menu->addAction(QStringLiteral("削除した記事…"));
    DeletedItem->setObjectName(QStringLiteral("DeletedItem"));
    DeletedItem->setShortcut(kDeletedKey);
    DeletedItem->setShortcutVisibleInContextMenu(true);
    DeletedItem->setToolTip(QStringLiteral("削除した記事を見て、元に戻します（Ctrl+Shift+H）"));
    // Run after the menu has closed: the windows are modal.
    platform::connectHandler(HistoryItem, &QAction::triggered, this, &Tkiji_ichiran::HistoryItemClick);
    platform::connectHandler(DeletedItem, &QAction::triggered, this, &Tkiji_ichiran::DeletedItemClick);

    SGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { platform::runHandler([&] { SGrid1ContextMenu(pos); }); });
    // The menu's keys on the grid alone: in the search text they open the text's own menu.
    auto* menuKey = new QShortcut(SGrid1);
    menuKey->setKeys({QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)});
    menuKey->setContext(Qt::WidgetShortcut);
    menuKey->setAutoRepeat(false);
    connect(menuKey, &QShortcut::activated, this,
            [this] { platform::runHandler([this] { SGrid1MenuKey(); }); });
    platform::onKeys(this, {kHistoryKey}, [this] { HistoryItemClick(); });
    platform::onKeys(this, {kDeletedKey}, [this] { DeletedItemClick(); });

    SGrid1->setAccessibleDescription(SGrid1->accessibleDescription() +
                                     QStringLiteral("。Menu キーか Shift+F10 でメニュー、Ctrl+H で履歴"));

    showGridMenu = [](QMenu& menu, QPoint at) { menu.exec(at); };
    showHistoryWindow = [](history::HistoryWindow& window) { window.ShowModal(); };
    showDeletedWindow = [](history::DeletedArticlesWindow& window) { window.ShowModal(); };
}

void Tkiji_ichiran::SGrid1ContextMenu(QPoint viewportPos) {
    const QPoint pos = SGrid1->viewport()->mapTo(SGrid1, viewportPos);
    int col = -1;
    int row = -1;
    SGrid1->MouseToCell(pos.x(), pos.y(), col, row);
    if (col >= SGrid1->FixedCols() && row >= SGrid1->FixedRows())
        SGrid1->setRow(row);
    showGridMenuAt(SGrid1->mapToGlobal(pos));
}

void Tkiji_ichiran::SGrid1MenuKey() {
    // Below the current row's title, where the eye is.
    const QRect cell = SGrid1->CellRect(gridColumn(ListColumn::Title), SGrid1->Row());
    const QPoint at = cell.isEmpty() || !SGrid1->rect().contains(cell.center()) ? SGrid1->rect().center()
                                                                                : cell.bottomLeft();
    showGridMenuAt(SGrid1->mapToGlobal(at));
}

void Tkiji_ichiran::showGridMenuAt(QPoint globalPos) {
    // 履歴… needs an article in the current row.
    HistoryItem->setEnabled(!SGrid1->Cells(gridColumn(ListColumn::Key), SGrid1->Row()).isEmpty());
    showGridMenu(*SGrid1Menu, globalPos);
}

void Tkiji_ichiran::HistoryItemClick() {
    const QString key = SGrid1->Cells(gridColumn(ListColumn::Key), SGrid1->Row());
    if (key.isEmpty()) {
        platform::MessageBox::ShowMessage(QStringLiteral("履歴を見る記事の行を選んでください。"));
        return;
    }
    history::HistoryWindow window(StrToInt(key), this);
    if (!window.reload())
        return;
    showHistoryWindow(window);
    takeKeysBack();
    showStoredState(window.changedKeys());
}

void Tkiji_ichiran::DeletedItemClick() {
    history::DeletedArticlesWindow window(this);
    if (!window.reload())
        return;
    showDeletedWindow(window);
    takeKeysBack();
}

void Tkiji_ichiran::takeKeysBack() {
    // The window manager gives the keys back to the list when a window it opened closes; without
    // one (a bare X server) nothing would, and the list's keys would go nowhere.
    if (isVisible())
        activateWindow();
}

} // namespace casefolio::list
