// Where exports go (the desktop's documents folder), and the offer to remove old ones: only the
// export's own files as it wrote them, only past the configured age, only on Yes and then into
// the desktop's trash, asked once per run after a No.

#include "list/ExportCleanup.h"
#include "list/SheetExport.h"
#include "platform/core/Settings.h"
#include "platform/widgets/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace casefolio;
using platform::MessageBox;

// Drives the removal offer against real files in a temporary home, with scripted message box
// answers in place of a user. Each test starts from an emptied export folder, trash and record of
// written exports, places files of chosen ages, queues an answer, calls the offer with a fixed
// present time, and then compares three things: the question shown, the files left and the files
// in the trash. The environment variables must point into the temporary home before the first path
// lookup, and the per-run memory of a No must be reset between tests.
class TestExportCleanup : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    // Passed to the offer as the present time, so ages don't depend on the day the test runs. The
    // dates in the file names match the ages given: 1 October is 75 days before 15 December.
    const QDateTime m_now = QDateTime(QDate(2026, 12, 15), QTime(9, 0));

    QString folder() const { return m_home.filePath(QStringLiteral("Documents/casefolio")); }

    // A file in the export folder, last changed ageDays before now; noted as written by the
    // export when it is one of the program's workbooks.
    void place(const QString& name, double ageDays) {
        const QString path = folder() + QLatin1Char('/') + name;
        {
            // The inner scope closes the file before it is recorded. The flush has to come before
            // the time is set, because bytes still buffered would be written at close and move the
            // modification time to the present.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("PK");
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(ageAgo(ageDays), QFileDevice::FileModificationTime));
        }
        // Recorded last, with length and time already final, since a later change to either marks
        // the file as the user's. A leading dot fails the prefix check, so a .part file goes
        // unrecorded.
        if (name.startsWith(QStringLiteral("記事一覧_")) && name.endsWith(QStringLiteral(".xlsx")))
            list::rememberWrittenExport(path);
    }
    // Goes back by whole seconds: 75 days gives -6480000.
    QDateTime ageAgo(double days) const { return m_now.addSecs(static_cast<qint64>(-days * 86400)); }
    // Hidden entries are included because a .part file's name begins with a dot.
    QStringList present() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    QString trash() const { return m_home.filePath(QStringLiteral(".local/share/Trash")); }
    QStringList trashed() const {
        return QDir(trash() + QStringLiteral("/files")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // The freedesktop trash: each file under files/, and beside it under info/ where it came from.
    void verifyTrashed(const QStringList& names) const {
        // Compared element by element, so names must arrive sorted, as trashed() lists them by
        // name. A missing trash folder reads as an empty list.
        QCOMPARE(trashed(), names);
        for (const QString& name : names) {
            QFile info(trash() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
            QVERIFY2(info.open(QIODevice::ReadOnly), qPrintable(info.fileName()));
            const QString text = QString::fromUtf8(info.readAll());
            QVERIFY2(text.startsWith(QStringLiteral("[Trash Info]\n")), qPrintable(text));
            // Takes what follows the first "Path=" up to the end of that line. The value is
            // percent-encoded, so the Japanese names match only after decoding.
            const QString path = text.section(QStringLiteral("Path="), 1).section(QLatin1Char('\n'), 0, 0);
            QCOMPARE(QUrl::fromPercentEncoding(path.toUtf8()), folder() + QLatin1Char('/') + name);
            QVERIFY2(text.contains(QStringLiteral("\nDeletionDate=")), qPrintable(text));
        }
    }

  private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        // Settings, documents folder and trash are all located through these variables, so the
        // redirection keeps the test away from the real home of whoever runs it.
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".local/share"))));
        MessageBox::setTestMode(true);
    }
    // Runs before each test and each data row. The folder is recreated because place() opens files
    // in it without making it, and a user-dirs.dirs left by the documents folder test would send
    // exportFolder() elsewhere.
    void init() {
        QDir(folder()).removeRecursively();
        QDir(trash()).removeRecursively();
        QFile::remove(list::writtenExportsRecord());
        QVERIFY(QDir().mkpath(folder()));
        QFile::remove(m_home.filePath(QStringLiteral(".config/user-dirs.dirs")));
        list::resetOldExportsQuestion();
        MessageBox::setTestMode(true); // no answers left over
    }

    void exportsGoToTheDocumentsFolder() {
        QCOMPARE(list::exportFolder(), m_home.filePath(QStringLiteral("Documents/casefolio")));
        // Where the desktop's own folder settings name it.
        QVERIFY(QDir().mkpath(m_home.filePath(QStringLiteral(".config"))));
        QFile dirs(m_home.filePath(QStringLiteral(".config/user-dirs.dirs")));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/\xE6\x9B\xB8\xE9\xA1\x9E\"\n"); // $HOME/書類
        // Closed before the next lookup so that the buffered line is on disk when the file is
        // read.
        dirs.close();
        QCOMPARE(list::exportFolder(), m_home.filePath(QStringLiteral("書類/casefolio")));
    }

    // Which files are offered and moved to the trash on Yes, for a configured age; the rest
    // stay where they are.
    void oldExportsAreOfferedAndTrashed_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("kept");
        // Of the ages 75, 40, 14 and 5 days, only the first two are past 30.
        QTest::newRow("default 30 days") << 0
                                         << QStringList{QStringLiteral(".記事一覧_abc123.part"),
                                                        QStringLiteral("記事一覧_20261001-120000.xlsx")}
                                         << QStringList{QStringLiteral("記事一覧_20261201-120000_2.xlsx"),
                                                        QStringLiteral("記事一覧_20261210-120000.xlsx")};
        // With 7 days the file aged 14 is past the limit too, which leaves only the one aged 5.
        QTest::newRow("7 days") << 7
                                << QStringList{QStringLiteral(".記事一覧_abc123.part"),
                                               QStringLiteral("記事一覧_20261001-120000.xlsx"),
                                               QStringLiteral("記事一覧_20261201-120000_2.xlsx")}
                                << QStringList{QStringLiteral("記事一覧_20261210-120000.xlsx")};
        QTest::newRow("never") << -1 << QStringList{}
                               << QStringList{QStringLiteral("記事一覧_20261001-120000.xlsx"),
                                              QStringLiteral("記事一覧_20261201-120000_2.xlsx"),
                                              QStringLiteral("記事一覧_20261210-120000.xlsx"),
                                              QStringLiteral(".記事一覧_abc123.part")};
    }
    void oldExportsAreOfferedAndTrashed() {
        QFETCH(int, days);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, kept);
        QSettings settings(QStringLiteral("casefolio"), QStringLiteral("casefolio"));
        // The row's number is a code: 0 removes the setting so the default applies, -1 stores 0,
        // which turns the offer off, and other values are stored as they are.
        if (days == 0)
            settings.remove(QStringLiteral("exports/offer_removal_after_days"));
        else
            platform::Settings::setExportRemovalAgeDays(days == -1 ? 0 : days);

        place(QStringLiteral("記事一覧_20261001-120000.xlsx"), 75);
        place(QStringLiteral("記事一覧_20261201-120000_2.xlsx"), 14);
        place(QStringLiteral("記事一覧_20261210-120000.xlsx"), 5);
        // Expected among the removed files although place() did not record it, so a leftover part
        // file has to be recognised without the record.
        place(QStringLiteral(".記事一覧_abc123.part"), 40);
        // The user's own files in the same folder are never touched, however old: other names,
        // a workbook the export wrote and the user saved again (longer, or only later), and
        // one under the export's kind of name that the export never wrote.
        QStringList users{QStringLiteral("見積.xlsx"), QStringLiteral("記事一覧_メモ.txt"),
                          QStringLiteral("記事一覧_20260101-090000.xlsx"),
                          QStringLiteral("記事一覧_20260201-090000.xlsx"),
                          QStringLiteral("記事一覧_20260301-090000.xlsx")};
        // At 400 days these are past every age tested, so age can't be what keeps them.
        for (const QString& name : users)
            place(name, 400);
        {
            // The append makes the file longer than when it was recorded. It also renews the
            // modification time, so the file is closed and reopened to set 300 days; otherwise it
            // would be kept merely for being recent.
            QFile savedAgain(folder() + QStringLiteral("/記事一覧_20260101-090000.xlsx"));
            QVERIFY(savedAgain.open(QIODevice::Append));
            savedAgain.write("changed by the user");
            savedAgain.close();
            QVERIFY(savedAgain.open(QIODevice::Append));
            QVERIFY(savedAgain.setFileTime(ageAgo(300), QFileDevice::FileModificationTime));
        }
        {
            // Same length, but a time one day later than recorded: 399 days instead of 400, still
            // far past the limit.
            QFile savedAgain(folder() + QStringLiteral("/記事一覧_20260201-090000.xlsx"));
            QVERIFY(savedAgain.open(QIODevice::Append));
            QVERIFY(savedAgain.setFileTime(ageAgo(399), QFileDevice::FileModificationTime));
        }
        // Renaming keeps content and time but leaves the record with the old path, so the new name
        // is one that was not noted.
        QFile::rename(folder() + QStringLiteral("/記事一覧_20260301-090000.xlsx"),
                      folder() + QStringLiteral("/記事一覧_20250301-090000.xlsx"));
        users.last() = QStringLiteral("記事一覧_20250301-090000.xlsx");

        MessageBox::setNextAnswer(MessageBox::Answer::Yes);
        QCOMPARE(list::offerToRemoveOldExports(folder(), m_now), removed.size());
        const auto shown = MessageBox::takeShown();
        if (removed.isEmpty()) {
            QVERIFY(shown.isEmpty());
        } else {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.at(0).kind, MessageBox::Shown::Kind::Question);
            const QString& text = shown.at(0).text;
            // The leading space keeps a count of 2 from matching inside "12 個".
            QVERIFY2(text.contains(QStringLiteral(" %1 個").arg(removed.size())), qPrintable(text));
            QVERIFY2(text.contains(folder()), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("ごみ箱")), qPrintable(text));
            for (const QString& name : removed)
                QVERIFY2(text.contains(name), qPrintable(text));
            for (const QString& name : kept + users)
                QVERIFY2(!text.contains(name), qPrintable(text));
        }
        QStringList expected = kept + users;
        expected.sort();
        QStringList now = present();
        now.sort();
        QCOMPARE(now, expected);
        QStringList inTrash = removed;
        inTrash.sort();
        verifyTrashed(inTrash);
        // The stored age outlives this test, as init() doesn't clear it; a remaining 0 would
        // silence the question in the tests that follow.
        settings.remove(QStringLiteral("exports/offer_removal_after_days"));
    }

    // Many old exports: the question names the first few and counts the rest.
    void theQuestionNamesTheFirstFewAndCountsTheRest_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("named");
        QTest::addColumn<QString>("rest");
        QTest::newRow("five") << 5 << 5 << QString();
        // 12 files less the 5 named leaves the 7 counted in the text.
        QTest::newRow("twelve") << 12 << 5 << QStringLiteral("ほか 7 個");
    }
    void theQuestionNamesTheFirstFewAndCountsTheRest() {
        QFETCH(int, count);
        QFETCH(int, named);
        QFETCH(QString, rest);
        QStringList names;
        for (int i = 0; i < count; ++i) {
            // Adding 10 keeps the day at two digits, 10 to 21, so name order equals creation
            // order. As the ages are equal, the first five created are the ones expected by name.
            names.append(QStringLiteral("記事一覧_202601%1-120000.xlsx").arg(i + 10));
            place(names.last(), 100);
        }
        MessageBox::setNextAnswer(MessageBox::Answer::No);
        QCOMPARE(list::offerToRemoveOldExports(folder(), m_now), 0);
        const QStringList shown = MessageBox::takeShownTexts();
        QCOMPARE(shown.size(), 1);
        // The equality checks both directions: the first names must appear and the later ones must
        // not.
        for (int i = 0; i < count; ++i)
            QVERIFY2(shown.at(0).contains(names.at(i)) == (i < named), qPrintable(shown.at(0)));
        QVERIFY2(rest.isEmpty() ? !shown.at(0).contains(QStringLiteral("ほか")) : shown.at(0).contains(rest),
                 qPrintable(shown.at(0)));
        QCOMPARE(present().size(), count);
        QVERIFY(trashed().isEmpty());
    }

    // No keeps everything and is not asked again in this run.
    void noKeepsThemAndIsNotAskedAgain() {
        place(QStringLiteral("記事一覧_20261001-120000.xlsx"), 75);
        MessageBox::setNextAnswer(MessageBox::Answer::No);
        QCOMPARE(list::offerToRemoveOldExports(folder(), m_now), 0);
        QCOMPARE(MessageBox::takeShown().size(), 1);
        // No answer is queued for this call, and takeShown() has already emptied the list, so a
        // second question would show up in the next check.
        QCOMPARE(list::offerToRemoveOldExports(folder(), m_now), 0);
        QVERIFY(MessageBox::takeShown().isEmpty());
        QCOMPARE(present(), QStringList{QStringLiteral("記事一覧_20261001-120000.xlsx")});
    }
};

QTEST_GUILESS_MAIN(TestExportCleanup)
#include "test_export_cleanup.moc"
