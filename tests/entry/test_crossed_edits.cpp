// Crossed edits caught by the entry form: the form opened an article, and before its 登録 or 削除
// another user (a second connection with a store of its own, on the same fresh database file)
// replaced it, deleted it, or deleted and restored it. The form writes nothing over the other's
// work without asking; every answer leaves the database and its history with nothing lost.

#include "data/articles/ArticleStore.h"
#include "data/program/DM1.h"
#include "entry/toroku_kiji1.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/ConnectedStore.h"
#include "support/EntryFormFill.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <pwd.h>
#include <unistd.h>

using namespace casefolio;
using data::ArticleStore;
using data::ArticleTexts;
using entry::Ttoroku_kiji;
using platform::MessageBox;
using Kind = MessageBox::Shown::Kind;

namespace {

const QString kBack = QStringLiteral("フォームに戻る");
const QString kAsNew = QStringLiteral("新しい記事として登録");
const QString kOverTheirs = QStringLiteral("相手の変更の上に登録");
const QString kDeleteAnyway = QStringLiteral("削除する");

QString desktopUser() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString row(int key, const QString& title) {
    return test::storedRow(key, test::articleFor(title));
}

// Two people on one database file: the form's program (its data module, the one the form uses)
// and the other's, a connection of its own through which the other's store writes. The other's
// data module is made first, so that the form's is the program's data module.
struct Desks {
    test::TempDatabase db;
    std::unique_ptr<data::TDM> other = test::makeDataModule(db.path());
    std::unique_ptr<data::TDM> mine = test::makeDataModule(db.path());
    std::unique_ptr<Ttoroku_kiji> form = std::make_unique<Ttoroku_kiji>();

    Desks() {
        form->FormCreate();
        test::writeArticles(db.path(),
                            {test::articleFor(QStringLiteral("a")), test::articleFor(QStringLiteral("b"))});
        MessageBox::takeShown();
    }

    // One operation of the other's, as a window's handler runs it.
    template <typename F> auto theirs(F&& operation) {
        ArticleStore store(other->articles());
        return test::onConnectedStore(store, std::forward<F>(operation));
    }
    ArticleTexts load(qint32 key) {
        return theirs([&](ArticleStore& s) { return s.load(key); });
    }

    // What the list's double-click does: the article read, the form shown on it.
    void openForEdit(qint32 key) {
        mine->IBTransaction1->setDefaultDatabase(mine->IBDatabase1.get());
        form->show();
        form->ShowArticleForEdit(load(key));
    }

    QStringList rows() const { return test::storedRows(db.path()); }
    QStringList history() const { return test::historyRows(db.path()); }
};

// What the other does to article 2 ("b") after the form opened it.
void actMeanwhile(Desks& d, const QString& theirs) {
    const ArticleTexts b = d.load(2);
    const ArticleTexts changed = test::articleFor(QStringLiteral("相手の版"));
    if (theirs == QLatin1String("replace")) {
        d.theirs([&](ArticleStore& s) { s.replace(2, changed, b); });
    } else if (theirs == QLatin1String("delete")) {
        d.theirs([&](ArticleStore& s) { s.remove(2, b); });
    } else if (theirs == QLatin1String("replace, delete, restore")) {
        d.theirs([&](ArticleStore& s) { s.replace(2, changed, b); });
        d.theirs([&](ArticleStore& s) { s.remove(2, d.load(2)); });
        QCOMPARE(d.theirs([&](ArticleStore& s) { return s.restoreDeleted(2); }).key, 2);
    } else if (theirs == QLatin1String("delete, restore")) {
        d.theirs([&](ArticleStore& s) { s.remove(2, b); });
        QCOMPARE(d.theirs([&](ArticleStore& s) { return s.restoreDeleted(2); }).key, 2);
    } else {
        QFAIL(qPrintable(theirs));
    }
}

} // namespace

