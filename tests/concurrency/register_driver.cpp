// register_driver MODE COUNT TAG [KEY]
// One user of the program, run by the concurrency tests: the real entry form's register
// handler and a list query through the data module's runner, in a loop, on the database that
// connect.ini in the current folder names. The server password, when one is needed, is the
// first line on standard input. Modes:
//   new      COUNT new articles titled TAG-0, TAG-1, ...
//   replace  COUNT replaces of the article KEY, titled TAG-0, TAG-1, ...
//   mixed    COUNT new articles; after every third one, a replace of the first of them
//   shared   as mixed, and after every fourth new article, a delete of that article
// After every operation the list query must show what this user stored. Reports, one a line:
//   stored KEY TITLE     (a new article, with the key the list shows for it)
//   replaced KEY TITLE
//   deleted KEY
//   attached             (shared: connected, waiting for a line on standard input)
//   busy TEXT            (the program said another register was in the way; pressed again)
//   done
// Exit code 0 when every operation was stored as reported, 3 otherwise (reason on stderr).
#include "app/Project1.h"
#include "data/articles/ArticleStore.h"
#include "data/program/DM1.h"
#include "data/program/ProgramConnections.h"
#include "entry/MemoEdit.h"
#include "entry/toroku_kiji1.h"
#include "platform/core/Settings.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/DriverOutput.h"
#include "support/EntryFormFill.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

using namespace casefolio;
using platform::MessageBox;

namespace {

using test::fail;
using test::report;

// The list's opening through the article store: key -> title of every article.
QMap<qint32, QString> listArticles() {
    QMap<qint32, QString> rows;
    platform::runHandler([&] {
        data::ArticleStore store(data::DM->articles());
        store.connect();
        store.listAll([&](const data::ArticleTexts& a) { rows.insert(a.KEY1.toInt(), a.TAITORU); });
        store.disconnect();
    });
    const QStringList shown = MessageBox::takeShownTexts();
    if (!shown.isEmpty())
        fail(QStringLiteral("the list showed %1").arg(shown.join(QLatin1Char('|'))));
    return rows;
}

// The article stored under the key, read as the list's double-click reads it before it opens
// the form.
data::ArticleTexts storedArticle(qint32 key) {
    data::ArticleTexts article;
    platform::runHandler([&] {
        article = data::DM->run(data::OperationKind::Read, [key](data::ArticleStore& store) {
            store.connect();
            data::ArticleTexts loaded = store.load(key);
            store.disconnect();
            return loaded;
        });
    });
    if (article.KEY1.isEmpty())
        fail(QStringLiteral("article %1 not found to open").arg(key));
    return article;
}

// Presses "登録" until it is stored; the only acceptable refusal is the clear busy message,
// after which the form must still hold the article for the next press.
void pressRegister(entry::Ttoroku_kiji& form, const data::ArticleTexts& a, const QString& marker) {
    constexpr int kPresses = 20;
    for (int press = 0; press < kPresses; ++press) {
        if (press == 0) {
            test::fillEntryForm(form, a);
            form.Label7->setText(marker);
        } else if (form.Edit1->text() != a.TAITORU || form.Label7->text() != marker) {
            fail(QStringLiteral("after a refused register the form lost %1").arg(a.TAITORU));
        }
        platform::runHandler([&] { form.Button3Click(); });
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        if (shown.size() == 1 && shown.at(0).kind == MessageBox::Shown::Kind::Message &&
            shown.at(0).text == QStringLiteral("登録しました。"))
            return;
        if (shown.size() == 1 && shown.at(0).kind == MessageBox::Shown::Kind::Error &&
            shown.at(0).text.startsWith(QStringLiteral("他の利用者が同時に記事を登録しているため"))) {
            report(QStringLiteral("busy %1").arg(shown.at(0).text.section(QLatin1Char('\n'), 0, 0)));
            continue;
        }
        QStringList texts;
        for (const auto& s : shown)
            texts.append(s.text);
        fail(QStringLiteral("register of %1 showed: %2").arg(a.TAITORU, texts.join(QLatin1Char('|'))));
    }
    fail(QStringLiteral("register of %1 was refused %2 times").arg(a.TAITORU).arg(kPresses));
}

qint32 storeNew(entry::Ttoroku_kiji& form, const QString& title) {
    form.PrepareNewArticle(QStringLiteral("2026/12/15"));
    pressRegister(form, test::articleFor(title), QStringLiteral("---"));
    const QMap<qint32, QString> rows = listArticles();
    const QList<qint32> keys = rows.keys(title);
    if (keys.size() != 1)
        fail(QStringLiteral("new article %1 listed %2 times").arg(title).arg(keys.size()));
    if (keys.at(0) == 0)
        fail(QStringLiteral("new article %1 stored under key 0").arg(title));
    report(QStringLiteral("stored %1 %2").arg(keys.at(0)).arg(title));
    return keys.at(0);
}

void replace(entry::Ttoroku_kiji& form, qint32 key, const QString& title) {
    data::ArticleTexts a = test::articleFor(title);
    a.KEY1 = QString::number(key);
    form.ShowArticleForEdit(storedArticle(key));
    pressRegister(form, a, a.KEY1);
    const QMap<qint32, QString> rows = listArticles();
    if (rows.value(key) != title || rows.keys(title).size() != 1)
        fail(QStringLiteral("replaced %1 not listed under %2 alone").arg(title).arg(key));
    report(QStringLiteral("replaced %1 %2").arg(key).arg(title));
}

void remove(entry::Ttoroku_kiji& form, qint32 key, const QString& title) {
    form.ShowArticleForEdit(storedArticle(key));
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    platform::runHandler([&] { form.Button4Click(); });
    const QStringList shown = MessageBox::takeShownTexts();
    if (shown != QStringList{QStringLiteral("削除しますか？"), QStringLiteral("削除しました。")})
        fail(QStringLiteral("delete of %1 showed: %2").arg(title, shown.join(QLatin1Char('|'))));
    if (listArticles().contains(key))
        fail(QStringLiteral("deleted %1 still listed").arg(key));
    report(QStringLiteral("deleted %1").arg(key));
}

} // namespace

