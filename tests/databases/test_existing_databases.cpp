// Databases the program did not make: the article table and its key trigger alone, whatever
// their key source, column types, character sets or dialect (tests/databases/fixtures, small
// SQL scripts of their own), and every older version of the program's own schema. Each goes
// through what a person does with it, through the windows: register, the list, a replace and a
// delete from the list, searches, the sort, the export, a backup and its restore. Afterwards the
// file validates clean and every article is there under its key, none under key 0.
//
// The same databases on the loopback server: before its administrator upgrades one, the
// program writes nothing and names the command; afterwards a named user does all of the above.

#include "data/articles/Backup.h"
#include "data/articles/OfficeUsers.h"
#include "data/articles/Schema.h"
#include "data/program/DM1.h"
#include "entry/toroku_kiji1.h"
#include "list/ImportDialog.h"
#include "list/SheetExport.h"
#include "list/kiji_ichiran1.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/DatabaseFixtures.h"
#include "support/EntryFormFill.h"
#include "support/ProgramProcess.h"
#include "support/ServerUser.h"
#include "support/TestSupport.h"
#include "test_export_support.h"

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace casefolio;
using platform::MessageBox;

namespace {

void addFixtureRows() {
    QTest::addColumn<QString>("name");
    for (const QString& name : test::databaseFixtureNames(data::currentSchemaVersion()))
        QTest::newRow(qPrintable(name)) << name;
}

// What the program used before stored, through the database's own key trigger.
const QStringList kSeededTitles = {QStringLiteral("カタカナの記事"), QStringLiteral("漢字の記事"),
                                   QStringLiteral("Abc の記事"), QStringLiteral("消す記事")};

void seed(const QString& database) {
    for (const QString& title : kSeededTitles)
        test::writeArticle(database, test::articleFor(title));
}

// Every stored article by key, as test::storedRows reads it; the texts of CHAR columns lose
// the blanks the engine pads them with.
QMap<int, QString> articlesByKey(const QString& database) {
    static const QRegularExpression padding(QStringLiteral(" +(?=\\||$)"));
    QMap<int, QString> byKey;
    for (const QString& row : test::storedRows(database))
        byKey.insert(row.section(QLatin1Char('#'), 0, 0).toInt(),
                     row.section(QLatin1Char('#'), 1).replace(padding, QString()));
    return byKey;
}

int keyOfTitle(const QMap<int, QString>& articles, const QString& title) {
    for (auto it = articles.begin(); it != articles.end(); ++it)
        if (it.value().section(QLatin1Char('|'), 0, 0) == title)
            return it.key();
    return -1;
}

// The program's windows and data module on one connection, as the program makes them.
struct Program {
    std::unique_ptr<data::TDM> dm;
    std::unique_ptr<entry::Ttoroku_kiji> form;
    std::unique_ptr<list::Tkiji_ichiran> list;
    std::function<void()> inEntryForm; // what the person does in the form the list opened

