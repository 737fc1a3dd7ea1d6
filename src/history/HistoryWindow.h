#pragma once

#include "data/articles/ArticleHistory.h"
#include "platform/widgets/Form.h"

#include <QList>
#include <QStringList>

class QLabel;
class QPushButton;
class QTableWidget;

namespace casefolio::history {

// The history of one article (記事の履歴): its versions newest first (when, who, what happened)
// and, beside them, the selected version's fields against the stored article's, the fields that
// differ marked in words as well as in colour. この版に戻す stores the selected version over the
// article, checked against the article as the window read it; another user's change meanwhile is
// said, nothing is written, and the window reads both again.
class HistoryWindow : public platform::Form {
    Q_OBJECT
  public:
    // Reads nothing yet: reload() does.
    explicit HistoryWindow(qint32 key, QWidget* parent = nullptr);

    // Reads the article and its versions again (on the data module's worker) and shows them, the
    // newest version selected. False when the database keeps no history yet: a message names
    // the administrator's upgrade, and the window is not to be shown.
    bool reload();

    void BringBackButtonClick(); // この版に戻す
    void CloseButtonClick();     // 閉じる

    // The version whose fields the comparison shows; -1 when there is none.
    int selectedVersion() const;
    void selectVersion(int index);
    const QList<data::ArticleVersion>& versions() const { return m_versions; }
    // The article as stored when the window read it (empty texts throughout when deleted).
    const data::ArticleTexts& storedArticle() const { return m_stored; }
    // The names of the fields the comparison marks as differing.
    QStringList markedFields() const;
    // Keys whose stored article this window changed; the list shows them as stored afterwards.
    const QList<qint32>& changedKeys() const { return m_changedKeys; }

    QLabel* ArticleLabel = nullptr;       // the key and the stored title
    QTableWidget* VersionTable = nullptr; // 日時, 利用者, 内容: newest first
    QTableWidget* CompareTable = nullptr; // 項目, 違い, この版, 現在の記事
    QLabel* DifferenceLabel = nullptr;    // the differing fields, in words
    QPushButton* BringBackButton = nullptr;
    QPushButton* CloseButton = nullptr;

  private:
    void showVersions();
    void showComparison();

    qint32 m_key;
    QList<data::ArticleVersion> m_versions;
    data::ArticleTexts m_stored;
    QList<qint32> m_changedKeys;
};

} // namespace casefolio::history
