#pragma once

#include "StringGrid.h"
#include "platform/Form.h"

#include <QPoint>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace casefolio::data {
class IBQuery;
}

namespace casefolio::list {

// The article list window: the article grid, the search by title, summary or memo with the
// done/open filters, the sort by title, opening an article by double-click, and the export.
class Tkiji_ichiran : public platform::Form {
    Q_OBJECT
  public:
    explicit Tkiji_ichiran(QWidget* parent = nullptr);
    void FormCreate();

    // The main menu's "記事　案件一覧", steps 1-10: fills the grid with all articles; the caller
    // shows the window.
    void OpenWithAllArticles();

    void Button1Click(); // 表示: the search
    void Button2Click(); // 閉じる
    void Button3Click(); // エクセルで表示
    void Button4Click(); // 並び替え: sort by title
    // Double-click on the grid: the mouse pointer's cell decides whether anything happens.
    void SGrid1DblClick();
    // The same with the pointer at a point of SGrid1's client area (the grid widget's own
    // coordinates).
    void SGrid1DblClickAt(QPoint gridClientPos);

    // Shows the entry form for the article just read; replaceable so that tests and the
    // benchmark can look at the form instead of waiting for a modal window.
    std::function<void()> showEntryForm;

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
    QPushButton* Button2 = nullptr;

  private:
    // Writes the header texts into row 0.
    void writeHeaders();
    // Appends the rows of an open result to the grid, from its first row to its end.
    void fillRows(data::IBQuery& query);
};

extern Tkiji_ichiran* kiji_ichiran;

// Orders titles as the sort does: the user's locale (Japanese when the system gives none),
// letter case ignored, width and kana type still told apart. Usable without a window.
class TitleCollator {
  public:
    TitleCollator();
    ~TitleCollator();
    TitleCollator(const TitleCollator&) = delete;
    TitleCollator& operator=(const TitleCollator&) = delete;
    // A byte string whose plain byte order is the titles' order.
    QByteArray sortKey(const QString& title) const;
    // The same key added at the end of a buffer.
    void appendSortKey(const QString& title, std::string& out) const;
    int compare(const QString& a, const QString& b) const;

  private:
    struct Impl;
    Impl* m_impl;
};

} // namespace casefolio::list
