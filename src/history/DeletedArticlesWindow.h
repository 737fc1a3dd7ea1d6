#pragma once

#include "data/articles/ArticleHistory.h"
#include "platform/widgets/Form.h"

#include <QList>

class QLabel;
class QPushButton;
class QTableWidget;

namespace casefolio::history {

// The deleted articles (削除した記事) that the history keeps and nobody brought back, newest
// first: key, title, when and by whom deleted. 元に戻す stores the selected one again, under its
// old key while that is free, else as a new article, and says which.
class DeletedArticlesWindow : public platform::Form {
    Q_OBJECT
  public:
    // Reads nothing yet: reload() does.
    explicit DeletedArticlesWindow(QWidget* parent = nullptr);

    // Reads the deleted articles again (on the data module's worker) and shows them, the first
    // selected. False when the database keeps no history yet: a message names the
    // administrator's upgrade, and the window is not to be shown.
    bool reload();

    void RestoreButtonClick(); // 元に戻す
    void CloseButtonClick();   // 閉じる

    const QList<data::ArticleVersion>& deleted() const { return m_deleted; }
    void selectArticle(int index);
    // Keys the restores stored articles under, in order.
    const QList<qint32>& restoredKeys() const { return m_restoredKeys; }

    QTableWidget* DeletedTable = nullptr; // 記事番号, タイトル, 削除した日時, 削除した人
    QLabel* CountLabel = nullptr;         // how many, or that there are none
    QPushButton* RestoreButton = nullptr;
    QPushButton* CloseButton = nullptr;

  private:
    void showDeleted();
    QList<data::ArticleVersion> m_deleted;
    QList<qint32> m_restoredKeys;
};

} // namespace casefolio::history
