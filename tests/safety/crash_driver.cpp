// crash_driver SEED OPERATIONS
// Runs the entry form's real register (new and replace) and delete handlers in a loop on the
// database that connect.ini in the current folder names, and reports each finished operation
// on its own line, flushed at once:
//   ready
//   replacing KEY TITLE      (before a replace starts)
//   deleting KEY             (before a delete starts)
//   stored KEY TITLE         (after "登録しました。")
//   deleted KEY              (after "削除しました。" and the commit of the deletion)
// The crash test kills it at random moments. Every article's other texts follow from its
// title (test::articleFor), so the test can check them all.
#include "app/Project1.h"
#include "data/articles/Article.h"
#include "data/program/DM1.h"
#include "data/program/ProgramConnections.h"
#include "entry/MemoEdit.h"
#include "entry/toroku_kiji1.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/DriverOutput.h"
#include "support/EntryFormFill.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

using namespace casefolio;
using platform::MessageBox;

namespace {

using test::fail;
using test::report;

// Key -> title of every stored article, read on a connection of its own.
QMap<qint32, QString> storedTitles() {
    QMap<qint32, QString> titles;
    for (const QString& row : test::storedRows(data::DM->IBDatabase1->Connection.DatabaseName))
        titles.insert(row.section(QLatin1Char('#'), 0, 0).toInt(),
                      row.section(QLatin1Char('#'), 1).section(QLatin1Char('|'), 0, 0));
    return titles;
}

// The article the list would show the form for a stored one: its texts follow from its title.
data::ArticleTexts storedArticle(qint32 key, const QString& title) {
    data::ArticleTexts article = test::articleFor(title);
    article.KEY1 = QString::number(key);
    return article;
}

void expectShown(const QString& text) {
    const QStringList shown = MessageBox::takeShownTexts();
    if (shown != QStringList{text})
        fail(QStringLiteral("expected \"%1\", shown: %2").arg(text, shown.join(QLatin1Char('|'))));
}

} // namespace

int main(int argc, char** argv) {
    data::useProgramConnections();
    QApplication application(argc, argv);
    if (argc != 3)
        return 2;
    const unsigned seed = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
    const int operations = std::atoi(argv[2]);
    MessageBox::setTestMode(true);
    auto components = app::createComponents();
    entry::Ttoroku_kiji& form = *entry::toroku_kiji;

    // The titles stored, kept as this run stores them: the form is shown each article as stored,
    // as the list shows it, without a read of its own.
    QMap<qint32, QString> titles = storedTitles();
    std::vector<qint32> keys;
    for (const qint32 key : titles.keys())
        keys.push_back(key);
    report(QStringLiteral("ready"));

    std::mt19937 random(seed);
    for (int op = 0; op < operations; ++op) {
        const auto dice = static_cast<unsigned>(random() % 10);
        const QString title = QStringLiteral("%1-%2").arg(seed).arg(op);
        // The first operation of every run is a new article: it meets whatever a killed
        // replace left behind.
        if (op == 0 || keys.empty() || dice < 5) {
            form.PrepareNewArticle(QStringLiteral("2026/12/15"));
            test::fillEntryForm(form, test::articleFor(QStringLiteral("N") + title));
            platform::runHandler([&] { form.Button3Click(); });
            expectShown(QStringLiteral("登録しました。"));
            const QList<qint32> found = storedTitles().keys(QStringLiteral("N") + title);
            if (found.size() != 1)
                fail(QStringLiteral("new article N%1 found %2 times").arg(title).arg(found.size()));
            keys.push_back(found.at(0));
            titles.insert(found.at(0), QStringLiteral("N") + title);
            report(QStringLiteral("stored %1 N%2").arg(found.at(0)).arg(title));
        } else if (dice < 8) {
            const qint32 key = keys.at(random() % keys.size());
            const data::ArticleTexts a = test::articleFor(QStringLiteral("R") + title);
            form.ShowArticleForEdit(storedArticle(key, titles.value(key)));
            test::fillEntryForm(form, a);
            report(QStringLiteral("replacing %1 R%2").arg(key).arg(title));
            platform::runHandler([&] { form.Button3Click(); });
            expectShown(QStringLiteral("登録しました。"));
            titles.insert(key, a.TAITORU);
            report(QStringLiteral("stored %1 R%2").arg(key).arg(title));
        } else {
            const std::size_t index = random() % keys.size();
            const qint32 key = keys.at(index);
            form.ShowArticleForEdit(storedArticle(key, titles.value(key)));
            report(QStringLiteral("deleting %1").arg(key));
            MessageBox::setNextAnswer(MessageBox::Answer::Yes);
            platform::runHandler([&] { form.Button4Click(); });
            const QStringList shown = MessageBox::takeShownTexts();
            if (shown != QStringList{QStringLiteral("削除しますか？"), QStringLiteral("削除しました。")})
                fail(QStringLiteral("delete showed %1").arg(shown.join(QLatin1Char('|'))));
            // The deletion is committed by the next disconnect, as the next operation would.
            data::DM->IBDatabase1->setConnected(false);
            keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(index));
            report(QStringLiteral("deleted %1").arg(key));
        }
    }
    components.reset();
    report(QStringLiteral("done"));
    return 0;
}
