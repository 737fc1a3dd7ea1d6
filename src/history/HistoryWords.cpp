/*
 * Holds what the history windows share: the fields in which versions are compared, the form of a
 * time, the message for a database without history, and the setup of a table. Each compared field
 * pairs a name with a function that takes its text from an article, so the comparison deals in
 * texts alone. Nothing here keeps state except the field list, built at its first use.
 */
#include "HistoryWords.h"

#include <QHeaderView>
#include <QTableWidget>

namespace casefolio::history {

namespace {

// Without any part the text is empty instead of two lone slashes. A partly filled date keeps both:
// year 2024 and month 5 without a day give "2024/5/".
QString dateText(const data::ArticleTexts& a) {
    if (a.LYEAR.isEmpty() && a.LMONTH.isEmpty() && a.LDAY.isEmpty())
        return QString();
    return a.LYEAR + QLatin1Char('/') + a.LMONTH + QLatin1Char('/') + a.LDAY;
}

} // namespace

const std::array<ComparedField, 7>& comparedFields() {
    static const std::array<ComparedField, 7> fields = {{
        {QStringLiteral("タイトル"), [](const data::ArticleTexts& a) { return a.TAITORU; }},
        {QStringLiteral("概要"), [](const data::ArticleTexts& a) { return a.GAIYOU; }},
        {QStringLiteral("URL"), [](const data::ArticleTexts& a) { return a.TAIOUSAKI; }},
        {QStringLiteral("相手先"), [](const data::ArticleTexts& a) { return a.AITESAKI; }},
        {QStringLiteral("メモ"), [](const data::ArticleTexts& a) { return a.MEMO; }},
        {QStringLiteral("日付"), dateText},
        {QStringLiteral("完了"),
         [](const data::ArticleTexts& a) {
             // Compared as the words shown, so two KANRYO values that isDone() treats alike are no
             // difference.
             return data::isDone(a.KANRYO) ? QStringLiteral("完了") : QStringLiteral("未対応");
         }},
    }};
    return fields;
}

QString timeText(const QDateTime& at) {
    return at.isValid() ? at.toString(QStringLiteral("yyyy/MM/dd HH:mm")) : QString();
}

QString noHistoryMessage(const QString& databaseName) {
    return QStringLiteral(
               "このデータベースには、まだ記事の履歴がありません（データベースの形式が古いため）。"
               "履歴を使うには、データベースの管理者がサーバーで次のコマンドを実行してください。\n\n"
               "casefolio-initdb --upgrade %1")
        .arg(databaseName);
}

QTableWidget* makeTable(QWidget* parent, const char* name, const QString& accessibleName, const QRect& place,
                        const QStringList& headers) {
    auto* table = new QTableWidget(parent);
    table->setObjectName(QLatin1String(name));
    table->setAccessibleName(accessibleName);
    table->setGeometry(place);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab leaves the table instead of stepping through its cells, so the windows' tab order goes
    // on to the next control.
    table->setTabKeyNavigation(false);
    table->setWordWrap(false);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(20);
    table->horizontalHeader()->setFixedHeight(22);
    // Callers therefore set widths for all columns but the last.
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->setSectionsClickable(false);
    // Has to come before the labels, which are given only to columns that exist.
    table->setColumnCount(static_cast<int>(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    return table;
}

} // namespace casefolio::history