class TestCrossedEdits : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { MessageBox::setTestMode(true); }
    void init() { MessageBox::setTestMode(true); }

    // mine: what the form presses on article 2 ("b"), its title typed as 私の版; theirs: what the
    // other did in between; choice: the answer to the question ("" answers none: its default).
    void crossing_data() {
        QTest::addColumn<QString>("mine");
        QTest::addColumn<QString>("theirs");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("happened");    // in the question, after who and when
        QTest::addColumn<QStringList>("offered"); // the question's buttons; none: no question
        QTest::addColumn<QString>("said");        // the message after the answer; "" none
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("marker"); // the form's Label7 afterwards; "closed": not shown

        const QString a = row(1, QStringLiteral("a"));
        const QString theirs = row(2, QStringLiteral("相手の版"));
        const QString mineOver = row(2, QStringLiteral("私の版"));
        const QString mineNew = row(3, QStringLiteral("私の版"));
        const QStringList toRegister{kBack, kAsNew, kOverTheirs};
        const QStringList toRegisterDeleted{kBack, kAsNew};
        const QStringList toDelete{kBack, kDeleteAnyway};
        const QString changed = QStringLiteral("が書き換えました。");
        const QString deleted = QStringLiteral("が削除しました。");
        const QStringList replaced{QStringLiteral("REPLACE 2 b")};
        const QStringList gone{QStringLiteral("DELETE 2 b")};
        const QStringList restored{QStringLiteral("REPLACE 2 b"), QStringLiteral("DELETE 2 相手の版"),
                                   QStringLiteral("RESTORE 2 相手の版")};
        const QString asNew = QStringLiteral("新しい記事として登録しました（キー 3）。");
        const QString over = QStringLiteral("登録しました。相手の変更は履歴に残っています。");

        QTest::newRow("replace/replace, no answer: back to the form")
            << "replace"
            << "replace"
            << "" << changed << toRegister << "" << QStringList{a, theirs} << replaced << "2";
        QTest::newRow("replace/replace, back to the form")
            << "replace"
            << "replace" << kBack << changed << toRegister << "" << QStringList{a, theirs} << replaced << "2";
        QTest::newRow("replace/replace, as new") << "replace"
                                                 << "replace" << kAsNew << changed << toRegister << asNew
                                                 << QStringList{a, theirs, mineNew} << replaced << "---";
        QTest::newRow("replace/replace, over theirs")
            << "replace"
            << "replace" << kOverTheirs << changed << toRegister << over << QStringList{a, mineOver}
            << (replaced + QStringList{QStringLiteral("REPLACE 2 相手の版")}) << "---";

        QTest::newRow("replace/delete, back to the form")
            << "replace"
            << "delete"
            << "" << deleted << toRegisterDeleted << "" << QStringList{a} << gone << "2";
        QTest::newRow("replace/delete, as new") << "replace"
                                                << "delete" << kAsNew << deleted << toRegisterDeleted << asNew
                                                << QStringList{a, mineNew} << gone << "---";

        QTest::newRow("delete/replace, back to the form")
            << "delete"
            << "replace"
            << "" << changed << toDelete << "" << QStringList{a, theirs} << replaced << "2";
        QTest::newRow("delete/replace, delete anyway")
            << "delete"
            << "replace" << kDeleteAnyway << changed << toDelete
            << QStringLiteral("削除しました。相手の変更は履歴に残っています。") << QStringList{a}
            << (replaced + QStringList{QStringLiteral("DELETE 2 相手の版")}) << "closed";

        // Already gone: nothing to ask.
        QTest::newRow("delete/delete") << "delete"
                                       << "delete"
                                       << "" << deleted << QStringList{}
                                       << QStringLiteral("削除済みのため、ほかに行うことはありません。")
                                       << QStringList{a} << gone << "closed";

        // The other replaced it, deleted it and brought it back from the history: still another
        // version than the form's.
        QTest::newRow("replace/restored, back to the form")
            << "replace"
            << "replace, delete, restore" << kBack << changed << toRegister << "" << QStringList{a, theirs}
            << restored << "2";
        QTest::newRow("replace/restored, as new")
            << "replace"
            << "replace, delete, restore" << kAsNew << changed << toRegister << asNew
            << QStringList{a, theirs, mineNew} << restored << "---";
        QTest::newRow("replace/restored, over theirs")
            << "replace"
            << "replace, delete, restore" << kOverTheirs << changed << toRegister << over
            << QStringList{a, mineOver} << (restored + QStringList{QStringLiteral("REPLACE 2 相手の版")})
            << "---";
        QTest::newRow("delete/restored, delete anyway")
            << "delete"
            << "replace, delete, restore" << kDeleteAnyway << changed << toDelete
            << QStringLiteral("削除しました。相手の変更は履歴に残っています。") << QStringList{a}
            << (restored + QStringList{QStringLiteral("DELETE 2 相手の版")}) << "closed";
        // Deleted and brought back as it was: the form's article is the stored one, no question.
        QTest::newRow("replace/restored as loaded: no question")
            << "replace"
            << "delete, restore"
            << ""
            << "" << QStringList{} << QStringLiteral("登録しました。") << QStringList{a, mineOver}
            << QStringList{QStringLiteral("DELETE 2 b"), QStringLiteral("RESTORE 2 b"),
                           QStringLiteral("REPLACE 2 b")}
            << "---";
    }
    void crossing() {
        QFETCH(QString, mine);
        QFETCH(QString, theirs);
        QFETCH(QString, choice);
        QFETCH(QString, happened);
        QFETCH(QStringList, offered);
        QFETCH(QString, said);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, history);
        QFETCH(QString, marker);

        Desks d;
        Ttoroku_kiji& f = *d.form;
        d.openForEdit(2);
        const ArticleTexts typed = test::articleFor(QStringLiteral("私の版"));
        test::fillEntryForm(f, typed);
        actMeanwhile(d, theirs);
        if (QTest::currentTestFailed())
            return;

        if (!choice.isEmpty())
            MessageBox::setNextChoice(choice);
        if (mine == QLatin1String("replace")) {
            f.Button3->click();
        } else {
            MessageBox::setNextAnswer(MessageBox::Answer::Yes);
            f.Button4->click();
        }

        QList<MessageBox::Shown> shown = MessageBox::takeShown();
        if (mine == QLatin1String("delete")) {
            QVERIFY(!shown.isEmpty());
            QCOMPARE(shown.takeFirst().text, QStringLiteral("削除しますか？"));
        }
        if (!offered.isEmpty()) {
            QVERIFY(!shown.isEmpty());
            const MessageBox::Shown question = shown.takeFirst();
            QCOMPARE(question.kind, Kind::Choice);
            QCOMPARE(question.choices, offered);
            // What happened, by whom and when, as the history says.
            const QString who = QStringLiteral("記事 2 は、読み込んだ後で%1 さん（").arg(desktopUser());
            QVERIFY2(question.text.startsWith(who), qPrintable(question.text));
            QVERIFY2(question.text.contains(happened), qPrintable(question.text));
            if (offered.contains(kOverTheirs) || offered.contains(kDeleteAnyway))
                QVERIFY2(question.text.contains(QStringLiteral("相手の変更は履歴に残ります")),
                         qPrintable(question.text));
        }
        if (said.isEmpty()) {
            QCOMPARE(shown.size(), 0);
        } else {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.at(0).kind, Kind::Message);
            QVERIFY2(shown.at(0).text.contains(said), qPrintable(shown.at(0).text));
            if (offered.isEmpty() && !happened.isEmpty())
                QVERIFY2(shown.at(0).text.contains(happened), qPrintable(shown.at(0).text));
        }

        QCOMPARE(d.rows(), stored);
        QCOMPARE(d.history(), history);
        QVERIFY(!d.mine->IBDatabase1->Connected() && !d.mine->IBTransaction1->InTransaction());
        // The list that opened the form shows article 2 afresh.
        QCOMPARE(f.changedKeys(), QList<qint32>{2});
        if (marker == QLatin1String("closed")) {
            QVERIFY(!f.isVisible());
            return;
        }
        QVERIFY(f.isVisible());
        QCOMPARE(f.Label7->text(), marker);
        if (marker != QLatin1String("---")) {
            // Back to the form: what the person typed is all there, nothing was written.
            QCOMPARE(f.Edit1->text(), typed.TAITORU);
            QCOMPARE(f.Memo1->toPlainText(), typed.MEMO);
            QVERIFY(f.Button4->isEnabled());
        }
    }

    // Back at the form after a crossing, the next 登録 asks again (nothing changed since), and the
    // store-over answer then replaces theirs: the form still checks against what it loaded.
    void backToTheFormAsksAgainOnTheNextPress() {
        Desks d;
        Ttoroku_kiji& f = *d.form;
        d.openForEdit(2);
        test::fillEntryForm(f, test::articleFor(QStringLiteral("私の版")));
        actMeanwhile(d, QStringLiteral("replace"));
        f.Button3->click();
        QCOMPARE(MessageBox::takeShown().size(), 1);
        MessageBox::setNextChoice(kOverTheirs);
        f.Button3->click();
        const QList<MessageBox::Shown> shown = MessageBox::takeShown();
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.at(0).kind, Kind::Choice);
        QCOMPARE(d.rows(), (QStringList{row(1, QStringLiteral("a")), row(2, QStringLiteral("私の版"))}));
    }

    // The real box: every button named for a screen reader and reached by its letter, the safe
    // one the default and Escape's.
    void theQuestionsKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("chosen");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << 0;
        QTest::newRow("Enter: the default") << int(Qt::Key_Return) << 0;
        QTest::newRow("B") << int(Qt::Key_B) << 0;
        QTest::newRow("N") << int(Qt::Key_N) << 1;
        QTest::newRow("O") << int(Qt::Key_O) << 2;
    }
    void theQuestionsKeys() {
        QFETCH(int, key);
        QFETCH(int, chosen);
        MessageBox::setTestMode(false);
        QStringList names;
        QStringList descriptions;
        bool allReachedByTab = true;
        bool safeIsDefault = false;
        bool pressed = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || pressed)
                return;
            pressed = true;
            for (QAbstractButton* button : box->buttons()) {
                names.append(button->accessibleName());
                descriptions.append(button->accessibleDescription());
                allReachedByTab = allReachedByTab && (button->focusPolicy() & Qt::TabFocus);
            }
            safeIsDefault = box->defaultButton() == box->buttons().value(0);
            QTest::keyClick(box, Qt::Key(key));
        });
        poll.start();
        const int answer = MessageBox::Choose(
            QStringLiteral("質問"), {{kBack, QLatin1Char('B'), QStringLiteral("戻ります")},
                                     {kAsNew, QLatin1Char('N'), QStringLiteral("新しく登録します")},
                                     {kOverTheirs, QLatin1Char('O'), QStringLiteral("上に登録します")}});
        poll.stop();
        MessageBox::setTestMode(true);
        QVERIFY(pressed);
        QCOMPARE(answer, chosen);
        QVERIFY(allReachedByTab);
        QVERIFY(safeIsDefault);
        QCOMPARE(names, (QStringList{kBack, kAsNew, kOverTheirs}));
        QCOMPARE(descriptions,
                 (QStringList{QStringLiteral("戻ります（B）"), QStringLiteral("新しく登録します（N）"),
                              QStringLiteral("上に登録します（O）")}));
    }
};

QTEST_MAIN(TestCrossedEdits)
#include "test_crossed_edits.moc"
