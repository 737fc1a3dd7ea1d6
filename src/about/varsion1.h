#pragma once

#include "platform/widgets/Form.h"

#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace casefolio::about {

// The about box: name, version and maker beside a picture, and the notice on rights and
// liability.
class Tvarsion : public platform::Form {
    Q_OBJECT
  public:
    explicit Tvarsion(QWidget* parent = nullptr);
    void FormCreate();
    void Button1Click();

    QLabel* Image1 = nullptr;
    QWidget* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* Label2 = nullptr;
    QWidget* Panel3 = nullptr;
    QLabel* Label3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;

  protected:
    void showEvent(QShowEvent* event) override;
};

extern Tvarsion* varsion;

// The notice shown in Memo1, one entry a line.
QStringList noticeLines();

} // namespace casefolio::about
