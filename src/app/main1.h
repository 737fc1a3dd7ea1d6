#pragma once

#include <QWidget>

class QPushButton;
class QLabel;

namespace casefolio::app {

// The main menu, the application's main window.
class TForm1 : public QWidget {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    void FormCreate();

    void Button1Click(); // "記事　案件登録": a new article in the entry form
    void Button2Click(); // "ヘルプボタン": the online manual
    void Button3Click(); // "閉じる": ends the program
    void Button4Click(); // "記事　案件一覧": the list with all articles
    void Button5Click(); // "バージョン情報": the about box

    QWidget* Panel1;
    QLabel* Label1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;
};

extern TForm1* Form1;

} // namespace casefolio::app