    explicit Program(const data::ConnectionSettings& connection) {
        dm = test::makeDataModule(connection.DatabaseName);
        dm->IBDatabase1->Connection = connection;
        form = std::make_unique<entry::Ttoroku_kiji>();
        form->FormCreate();
        list = std::make_unique<list::Tkiji_ichiran>();
        list->FormCreate();
        list->showEntryForm = [this] {
            if (inEntryForm)
                inEntryForm();
        };
    }
    QStringList gridKeys() const {
        QStringList keys;
        for (int r = 2; r < list->SGrid1->RowCount() && !list->SGrid1->Cells(0, r).isEmpty(); ++r)
            keys.append(list->SGrid1->Cells(0, r));
        return keys;
    }
    // A double-click on the title of the article's row.
    void openFromList(int key) {
        const int row = static_cast<int>(gridKeys().indexOf(QString::number(key))) + 2;
        QVERIFY2(row >= 2, qPrintable(QStringLiteral("key %1 is not listed").arg(key)));
        list->SGrid1->setRow(row);
        platform::runHandler(
            [&] { list->SGrid1DblClickAt(list->SGrid1->CellRect(3, list->SGrid1->Row()).center()); });
    }
    void search(QRadioButton* field, const QString& text) {
        field->setChecked(true);
        list->Edit1->setText(text);
        list->Button1->click();
    }
};

// What the boxes said since the last look; no error box among them.
QStringList shown() {
    QStringList texts;
    for (const MessageBox::Shown& box : MessageBox::takeShown())
        texts.append(box.kind == MessageBox::Shown::Kind::Error ? QStringLiteral("error: ") + box.text
                                                                : box.text);
    return texts;
}

// Everything a person does with the database, as the user of the connection; the articles
// seeded before are there. Leaves the articles as `expected` says, and checks them.
void everyOperation(const data::ConnectionSettings& connection, QMap<int, QString>& expected) {
    const QString database = connection.DatabaseName;
    Program p(connection);
    p.list->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.list.get()));

    // A new article from the main menu's form.
    const data::ArticleTexts fresh = test::articleFor(QStringLiteral("新しい記事"));
    p.form->PrepareNewArticle(QStringLiteral("2026/12/17"));
    test::fillEntryForm(*p.form, fresh);
    p.form->Button3->click();
    QCOMPARE(shown(), QStringList{QStringLiteral("登録しました。")});
    QMap<int, QString> stored = articlesByKey(database);
    const int freshKey = keyOfTitle(stored, fresh.TAITORU);
    QVERIFY2(freshKey > 0 && !expected.contains(freshKey), qPrintable(QString::number(freshKey)));
    expected.insert(freshKey, test::rowText(fresh));
    QCOMPARE(stored, expected);

    // The list, in key order.
    p.list->OpenWithAllArticles();
    QCOMPARE(shown(), QStringList());
    QStringList keys;
    for (const int key : expected.keys())
        keys.append(QString::number(key));
    QCOMPARE(p.gridKeys(), keys);

    // Another user's change shows in the open list without a press: the database posts the
    // change event once the program has brought it to version 9 (a local file when the list
    // opens it, a server's database by its administrator's upgrade).
    const int seededKey = keyOfTitle(expected, QStringLiteral("カタカナの記事"));
    test::execute(
        database,
        QStringLiteral("UPDATE LIST_TOROKU SET AITESAKI = 'elsewhere' WHERE KEY1 = %1").arg(seededKey));
    expected.insert(seededKey, articlesByKey(database).value(seededKey));
    const int seededRow = static_cast<int>(p.gridKeys().indexOf(QString::number(seededKey))) + 2;
    QTRY_COMPARE_WITH_TIMEOUT(p.list->SGrid1->Cells(6, seededRow), QStringLiteral("elsewhere"), 10000);
    QCOMPARE(shown(), QStringList());

    // A replace of an article opened from the list: its key stays.
    const int replacedKey = keyOfTitle(expected, QStringLiteral("漢字の記事"));
    data::ArticleTexts replaced = test::articleFor(QStringLiteral("漢字の記事"));
    replaced.TAITORU = QStringLiteral("書き直した漢字の記事");
    replaced.MEMO = QStringLiteral("長いメモ").repeated(625);
    p.inEntryForm = [&] {
        QCOMPARE(p.form->Label7->text(), QString::number(replacedKey));
        test::fillEntryForm(*p.form, replaced);
        p.form->Button3->click();
    };
    p.openFromList(replacedKey);
    QCOMPARE(shown(), QStringList{QStringLiteral("登録しました。")});
    expected.insert(replacedKey, test::rowText(replaced));
    QCOMPARE(articlesByKey(database), expected);

    // A delete of another.
    const int deletedKey = keyOfTitle(expected, QStringLiteral("消す記事"));
    p.inEntryForm = [&] {
        MessageBox::setNextAnswer(MessageBox::Answer::Yes);
        p.form->Button4->click();
    };
    p.openFromList(deletedKey);
    QCOMPARE(shown(), (QStringList{QStringLiteral("削除しますか？"), QStringLiteral("削除しました。")}));
    expected.remove(deletedKey);
    QCOMPARE(articlesByKey(database), expected);

    // Searches whose texts differ in width, kana and case from the stored ones: in the title,
    // and in every memo (the long one too).
    p.search(p.list->RadioButton1, QStringLiteral("ｶﾀｶﾅ"));
    QCOMPARE(shown(), QStringList());
    QCOMPARE(p.gridKeys(),
             QStringList{QString::number(keyOfTitle(expected, QStringLiteral("カタカナの記事")))});
    p.search(p.list->RadioButton1, QStringLiteral("ａｂｃ"));
    QCOMPARE(p.gridKeys(), QStringList{QString::number(keyOfTitle(expected, QStringLiteral("Abc の記事")))});
    p.search(p.list->RadioButton3, QStringLiteral("ﾒﾓ"));
    QCOMPARE(shown(), QStringList());
    QCOMPARE(p.gridKeys().size(), expected.size());

    // The sort, then the export of the sorted list.
    p.list->OpenWithAllArticles();
    p.list->Button4->click();
    QCOMPARE(shown(), QStringList());
    QStringList sortedKeys = p.gridKeys();
    QCOMPARE(sortedKeys.first(), QString::number(keyOfTitle(expected, QStringLiteral("Abc の記事"))));
    std::sort(sortedKeys.begin(), sortedKeys.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    keys.clear();
    for (const int key : expected.keys())
        keys.append(QString::number(key));
    QCOMPARE(sortedKeys, keys);
    QStringList opened;
    list::setWorkbookOpenerForTests([&opened](const QString& path) {
        opened.append(path);
        return true;
    });
    p.list->Button3->click();
    QVERIFY(QTest::qWaitFor([&] { return !p.list->exportRunning(); }, 300000));
    list::setWorkbookOpenerForTests({});
    QCOMPARE(shown(), QStringList());
    QCOMPARE(opened.size(), 1);
    const list::TStringGrid& grid = *p.list->SGrid1;
    test::verifyWorkbook(opened.first(), grid.RowCount(), [&grid](int c, int r) { return grid.Cells(c, r); });
    QVERIFY(!p.dm->IBDatabase1->Connected());

    // An office's list imported (Excel's "CSV UTF-8"): every row stored in one go through the
    // register path, under the keys the database's own trigger gives.
    const QStringList imported = {
        QStringLiteral(
            "取り込んだ記事一|概要一|https://example.jp/1|相手一|一行目\n二行目 'quote' ; --|2026|1|5|1"),
        QStringLiteral("取り込んだ記事二|||") + QString(40, QChar(u'相')) + QLatin1Char('|') +
            QString(2500, QChar(u'メ')) + QStringLiteral("|2026|12|17|2"),
        QStringLiteral("𠮷と😀の記事|||||2026|01|05|2")};
    QTemporaryDir importFolder;
    const QString csv = importFolder.filePath(QStringLiteral("一覧.csv"));
    {
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(
                       "\uFEFFタイトル,概要,URL,相手先,メモ,日付,完了\r\n"
                       "取り込んだ記事一,概要一,https://example.jp/1,相手一,\"一行目\n二行目 'quote' ; --\","
                       "2026/1/5,済\r\n"
                       "取り込んだ記事二,,,%1,%2,令和8年12月17日,\r\n"
                       "𠮷と😀の記事,,,,,2026-01-05,未\r\n")
                       .arg(QString(40, QChar(u'相')), QString(2500, QChar(u'メ')))
                       .toUtf8());
    }
    p.list->chooseImportFile = [&] { return csv; };
    p.list->showImportDialog = [](list::ImportDialog& d) {
        d.finishCheck();
        d.ImportButton->click();
    };
    platform::runHandler([&] { p.list->Button5Click(); });
    const QStringList summary = shown();
    QCOMPARE(summary.size(), 1);
    QVERIFY2(summary.at(0).contains(QStringLiteral("取り込んだ記事：3 件\n取り込めなかった行：0 行")),
             qPrintable(summary.at(0)));
    stored = articlesByKey(database);
    QStringList storedImports;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (expected.contains(it.key()))
            continue;
        QVERIFY(it.key() != 0);
        storedImports.append(it.value());
        expected.insert(it.key(), it.value());
    }
    QCOMPARE(storedImports, imported);
    QCOMPARE(stored, expected);
    QCOMPARE(p.gridKeys().size(), expected.size()); // the list shows them
    QVERIFY(!p.dm->IBDatabase1->Connected());
}

} // namespace

