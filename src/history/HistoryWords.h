#pragma once

#include "data/articles/Article.h"

#include <QDateTime>
#include <QRect>
#include <QString>
#include <QStringList>
#include <array>

class QTableWidget;
class QWidget;

namespace casefolio::history {

// What both history windows share: the fields they compare, the words they say, and their
// captions.

// A field of an article as the history window compares it: its name and its text as shown.
struct ComparedField {
    QString name;
    QString (*text)(const data::ArticleTexts&);
};
// Title, summary, URL, counterparty, memo, date, done: the columns' order (Article.h), the date's
// three columns as one.
const std::array<ComparedField, 7>& comparedFields();

// "2026/12/18 10:05"; empty for an unknown time.
QString timeText(const QDateTime& at);

// What the administrator runs when the database keeps no history yet (a server's database not
// yet upgraded): said by both windows before they open.
QString noHistoryMessage(const QString& databaseName);

// A read-only table of whole rows, one selected at a time, that Tab leaves.
QTableWidget* makeTable(QWidget* parent, const char* name, const QString& accessibleName, const QRect& place,
                        const QStringList& headers);

} // namespace casefolio::history
