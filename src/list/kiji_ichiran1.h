#pragma once

#include "SheetExport.h"
#include "StringGrid.h"
#include "TitleSort.h"
#include "platform/widgets/Form.h"

#include <QList>
#include <QPoint>
#include <QSet>
#include <functional>
#include <memory>
#include <string>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QTimer;

namespace casefolio::data {
struct ArticleTexts;
struct ArticleChanges;
struct ChangeMarks;
class ArticleChangeListener;
} // namespace casefolio::data

namespace casefolio::history {
class DeletedArticlesWindow;
class HistoryWindow;
} // namespace casefolio::history

namespace casefolio::platform {
class OperationWatch;
} // namespace casefolio::platform

namespace casefolio::list {

class ImportDialog;

// The article list window: the article grid, the search by title, summary or memo with the
// done/open filters, the sort by title, opening an article by double-click, and the export.
class Tkiji_ichiran : public platform::Form {
    Q_OBJECT
  public:
    explicit Tkiji_ichiran(QWidget* parent = nullptr);
    ~Tkiji_ichiran() override;
    void FormCreate();

    // The main menu's "記事　案件一覧", steps 1-10: fills the grid with all articles; the caller
    // shows the window.
    void OpenWithAllArticles();

    void Button1Click(); // 表示: the search
    void Button2Click(); // 閉じる
    // エクセルで表示: the workbook is written on a thread of its own from the grid's texts as
    // they are at the press; the window stays usable meanwhile, and the workbook opens once
    // it is complete.
    void Button3Click();
    // Whether an export is being written (until its outcome has been dealt with).
    bool exportRunning() const;
    void Button4Click(); // 並び替え: sort by title
    // 取り込み… (Ctrl+I): a workbook or CSV file chosen, asked about when it was imported into
    // this database before, shown in the import dialog; once stored, the list shows every article
    // and a summary says what was stored.
    void Button5Click();
    // Double-click on the grid: the mouse pointer's cell decides whether anything happens.
    void SGrid1DblClick();
    // The same with the pointer at a point of SGrid1's client area (the grid widget's own
    // coordinates).
    void SGrid1DblClickAt(QPoint gridClientPos);
    // Enter or Space on the grid: opens the current row's article, as a double-click on it
    // does.
    void SGrid1OpenKey();

    // 履歴… (Ctrl+H; the grid's menu): the current row's article in the history window; then the
    // list shows it as stored.
    void HistoryItemClick();
    // 削除した記事… (Ctrl+Shift+H; the grid's menu): the deleted articles' window.
    void DeletedItemClick();
    // The grid's menu (履歴…, 削除した記事…) at a point of the grid's viewport (a right click: its
    // row becomes the current row), or at the current row (the Menu key, Shift+F10).
    void SGrid1ContextMenu(QPoint viewportPos);
    void SGrid1MenuKey();

    // Shows the entry form for the article just read; replaceable so that tests and the
    // benchmark can look at the form instead of waiting for a modal window.
    std::function<void()> showEntryForm;
    // The file to import (empty: none chosen) and the import dialog's showing: replaceable so
    // that tests can choose a file and drive the dialog without waiting for modal windows.
    std::function<QString()> chooseImportFile;
    std::function<void(ImportDialog&)> showImportDialog;
    // The grid's menu at a point of the screen, and the history windows: replaceable so that tests
    // can look at them instead of waiting for modal windows.
    std::function<void(QMenu&, QPoint)> showGridMenu;
    std::function<void(history::HistoryWindow&)> showHistoryWindow;
    std::function<void(history::DeletedArticlesWindow&)> showDeletedWindow;

    QWidget* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* Label2 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    TStringGrid* SGrid1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr; // 取り込み…
    QPushButton* Button2 = nullptr;
    QMenu* SGrid1Menu = nullptr;
    QAction* HistoryItem = nullptr; // 履歴…
    QAction* DeletedItem = nullptr; // 削除した記事…
    // Other users' new articles, counted while the window is open: 「新しい記事が N 件あります。
    // 表示で読み込みます」 (hidden while there are none).
    QLabel* NewArticlesLabel = nullptr;

    // The title mark of a row whose article another user deleted while the list was open (its
    // texts are also struck through).
    static QString deletedMark();
    // Whether the window hears of other users' changes now (it listens while on screen, once
    // it has been read).
    bool hearsChanges() const;

  signals:
    // An export's outcome has been dealt with: the workbook opened, an error shown, or the
    // cancel done.
    void exportFinished();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    // The grid's menu and the keys of the history windows.
    void setUpHistoryMenu();
    void showGridMenuAt(QPoint globalPos);
    // The list active again after a window it opened has closed.
    void takeKeysBack();
    // Other users' changes (kiji_ichiran_live.cpp): the listener runs while the window is on
    // screen, from the marks read before the grid's last reading; its findings update the rows
    // in place (the selection and the scroll stay), mark deleted rows and count new articles.
    std::unique_ptr<data::ArticleChangeListener> m_listener;
    std::unique_ptr<data::ChangeMarks> m_marks;
    QSet<QString> m_deletedKeys;
    bool m_reading = false;
    // Before a reading of the grid: connects, reads the marks the changes are counted from, and
    // lets nothing of the listener's apply until the grid is read.
    data::ChangeMarks beginReading(platform::OperationWatch& progress);
    // After it: changes are counted from the marks read before it.
    void endReading(const data::ChangeMarks& marks);
    void listenForChanges();
    void showOthersChanges(const data::ArticleChanges& changes);

    // The current row's article in the entry form (nothing for a row without an article); then
    // the list shows what the form changed.
    void openCurrentRow();

    void showExportProgress();
    void finishExport();
    std::unique_ptr<WorkbookWriteJob> m_export;
    QProgressDialog* m_exportProgress = nullptr;
    QTimer* m_exportTimer = nullptr;

    // After the entry form opened from the list closes: each of these articles, read again by
    // its key, shows as stored in its row (order and position kept), or its row goes when it
    // was deleted. Keys the grid does not list are left out.
    void showStoredState(const QList<qint32>& keys);
    // The grid row that lists the key, -1 when none does.
    int rowOfKey(const QString& key) const;
    // Moves the article's texts into its grid row, as the list shows them.
    void writeRowTexts(int row, data::ArticleTexts& article);
    // Takes a data row out of the grid.
    void removeDataRow(int row);

    // Writes the header texts into row 0.
    void writeHeaders();
    // Appends one listed article to the grid as its last data row, moving its texts there.
    void fillRow(data::ArticleTexts& article);
};

extern Tkiji_ichiran* kiji_ichiran;

// The desktop's file dialog for the file to import, in the documents folder; empty when none was
// chosen.
QString chooseImportFileByDialog(QWidget* parent);

} // namespace casefolio::list