class TestExistingDatabases : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;

  private slots:
    void initTestCase() {
        MessageBox::setTestMode(true);
        QVERIFY(m_home.isValid());
        // Exports and backups' records go to a home of this test's own.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/.local/share")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path() + QStringLiteral("/.config")));
    }
    void init() { MessageBox::takeShown(); }

    void everyOperationOnALocalFile_data() { addFixtureRows(); }
    void everyOperationOnALocalFile() {
        QFETCH(QString, name);
        const test::DatabaseFixture made = test::databaseFixture(name);
        QTemporaryDir folder;
        const QString database = folder.filePath(QStringLiteral("data/DATA.FDB"));
        data::createDatabase(database, QStringLiteral("SYSDBA"), QString(), made.script, made.format);
        seed(database);
        QMap<int, QString> expected = articlesByKey(database);
        QCOMPARE(expected.size(), kSeededTitles.size());

        everyOperation(data::ConnectionSettings::localFile(database, QStringLiteral("SYSDBA")), expected);
        if (QTest::currentTestFailed())
            return;

        // A backup restores whole, and the file validates clean.
        const QString backup = data::backUpDatabase(database, QStringLiteral("SYSDBA"));
        const QString restored = folder.filePath(QStringLiteral("restored/DATA.FDB"));
        data::restoreBackup(backup, restored, QStringLiteral("SYSDBA"));
        QCOMPARE(articlesByKey(restored), expected);
        const std::optional<QString> validation =
            test::gfix(database, {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-n")});
        QVERIFY2(validation.has_value(), "gfix -v -full -n did not finish with exit code 0");
        QVERIFY2(validation->isEmpty(), qPrintable(QStringLiteral("gfix: ") + *validation));
        QCOMPARE(articlesByKey(database), expected);
        QVERIFY(!expected.contains(0));
    }

    // On the server the program changes no database's schema: before its administrator
    // upgrades a database without the register lock, the list reads and a register writes
    // nothing and names the command; after the command a named member of the role does
    // everything, and the server's backup restores whole.
    void theServerWaitsForItsAdministrator_data() { addFixtureRows(); }
    void theServerWaitsForItsAdministrator() {
        if (test::serverPassword().isEmpty())
            QSKIP("no Firebird server on loopback (scripts/test.sh starts one)");
        QFETCH(QString, name);
        const test::DatabaseFixture made = test::databaseFixture(name);
        static int made_ = 0;
        const QString database = QStringLiteral("127.0.0.1:%1/existing-%2-%3.fdb")
                                     .arg(test::serverDatabaseFolder())
                                     .arg(QCoreApplication::applicationPid())
                                     .arg(++made_);
        data::createDatabase(database, QStringLiteral("SYSDBA"), test::serverPassword(), made.script,
                             made.format);
        seed(database);
        QMap<int, QString> expected = articlesByKey(database);
        const QStringList admin = {QStringLiteral("ISC_USER=SYSDBA"),
                                   QStringLiteral("ISC_PASSWORD=") + test::serverPassword()};

        if (data::databaseSchemaVersion(test::connectionTo(database)) < data::kRegisterLockVersion) {
            Program p(data::ConnectionSettings::onServer(database, QStringLiteral("SYSDBA"),
                                                         test::serverPassword()));
            p.list->OpenWithAllArticles();
            QCOMPARE(shown(), QStringList());
            QCOMPARE(p.gridKeys().size(), kSeededTitles.size());
            p.form->PrepareNewArticle(QStringLiteral("2026/12/17"));
            test::fillEntryForm(*p.form, test::articleFor(QStringLiteral("まだ書けない記事")));
            p.form->Button3->click();
            const QStringList said = shown();
            QCOMPARE(said.size(), 1);
            QVERIFY2(said.first().contains(QStringLiteral("casefolio-initdb --upgrade ") + database),
                     qPrintable(said.first()));
            QCOMPARE(articlesByKey(database), expected);
        }

        const test::Finished upgraded = test::runProgram(
            QStringLiteral(INITDB_TOOL), {QStringLiteral("--upgrade"), database}, {.environment = admin});
        QVERIFY2(upgraded.succeeded(), upgraded.err.constData());
        QCOMPARE(data::databaseSchemaVersion(test::connectionTo(database)), data::currentSchemaVersion());

        {
            const test::ServerUser member(database, QStringLiteral("member"), true);
            everyOperation(member.connection(), expected);
            if (QTest::currentTestFailed())
                return;
        }
        QCOMPARE(test::keyTriggerInactive(database), QStringLiteral("0"));

        QTemporaryDir home;
        const test::Finished backedUp = test::runProgram(QStringLiteral(BACKUP_TOOL), {database},
                                                         {.home = home.path(), .environment = admin});
        QVERIFY2(backedUp.succeeded(), backedUp.err.constData());
        const QString restored = database.chopped(4) + QStringLiteral("-restored.fdb");
        const test::Finished restoring = test::runProgram(
            QStringLiteral(BACKUP_TOOL),
            {QStringLiteral("--restore"), QString::fromUtf8(backedUp.out).trimmed(), restored},
            {.home = home.path(), .environment = admin});
        QVERIFY2(restoring.succeeded(), restoring.err.constData());
        QCOMPARE(articlesByKey(restored), expected);
        const std::optional<QString> validation = test::gfix(
            database, {QStringLiteral("-v"), QStringLiteral("-full"), QStringLiteral("-n")}, admin);
        QVERIFY2(validation.has_value(), "gfix -v -full -n did not finish with exit code 0");
        QVERIFY2(validation->isEmpty(), qPrintable(QStringLiteral("gfix: ") + *validation));
        QCOMPARE(articlesByKey(database), expected);
        QVERIFY(!expected.contains(0));
    }

    // Once the program has added its tables, another program goes on writing what it always
    // wrote: a memo longer than any form takes, bytes that are no UTF-8 in a column without a
    // character set. None of it is refused, and the program lists, searches and registers
    // beside it.
    void anotherProgramsWritesGoOnAfterTheUpgrade_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("insert");
        QTest::newRow("a memo of 20,000 characters")
            << "memo-blob"
            << "INSERT INTO LIST_TOROKU (KEY1, TAITORU, MEMO, KANRYO) "
               "VALUES (0, '長い', 'メモ' || CAST(RPAD('', 8000, 'm') AS BLOB SUB_TYPE TEXT) || "
               "RPAD('', 8000, 'm') || RPAD('', 4000, 'm'), '2')";
        QTest::newRow("Shift_JIS bytes") << "columns-none"
                                         << "INSERT INTO LIST_TOROKU (KEY1, TAITORU, MEMO, KANRYO) VALUES "
                                            "(0, x'83418349', x'83418349', '2')";
    }
    void anotherProgramsWritesGoOnAfterTheUpgrade() {
        QFETCH(QString, name);
        QFETCH(QString, insert);
        const test::DatabaseFixture made = test::databaseFixture(name);
        QTemporaryDir folder;
        const QString database = folder.filePath(QStringLiteral("data/DATA.FDB"));
        data::createDatabase(database, QStringLiteral("SYSDBA"), QString(), made.script, made.format);
        seed(database);
        data::upgradeSchema(test::connectionTo(database));

        QCOMPARE(test::errorOf([&] { test::execute(database, insert); }), QStringLiteral("<no error>"));
        Program p(data::ConnectionSettings::localFile(database, QStringLiteral("SYSDBA")));
        p.list->OpenWithAllArticles();
        QCOMPARE(shown(), QStringList());
        QCOMPARE(p.gridKeys().size(), kSeededTitles.size() + 1);
        p.search(p.list->RadioButton3, QStringLiteral("ﾒﾓ"));
        QCOMPARE(shown(), QStringList());
        QVERIFY(p.gridKeys().size() >= kSeededTitles.size());
        p.form->PrepareNewArticle(QStringLiteral("2026/12/17"));
        test::fillEntryForm(*p.form, test::articleFor(QStringLiteral("その後の記事")));
        p.form->Button3->click();
        QCOMPARE(shown(), QStringList{QStringLiteral("登録しました。")});
        QCOMPARE(test::queryColumn(database, QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU")),
                 QStringList{QString::number(kSeededTitles.size() + 2)});
    }

    // A local file the program cannot bring up to date (here: its user may not change the
    // database's metadata) is left as it was, and the person is told why and what to do.
    void aFailedUpgradeWritesNothingAndSaysWhy() {
        const test::DatabaseFixture made = test::databaseFixture(QStringLiteral("other-generator"));
        QTemporaryDir folder;
        const QString database = folder.filePath(QStringLiteral("data/DATA.FDB"));
        data::createDatabase(database, QStringLiteral("SYSDBA"), QString(), made.script, made.format);
        seed(database);
        const QMap<int, QString> before = articlesByKey(database);

        Program p(data::ConnectionSettings::localFile(database, QStringLiteral("CLERK")));
        p.form->PrepareNewArticle(QStringLiteral("2026/12/17"));
        test::fillEntryForm(*p.form, test::articleFor(QStringLiteral("書けない記事")));
        p.form->Button3->click();
        const QStringList said = shown();
        QCOMPARE(said.size(), 1);
        for (const char* words : {"error: データベース ", "REGISTER_LOCK", "何も書き込んでいません",
                                  "「CLERK」には、この操作の権限がありません", "casefolio-initdb --upgrade "})
            QVERIFY2(said.first().contains(QString::fromUtf8(words)), qPrintable(said.first()));
        QCOMPARE(articlesByKey(database), before);
        QCOMPARE(data::databaseSchemaVersion(test::connectionTo(database)), 1);
        // What was typed is still there, for a second press once the database is upgraded.
        QCOMPARE(p.form->Edit1->text(), QStringLiteral("書けない記事"));
    }

    // A file of an older engine's on-disk structure (Firebird 2.5 writes 11.2) is not opened;
    // the person is told how to bring it over, and the file stays as it was.
    void anOlderOnDiskStructureIsExplained() {
        QTemporaryDir folder;
        const QString database = folder.filePath(QStringLiteral("data/DATA.FDB"));
        data::createDatabase(database, QStringLiteral("SYSDBA"), QString(),
                             test::databaseFixture(QStringLiteral("other-generator")).script);
        // The header page's ODS version (major 11 with the Firebird flag) and minor version.
        {
            QFile file(database);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.seek(18) && file.write(QByteArray("\x0b\x80", 2)) == 2);
            QVERIFY(file.seek(64) && file.write(QByteArray("\x02\x00", 2)) == 2);
        }
        QFile original(database);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray bytes = original.readAll();
        original.close();

        Program p(data::ConnectionSettings::localFile(database, QStringLiteral("SYSDBA")));
        platform::runHandler([&] { p.list->OpenWithAllArticles(); });
        const QStringList said = shown();
        QCOMPARE(said.size(), 1);
        for (const char* words : {"古い版の Firebird", "gbak -b ", "casefolio-backup --restore "})
            QVERIFY2(said.first().contains(QString::fromUtf8(words)), qPrintable(said.first()));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QCOMPARE(original.readAll(), bytes);
    }
};

QTEST_MAIN(TestExistingDatabases)
#include "test_existing_databases.moc"