int main(int argc, char** argv) {
    data::useProgramConnections();
    QApplication application(argc, argv);
    if (argc < 4)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const int count = std::atoi(argv[2]);
    const QString tag = QString::fromLocal8Bit(argv[3]);
    const qint32 replaceKey = argc > 4 ? std::atoi(argv[4]) : 0;

    std::string password;
    std::getline(std::cin, password);
    if (!password.empty())
        platform::Settings::setPassword(QString::fromStdString(password));
    MessageBox::setTestMode(true);
    auto components = app::createComponents();
    entry::Ttoroku_kiji& form = *entry::toroku_kiji;
    if (!MessageBox::takeShown().isEmpty())
        fail(QStringLiteral("start-up showed a message"));
    report(QStringLiteral("ready"));
    if (mode == QLatin1String("shared")) {
        // Holds the database open until the next line on standard input (or its end), so that
        // the test sees every program attached at once before they go on side by side.
        platform::runHandler([] { data::DM->IBDatabase1->setConnected(true); });
        const QStringList shown = MessageBox::takeShownTexts();
        if (!shown.isEmpty())
            fail(QStringLiteral("the first connect showed: %1").arg(shown.join(QLatin1Char('|'))));
        report(QStringLiteral("attached"));
        std::string line;
        std::getline(std::cin, line);
        data::DM->IBDatabase1->setConnected(false);
    }

    QList<qint32> mine;
    for (int i = 0; i < count; ++i) {
        const QString title = QStringLiteral("%1-%2").arg(tag).arg(i);
        if (mode == QLatin1String("new")) {
            storeNew(form, title);
        } else if (mode == QLatin1String("replace")) {
            replace(form, replaceKey, title);
        } else if (mode == QLatin1String("mixed") || mode == QLatin1String("shared")) {
            mine.append(storeNew(form, title));
            if (i % 3 == 2)
                replace(form, mine.at(0), title + QStringLiteral("r"));
            if (mode == QLatin1String("shared") && i % 4 == 3)
                remove(form, mine.takeLast(), title);
        } else {
            return 2;
        }
    }
    components.reset();
    report(QStringLiteral("done"));
    return 0;
}
