#pragma once

#include "data/articles/Article.h"
#include "data/articles/ArticleHistory.h"
#include "data/program/UnconfirmedWrite.h"
#include "platform/core/OperationWatch.h"
#include "platform/widgets/Form.h"

#include <QList>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace casefolio::entry {

class MemoEdit;

// The article entry form: one article, new ("---" in Label7) or edited (its key in Label7).
// Registering stores it (insert, or replace under the same key); deleting removes it.
class Ttoroku_kiji : public platform::Form {
    Q_OBJECT
  public:
    explicit Ttoroku_kiji(QWidget* parent = nullptr);

    QWidget* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr; // TAITORU
    QWidget* Panel2 = nullptr;
    QLabel* Label2 = nullptr;
    MemoEdit* Memo1 = nullptr; // MEMO
    QWidget* Panel3 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit2 = nullptr; // TAIOUSAKI
    QPushButton* Button1 = nullptr;
    QLineEdit* Edit3 = nullptr; // GAIYOU
    QWidget* Panel4 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit4 = nullptr; // AITESAKI
    QWidget* Panel5 = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QCheckBox* CheckBox1 = nullptr; // KANRYO
    QWidget* Panel8 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* Edit5 = nullptr; // LYEAR
    QWidget* Panel9 = nullptr;
    QLabel* Label9 = nullptr;
    QLineEdit* Edit6 = nullptr; // LMONTH
    QWidget* Panel10 = nullptr;
    QLabel* Label10 = nullptr;
    QLineEdit* Edit7 = nullptr; // LDAY
    QWidget* Panel11 = nullptr;
    QLabel* Label11 = nullptr;
    QWidget* Panel6 = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* Button4 = nullptr;
    QWidget* Panel7 = nullptr;
    QLabel* Label7 = nullptr; // mode marker: "---" or KEY1
    // Says that another user changed or deleted the article after the form loaded it (hidden
    // otherwise).
    QLabel* ChangedNote = nullptr;

    void FormCreate();

    // The main menu's "記事　案件登録": prepares the form for a new article with the date cut
    // from the given short-date text; the caller shows it.
    void PrepareNewArticle(const QString& shortDateText);

    // Loads a stored article for editing (the list's double-click); the caller shows the form.
    void ShowArticleForEdit(const data::ArticleTexts& article);

    void Button1Click(); // ブラウザを開く
    void Button2Click(); // 閉じる
    void Button3Click(); // 登録
    void Button4Click(); // 削除

    // The list heard that the form's article is stored now as `stored` (none: deleted). When that
    // is neither what the form loaded nor what it holds now (its own 登録), the form says that
    // another user changed or deleted it meanwhile, until it is prepared again.
    void noteStoredMeanwhile(const std::optional<data::ArticleTexts>& stored);

    // Keys of the stored articles that this showing of the form replaced or deleted, or found
    // changed or deleted by someone else, in the order it did so; emptied when the form is
    // prepared for a new or an edited article. The list that opened the form shows their stored
    // state afterwards.
    const QList<qint32>& changedKeys() const { return m_changedKeys; }

    // A write of this form whose answer never came; asked about before its next write.
    const std::optional<data::UnconfirmedWrite>& unconfirmedWrite() const { return m_unconfirmed; }

  private:
    QList<qint32> m_changedKeys;
    std::optional<data::UnconfirmedWrite> m_unconfirmed;
    // The stored article the form stands for, as it was read (ShowArticleForEdit, or the
    // article found stored after an unconfirmed write): 登録 and 削除 write only while the stored
    // article is still this one. None in new mode.
    std::optional<data::ArticleTexts> m_loaded;

    // The loaded article of the key in Label7.
    data::ArticleTexts loadedArticleOf(qint32 key) const;

    // 登録 of an edited article: the replace checked against the loaded article; when someone
    // else changed or deleted it meanwhile, the person chooses. Returns the message that says
    // what was stored, none when the person went back to the form (nothing written).
    std::optional<QString> replaceLoaded(qint32 key, const data::ArticleTexts& article,
                                         platform::OperationWatch& watch);
    // The form's article stored as a new article after a crossing; returns what to say.
    QString registerAsNew(const data::ArticleTexts& article, platform::OperationWatch& watch);
    // 削除 checked against the loaded article, with the same question. Returns whether the
    // article is gone (deleted now or meanwhile): false when the person went back to the form.
    bool removeLoaded(qint32 key, platform::OperationWatch& watch);
    // Someone else's change of the form's article: the key is shown afresh by the list.
    void noteCrossing(const data::ArticleChangedMeanwhile& crossing);

    // On a connected data module: finds out what became of the unconfirmed write and says so.
    // Returns whether the press goes on to write.
    bool settleUnconfirmedWrite(platform::OperationWatch& watch);

    // The focus on the title, its text selected, when the form shows next.
    void focusTitle();

    // The article as the controls hold it, by the control-to-column map; KEY1 is the mode
    // marker.
    data::ArticleTexts articleInControls() const;
};

extern Ttoroku_kiji* toroku_kiji;

} // namespace casefolio::entry
