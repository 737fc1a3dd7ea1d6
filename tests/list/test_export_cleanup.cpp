// Where exports go (the desktop's documents folder), and the offer to remove old ones: only the
// export's own files, only past the configured age, only on Yes, asked once per run after a No.

#include "list/ExportCleanup.h"
#include "list/SheetExport.h"
#include "platform/core/Settings.h"
#include "platform/widgets/MessageBox.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace casefolio;
using platform::MessageBox;

class TestExportCleanup : public QObject {
    Q_OBJECT
    QTemporaryDir m_home;
    const QDateTime m_now = QDateTime(QDate(2026, 12, 15), QTime(9, 0));

    QString folder() const { return m_home.filePath(QStringLiteral("Documents/casefolio")); }

    // A file in the export folder, last changed ageDays before now.
    void place(const QString& name, double ageDays) {
        QFile file(folder() + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("PK");
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(m_now.addSecs(static_cast<qint64>(-ageDays * 86400)),
                                 QFileDevice::FileModificationTime));
    }
    QStringList present() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

  private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral(".config"))));
        MessageBox::setTestMode(true);
    }
    void init() {
        QDir(folder()).removeRecursively();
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
        dirs.close();
        QCOMPARE(list::exportFolder(), m_home.filePath(QStringLiteral("書類/casefolio")));
    }

    // Which files are offered and removed on Yes, for a configured age; the rest stay.
    void oldExportsAreOfferedAndRemoved_data() {
        QTest::addColumn<int>("days");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("default 30 days") << 0
                                         << QStringList{QStringLiteral("記事一覧_20261001-120000.xlsx"),
                                                        QStringLiteral(".記事一覧_abc123.part")}
                                         << QStringList{QStringLiteral("記事一覧_20261201-120000_2.xlsx"),
                                                        QStringLiteral("記事一覧_20261210-120000.xlsx")};
        QTest::newRow("7 days") << 7
                                << QStringList{QStringLiteral("記事一覧_20261001-120000.xlsx"),
                                               QStringLiteral("記事一覧_20261201-120000_2.xlsx"),
                                               QStringLiteral(".記事一覧_abc123.part")}
                                << QStringList{QStringLiteral("記事一覧_20261210-120000.xlsx")};
        QTest::newRow("never") << -1 << QStringList{}
                               << QStringList{QStringLiteral("記事一覧_20261001-120000.xlsx"),
                                              QStringLiteral("記事一覧_20261201-120000_2.xlsx"),
                                              QStringLiteral("記事一覧_20261210-120000.xlsx"),
                                              QStringLiteral(".記事一覧_abc123.part")};
    }
    void oldExportsAreOfferedAndRemoved() {
        QFETCH(int, days);
        QFETCH(QStringList, removed);
        QFETCH(QStringList, kept);
        QSettings settings(QStringLiteral("casefolio"), QStringLiteral("casefolio"));
        if (days == 0)
            settings.remove(QStringLiteral("exports/offer_removal_after_days"));
        else
            platform::Settings::setExportRemovalAgeDays(days == -1 ? 0 : days);

        place(QStringLiteral("記事一覧_20261001-120000.xlsx"), 75);
        place(QStringLiteral("記事一覧_20261201-120000_2.xlsx"), 14);
        place(QStringLiteral("記事一覧_20261210-120000.xlsx"), 5);
        place(QStringLiteral(".記事一覧_abc123.part"), 40);
        // The user's own files in the same folder are never touched, however old.
        const QStringList users{QStringLiteral("見積.xlsx"), QStringLiteral("記事一覧_メモ.txt")};
        for (const QString& name : users)
            place(name, 400);

        MessageBox::setNextAnswer(MessageBox::Answer::Yes);
        QCOMPARE(list::offerToRemoveOldExports(folder(), m_now), removed.size());
        const auto shown = MessageBox::takeShown();
        if (removed.isEmpty()) {
            QVERIFY(shown.isEmpty());
        } else {
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown.at(0).kind, MessageBox::Shown::Kind::Question);
            QVERIFY2(shown.at(0).text.contains(QStringLiteral(" %1 個").arg(removed.size())),
                     qPrintable(shown.at(0).text));
            QVERIFY2(shown.at(0).text.contains(folder()), qPrintable(shown.at(0).text));
        }
        QStringList expected = kept + users;
        expected.sort();
        QStringList now = present();
        now.sort();
        QCOMPARE(now, expected);
        settings.remove(QStringLiteral("exports/offer_removal_after_days"));
    }

    // No keeps everything and is not asked again in this run.
    void noKeepsThemAndIsNotAskedAgain() {
        place(QStringLiteral("記事一覧_20261001-120000.xlsx"), 75);
        MessageBox::setNextAnswer(MessageBox::Answer::No);
        QCOMPARE(list::offerToRemoveOldExports(folder(), m_now), 0);
        QCOMPARE(MessageBox::takeShown().size(), 1);
        QCOMPARE(list::offerToRemoveOldExports(folder(), m_now), 0);
        QVERIFY(MessageBox::takeShown().isEmpty());
        QCOMPARE(present(), QStringList{QStringLiteral("記事一覧_20261001-120000.xlsx")});
    }
};

QTEST_GUILESS_MAIN(TestExportCleanup)
#include "test_export_cleanup.moc"
