// The list window's hearing of other users' changes: while the window is on screen, an
// ArticleChangeListener (data/program) waits for the database's change event on a connection of
// its own and reads what changed; here the findings are shown. A changed article's row shows
// its stored texts in place, a deleted one stays with its title marked 「（削除済み）」 and struck
// through, and new articles are counted in NewArticlesLabel until 表示 reads them. The rows
// keep their places, so the selection and the scroll stay. An entry form open on a changed or
// deleted article says so.

#include "ListColumns.h"
#include "data/articles/ArticleStore.h"
#include "data/program/ArticleChangeListener.h"
#include "data/program/DM1.h"
#include "entry/toroku_kiji1.h"
#include "kiji_ichiran1.h"

#include <QHash>
#include <QLabel>

namespace casefolio::list {

QString Tkiji_ichiran::deletedMark() {
    return QStringLiteral("（削除済み）");
}

bool Tkiji_ichiran::hearsChanges() const {
    return m_listener && m_listener->listening();
}

data::ChangeMarks Tkiji_ichiran::beginReading(platform::OperationWatch& progress) {
    data::ChangeMarks marks = data::DM->run(
        data::OperationKind::Read,
        [](data::ArticleStore& store) {
            store.connect();
            return store.changeMarks();
        },
        &progress);
    m_reading = true;
    m_deletedKeys.clear();
    NewArticlesLabel->hide();
    return marks;
}

void Tkiji_ichiran::endReading(const data::ChangeMarks& marks) {
    m_reading = false;
    m_marks = std::make_unique<data::ChangeMarks>(marks);
    if (m_listener && m_listener->listening())
        m_listener->restartFrom(marks);
    else
        listenForChanges();
}

void Tkiji_ichiran::listenForChanges() {
    m_listener.reset();
    if (!m_marks || !isVisible() || !data::DM)
        return;
    // The data module's connection value, copied whole: the listener opens the database as it.
    m_listener =
        std::make_unique<data::ArticleChangeListener>(data::DM->IBDatabase1->Connection, *m_marks, this);
    connect(m_listener.get(), &data::ArticleChangeListener::changesFound, this,
            &Tkiji_ichiran::showOthersChanges);
}

void Tkiji_ichiran::showEvent(QShowEvent* event) {
    platform::Form::showEvent(event);
    if (!hearsChanges())
        listenForChanges();
}

void Tkiji_ichiran::hideEvent(QHideEvent* event) {
    m_listener.reset();
    platform::Form::hideEvent(event);
}

void Tkiji_ichiran::showOthersChanges(const data::ArticleChanges& changes) {
    if (m_reading)
        return; // the reading under way shows them
    constexpr int KeyColumn = gridColumn(ListColumn::Key);
    constexpr int TitleColumn = gridColumn(ListColumn::Title);
    QHash<QString, int> rowOf;
    for (int r = SGrid1->FixedRows(); r < SGrid1->RowCount(); ++r) {
        const QString key = SGrid1->Cells(KeyColumn, r);
        if (!key.isEmpty())
            rowOf.insert(key, r);
    }
    for (const data::ArticleTexts& stored : changes.stored) {
        const int row = rowOf.value(stored.KEY1, -1);
        if (row < 0)
            continue; // not listed: a search left it out, or it is new (counted below)
        m_deletedKeys.remove(stored.KEY1);
        data::ArticleTexts texts = stored;
        writeRowTexts(row, texts);
    }
    for (const qint32 deleted : changes.deleted) {
        const QString key = QString::number(deleted);
        const int row = rowOf.value(key, -1);
        if (row < 0 || m_deletedKeys.contains(key))
            continue;
        m_deletedKeys.insert(key);
        SGrid1->setCells(TitleColumn, row, deletedMark() + SGrid1->Cells(TitleColumn, row));
    }
    if (changes.newArticles > 0) {
        NewArticlesLabel->setText(
            QStringLiteral("新しい記事が %1 件あります。表示で読み込みます").arg(changes.newArticles));
        NewArticlesLabel->setAccessibleName(NewArticlesLabel->text());
        NewArticlesLabel->show();
    } else {
        NewArticlesLabel->hide();
    }

    // The entry form, when it shows one of these articles.
    entry::Ttoroku_kiji* form = entry::toroku_kiji;
    if (!form || !form->isVisible())
        return;
    const QString formKey = form->Label7->text();
    for (const data::ArticleTexts& stored : changes.stored)
        if (stored.KEY1 == formKey)
            form->noteStoredMeanwhile(stored);
    bool isKey = false;
    const qint32 key = formKey.toInt(&isKey);
    if (isKey && changes.deleted.contains(key))
        form->noteStoredMeanwhile(std::nullopt);
}

} // namespace casefolio::list
