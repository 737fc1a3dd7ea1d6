// The import's storing, without a window: real files made here (each encoding, both separators,
// quoted line breaks, the date forms, workbooks) stored into fresh databases and read back row
// by row; a cancel or a failure half-way stores nothing; the register lock is honoured as a
// register honours it; the user's record of imports.

#include "ImportTestSupport.h"
#include "data/articles/RegisterLock.h"
#include "data/program/ArticleImport.h"
#include "data/program/DM1.h"
#include "platform/core/Error.h"
#include "platform/core/Settings.h"
#include "platform/core/WaitNotice.h"
#include "support/ArticleSamples.h"
#include "support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>
#include <xlsxwriter.h>

using namespace casefolio;
using import::LengthPolicy;
using import::TextEncoding;

Q_DECLARE_METATYPE(import::LengthPolicy)

namespace {

// The texts of one article as storedRows reads them back, without the key.
QString row(const QString& title, const QString& summary, const QString& url, const QString& counterparty,
            const QString& memo, const QString& year, const QString& month, const QString& day, bool done) {
    return QStringList{title, summary, url, counterparty, memo, year, month, day, data::kanryoText(done)}
        .join(QLatin1Char('|'));
}

// A field as a spreadsheet program writes it: quoted when it holds the separator, a quote or a
// line break, quotes doubled.
QString field(const QString& text, QChar separator) {
    if (!text.contains(separator) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

QString lines(const QList<QStringList>& rows, QChar separator,
              const QString& lineEnd = QStringLiteral("\r\n")) {
    QString text;
    for (const QStringList& cells : rows) {
        QStringList fields;
        for (const QString& cell : cells)
            fields.append(field(cell, separator));
        text += fields.join(separator) + lineEnd;
    }
    return text;
}

const QStringList kHeader = {QStringLiteral("タイトル"), QStringLiteral("概要"), QStringLiteral("URL"),
                             QStringLiteral("相手先"),   QStringLiteral("メモ"), QStringLiteral("日付"),
                             QStringLiteral("完了")};

// Four articles as an office keeps them in a CSV file: quoted line breaks (CR LF and LF alone),
// doubled quotes, the separator inside a field, the date written four ways, done marks. The
// third title holds a character outside the basic plane where the encoding has it.
QList<QStringList> officeRows(bool unicode) {
    const QString third = unicode ? QStringLiteral("𠮷野家と😀") : QStringLiteral("髙島屋と①");
    return {kHeader,
            {QStringLiteral("見積書の再提出"), QStringLiteral("価格改定の件"),
             QStringLiteral("https://example.jp/a"), QStringLiteral("山田商事"),
             QStringLiteral("一行目\r\n二行目 \"引用\""), QStringLiteral("2026/1/5"), QStringLiteral("済")},
            {QStringLiteral("カンマ, と\tタブ"), QString(), QString(), QStringLiteral("㈱髙橋～商事"),
             QStringLiteral("LF だけ\nの改行"), QStringLiteral("2026-01-05"), QString()},
            {third, QString(), QString(), QString(), QString(), QStringLiteral("令和8年12月17日"),
             QStringLiteral("未")},
            {QStringLiteral("年月日で"), QString(), QString(), QString(), QString(),
             QStringLiteral("2026年12月17日"), QStringLiteral("1")}};
}

QStringList officeArticles(bool unicode) {
    const QString third = unicode ? QStringLiteral("𠮷野家と😀") : QStringLiteral("髙島屋と①");
    // A line break written as CR LF is stored as the entry form's memo stores one: LF.
    return {row(QStringLiteral("見積書の再提出"), QStringLiteral("価格改定の件"),
                QStringLiteral("https://example.jp/a"), QStringLiteral("山田商事"),
                QStringLiteral("一行目\n二行目 \"引用\""), QStringLiteral("2026"), QStringLiteral("1"),
                QStringLiteral("5"), true),
            row(QStringLiteral("カンマ, と\tタブ"), QString(), QString(), QStringLiteral("㈱髙橋～商事"),
                QStringLiteral("LF だけ\nの改行"), QStringLiteral("2026"), QStringLiteral("01"),
                QStringLiteral("05"), false),
            row(third, QString(), QString(), QString(), QString(), QStringLiteral("2026"),
                QStringLiteral("12"), QStringLiteral("17"), false),
            row(QStringLiteral("年月日で"), QString(), QString(), QString(), QString(),
                QStringLiteral("2026"), QStringLiteral("12"), QStringLiteral("17"), true)};
}

// The same articles in a workbook written by libxlsxwriter: dates as date cells (read as the
// entry form writes a date: two-digit month and day), done marks as a boolean and texts.
QByteArray officeWorkbook(const QString& folder, bool inlineStrings) {
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/written.xlsx"));
    lxw_workbook_options options{};
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(path.constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "記事");
    lxw_format* dateFormat = workbook_add_format(workbook);
    format_set_num_format(dateFormat, "yyyy/m/d");
    // Row by row: in its constant-memory mode libxlsxwriter writes each row as it comes.
    const QList<QStringList> rows = officeRows(true);
    lxw_datetime dates[] = {{2026, 1, 5, 0, 0, 0}, {2026, 1, 5, 0, 0, 0}, {2026, 12, 17, 0, 0, 0}};
    for (lxw_row_t r = 0; r < static_cast<lxw_row_t>(rows.size()); ++r) {
        const QStringList& cells = rows[static_cast<qsizetype>(r)];
        for (lxw_col_t c = 0; c < 5; ++c)
            if (!cells[c].isEmpty())
                worksheet_write_string(sheet, r, c, cells[c].toUtf8().constData(), nullptr);
        if (r == 0) {
            worksheet_write_string(sheet, r, 5, "日付", nullptr);
            worksheet_write_string(sheet, r, 6, "完了", nullptr);
        } else if (r <= 3) {
            worksheet_write_datetime(sheet, r, 5, &dates[r - 1], dateFormat);
        } else {
            worksheet_write_string(sheet, r, 5, "2026年12月17日", nullptr);
        }
        if (r == 1 || r == 2)
            worksheet_write_boolean(sheet, r, 6, r == 1, nullptr);
        else if (r == 3)
            worksheet_write_string(sheet, r, 6, "未", nullptr);
        else if (r == 4)
            worksheet_write_number(sheet, r, 6, 1, nullptr);
    }
    if (workbook_close(workbook) != LXW_NO_ERROR)
        qFatal("workbook_close failed");
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

QStringList officeWorkbookArticles() {
    QStringList articles = officeArticles(true);
    // Date cells are computed dates, written as the entry form writes one.
    articles[0] = row(QStringLiteral("見積書の再提出"), QStringLiteral("価格改定の件"),
                      QStringLiteral("https://example.jp/a"), QStringLiteral("山田商事"),
                      QStringLiteral("一行目\n二行目 \"引用\""), QStringLiteral("2026"), QStringLiteral("01"),
                      QStringLiteral("05"), true);
    return articles;
}

// n articles "記事 i" in a UTF-8 CSV; the rows listed in faulty have an empty title.
QByteArray numberedCsv(int n, const QList<int>& faulty = {}) {
    QString text = QStringLiteral("タイトル,メモ\r\n");
    for (int i = 1; i <= n; ++i)
        text += (faulty.contains(i) ? QString() : QStringLiteral("記事 %1").arg(i)) +
                QStringLiteral(",メモ %1\r\n").arg(i);
    return text.toUtf8();
}

// What the database holds, without the keys; and the keys alone.
QStringList storedTexts(const QString& database) {
    QStringList texts;
    for (const QString& stored : test::storedRows(database))
        texts.append(stored.section(QLatin1Char('#'), 1));
    return texts;
}
QStringList storedKeys(const QString& database) {
    QStringList keys;
    for (const QString& stored : test::storedRows(database))
        keys.append(stored.section(QLatin1Char('#'), 0, 0));
    return keys;
}

struct Fixture {
    test::TempDatabase db;
    std::unique_ptr<data::TDM> dm = test::makeDataModule(db.path());
    QTemporaryDir files;

    Fixture() = default;
    explicit Fixture(int schemaVersion) : db(schemaVersion) {}

    QString write(const QString& name, const QByteArray& bytes) const {
        const QString path = files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // As the window does: a preview finds the settings and the header row, then the store.
    data::ImportOutcome import(const QString& path, LengthPolicy policy = LengthPolicy::Refuse,
                               const data::ImportProgress& progress = {},
                               const std::atomic<bool>* cancel = nullptr, bool serials = false) {
        const import::ImportFile file(path);
        import::Preview preview = import::readPreview(file, {}, 20);
        preview.mapping.numbersAreDateSerials = serials;
        const std::atomic<bool> never{false};
        return data::importArticles(dm->articles(), {file, preview.settings, preview.mapping, policy},
                                    progress, cancel ? *cancel : never);
    }
    bool idle() const { return !dm->IBDatabase1->Connected() && !dm->IBTransaction1->InTransaction(); }
};

} // namespace

class TestImportStore : public QObject {
    Q_OBJECT
    QTemporaryDir m_home; // the settings and the record of imports of this test
    static constexpr int kGenerousWaitSeconds = 300;

    static void setRegisterWait(int seconds) {
        QSettings settings(QStringLiteral("casefolio"), QStringLiteral("casefolio"));
        settings.setValue(QStringLiteral("database/register_wait_seconds"), seconds);
        settings.sync();
    }

  private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        setRegisterWait(kGenerousWaitSeconds);
    }

    void storesEveryRowAsRead_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("serials");
        QTest::addColumn<QStringList>("articles");
        const QChar comma = u',';
        const QChar tab = u'\t';
        QTest::newRow("UTF-8, commas")
            << QStringLiteral("a.csv")
            << test::encodedText(lines(officeRows(true), comma), TextEncoding::Utf8) << false
            << officeArticles(true);
        QTest::newRow("UTF-8 with BOM, tabs, LF line ends")
            << QStringLiteral("a.txt")
            << test::encodedText(lines(officeRows(true), tab, QStringLiteral("\n")), TextEncoding::Utf8, true)
            << false << officeArticles(true);
        QTest::newRow("Shift_JIS (CP932), commas")
            << QStringLiteral("a.csv")
            << test::encodedText(lines(officeRows(false), comma), TextEncoding::ShiftJis) << false
            << officeArticles(false);
        QTest::newRow("Shift_JIS (CP932), tabs")
            << QStringLiteral("a.txt")
            << test::encodedText(lines(officeRows(false), tab), TextEncoding::ShiftJis) << false
            << officeArticles(false);
        // Excel's "Unicode text".
        QTest::newRow("UTF-16LE with BOM, tabs")
            << QStringLiteral("a.txt")
            << test::encodedText(lines(officeRows(true), tab), TextEncoding::Utf16LE, true) << false
            << officeArticles(true);
        QTest::newRow("UTF-16BE with BOM, commas")
            << QStringLiteral("a.csv")
            << test::encodedText(lines(officeRows(true), comma), TextEncoding::Utf16BE, true) << false
            << officeArticles(true);
        QTemporaryDir folder;
        QTest::newRow("workbook, shared strings")
            << QStringLiteral("a.xlsx") << officeWorkbook(folder.path(), false) << false
            << officeWorkbookArticles();
        QTest::newRow("workbook, inline strings")
            << QStringLiteral("a.xlsx") << officeWorkbook(folder.path(), true) << false
            << officeWorkbookArticles();
        // Date serials in a text file, read as dates when the person says so.
        QTest::newRow("date serials")
            << QStringLiteral("a.csv") << QStringLiteral("タイトル,日付\r\n一,46027\r\n二,45658\r\n").toUtf8()
            << true
            << QStringList{row(QStringLiteral("一"), {}, {}, {}, {}, QStringLiteral("2026"),
                               QStringLiteral("01"), QStringLiteral("05"), false),
                           row(QStringLiteral("二"), {}, {}, {}, {}, QStringLiteral("2025"),
                               QStringLiteral("01"), QStringLiteral("01"), false)};
    }
    void storesEveryRowAsRead() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, serials);
        QFETCH(QStringList, articles);
        Fixture f;
        test::writeArticle(f.db.path(), test::articleFor(QStringLiteral("既存1")));
        const QString path = f.write(name, bytes);
        qint64 lastProgress = -1;
        const data::ImportOutcome outcome = f.import(
            path, LengthPolicy::Refuse, [&](qint64 stored) { lastProgress = stored; }, nullptr, serials);
        QCOMPARE(outcome.stored, articles.size());
        QCOMPARE(outcome.skipped, 0);
        QCOMPARE(outcome.cut, 0);
        QCOMPARE(lastProgress, articles.size());
        QVERIFY(f.idle());
        // The article there before, then the file's in its order, under the trigger's next keys.
        const QStringList expected =
            QStringList{test::rowText(test::articleFor(QStringLiteral("既存1")))} + articles;
        QCOMPARE(storedTexts(f.db.path()), expected);
        QStringList keys;
        for (qsizetype i = 1; i <= expected.size(); ++i)
            keys.append(QString::number(i));
        QCOMPARE(storedKeys(f.db.path()), keys);
        QCOMPARE(test::keyTriggerInactive(f.db.path()), QStringLiteral("0"));
        // The search copies were written for the imported articles too.
        QCOMPARE(test::queryColumn(f.db.path(), QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU_SEARCH")),
                 QStringList{QString::number(expected.size())});
    }

    // Rows that cannot be stored are skipped; with the cut, texts over their fields' limits are
    // stored cut and counted, the other faulty rows skipped all the same.
    void skipOrCut_data() {
        QTest::addColumn<LengthPolicy>("policy");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<int>("cut");
        const QString longTitle = QString(45, QChar(u'長'));
        QTest::newRow("skip") << LengthPolicy::Refuse
                              << QStringList{QStringLiteral("一"), QStringLiteral("四")} << 2 << 0;
        QTest::newRow("cut") << LengthPolicy::Cut
                             << QStringList{QStringLiteral("一"), QString(40, QChar(u'長')),
                                            QStringLiteral("四")}
                             << 1 << 1;
    }
    void skipOrCut() {
        QFETCH(LengthPolicy, policy);
        QFETCH(QStringList, titles);
        QFETCH(int, skipped);
        QFETCH(int, cut);
        Fixture f;
        const QString path =
            f.write(QStringLiteral("a.csv"),
                    (QStringLiteral("タイトル,日付\r\n一,2026/1/5\r\n") + QString(45, QChar(u'長')) +
                     QStringLiteral(",2026/1/6\r\n,2026/1/7\r\n四,2026/1/8\r\n"))
                        .toUtf8());
        const data::ImportOutcome outcome = f.import(path, policy);
        QCOMPARE(outcome.stored, titles.size());
        QCOMPARE(outcome.skipped, skipped);
        QCOMPARE(outcome.cut, cut);
        QCOMPARE(outcome.skippedRows.size(), skipped);
        QCOMPARE(outcome.skippedRows.last().row, 4);
        QCOMPARE(outcome.skippedRows.last().reason, QStringLiteral("タイトルが空です"));
        QStringList stored;
        for (const QString& texts : storedTexts(f.db.path()))
            stored.append(texts.section(QLatin1Char('|'), 0, 0));
        QCOMPARE(stored, titles);
    }

    // A cancel, from the progress callback (the window's progress dialog) or by the flag, and a
    // failure half-way (the file damaged at its end, the database refusing a row) store nothing:
    // the articles before stay as they were, and the next import goes through.
    void stoppedHalfWayStoresNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("cancel in the progress") << QStringLiteral("progress");
        QTest::newRow("cancel flag") << QStringLiteral("flag");
        QTest::newRow("file damaged at its end") << QStringLiteral("damaged");
        QTest::newRow("database refuses a row") << QStringLiteral("refused");
    }
    void stoppedHalfWayStoresNothing() {
        QFETCH(QString, how);
        Fixture f;
        test::writeArticle(f.db.path(), test::articleFor(QStringLiteral("既存1")));
        const QStringList before = test::storedRows(f.db.path());
        QString path = f.write(QStringLiteral("a.csv"), numberedCsv(300));
        std::atomic<bool> cancel{false};
        data::ImportProgress progress;
        QString expected;
        if (how == QLatin1String("progress")) {
            progress = [](qint64 stored) {
                if (stored == 150)
                    throw Cancelled(QStringLiteral("記事の取り込みを取り消しました"));
            };
            expected = QStringLiteral("記事の取り込みを取り消しました");
        } else if (how == QLatin1String("flag")) {
            progress = [&](qint64 stored) {
                if (stored == 150)
                    cancel = true;
            };
            expected = QStringLiteral("記事の取り込みを取り消しました");
        } else if (how == QLatin1String("damaged")) {
            QByteArray rows;
            for (int r = 1; r <= 300; ++r)
                rows += QStringLiteral(
                            "<row r=\"%1\"><c r=\"A%1\" t=\"inlineStr\"><is><t>記事 %1</t></is></c></row>")
                            .arg(r)
                            .toUtf8();
            rows += "<row r=\"301\"><c r=\"A301\" t=\"inlineStr\"><is><t>途中で";
            path = f.write(QStringLiteral("damaged.xlsx"), test::zipBytes(test::workbookEntries(rows)));
        } else {
            test::execute(f.db.path(), QStringLiteral("CREATE EXCEPTION E_REFUSED '記事 150 は入れません'"));
            test::execute(f.db.path(),
                          QStringLiteral("CREATE TRIGGER T_REFUSE FOR LIST_TOROKU BEFORE INSERT "
                                         "POSITION 10 AS BEGIN IF (NEW.TAITORU = '記事 150') THEN "
                                         "EXCEPTION E_REFUSED; END"));
        }
        bool threw = false;
        try {
            f.import(path, LengthPolicy::Refuse, progress, &cancel);
        } catch (const Cancelled& e) {
            threw = true;
            QCOMPARE(e.message(), expected);
        } catch (const Error& e) {
            threw = true;
            QVERIFY2(expected.isEmpty(), qPrintable(e.message()));
            QVERIFY2(!e.message().isEmpty(), "a failure says what went wrong");
        }
        QVERIFY(threw);
        QVERIFY(f.idle());
        QCOMPARE(test::storedRows(f.db.path()), before);
        QCOMPARE(test::queryColumn(f.db.path(), QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU_SEARCH")),
                 QStringList{QStringLiteral("1")});
        QCOMPARE(test::keyTriggerInactive(f.db.path()), QStringLiteral("0"));
        // Nothing is noted as imported; the register lock is free: the next import goes through.
        QVERIFY(!data::wasImportedBefore(path, f.dm->IBDatabase1->Connection));
        const data::ImportOutcome next = f.import(f.write(QStringLiteral("b.csv"), numberedCsv(3)));
        QCOMPARE(next.stored, 3);
        QCOMPARE(test::storedRows(f.db.path()).size(), 4);
    }

    // With another program's key trigger, the register lock, held by another user's register:
    // the import waits for it with the busy notice, and goes on once the other commits; held on past
    // register_wait_seconds, the import gives up as a register does, with the import's words, and stores
    // nothing.
    void waitsForTheRegisterLock_data() {
        QTest::addColumn<bool>("released");
        QTest::newRow("the other commits") << true;
        QTest::newRow("the other holds on") << false;
    }
    void waitsForTheRegisterLock() {
        QFETCH(bool, released);
        constexpr int kWaitSeconds = 2;
        if (!released)
            setRegisterWait(kWaitSeconds);
        const auto restore = qScopeGuard([] { setRegisterWait(kGenerousWaitSeconds); });
        Fixture f;
        test::useAnotherProgramsKeyTrigger(f.db.path());
        const QString path = f.write(QStringLiteral("a.csv"), numberedCsv(20));
        test::SideConnection other(f.db.path(), {QStringLiteral("read_committed"),
                                                 QStringLiteral("no_rec_version"), QStringLiteral("wait")});
        other.run(QStringLiteral("UPDATE REGISTER_LOCK SET ID = ID WHERE ID = 1"));

        std::atomic<bool> done{false};
        std::atomic<bool> sawWaiting{false};
        std::thread watcher([&] {
            // The import's own statement, seen by the engine waiting for the other's lock.
            const QString waiting =
                QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$ATTACHMENT_ID <> %1 AND "
                               "MON$STATE = 1 AND MON$SQL_TEXT LIKE 'UPDATE REGISTER_LOCK%'")
                    .arg(other.id);
            QElapsedTimer clock;
            clock.start();
            while (!done) {
                if (!sawWaiting && platform::WaitNotice::depth() > 0) {
                    try {
                        sawWaiting =
                            test::queryColumn(f.db.path(), waiting) == QStringList{QStringLiteral("1")};
                    } catch (...) {
                    }
                }
                // Let the import go on once it is seen waiting (or, should it never be seen, after
                // a generous bound, so that the test fails rather than hangs).
                if (released && other.database.Connected() && (sawWaiting || clock.elapsed() > 120000))
                    other.database.setConnected(false); // commits
                QThread::msleep(10);
            }
        });
        QString error;
        data::ImportOutcome outcome;
        try {
            outcome = f.import(path);
        } catch (const Error& e) {
            error = e.message();
        }
        done = true;
        watcher.join();
        QVERIFY(sawWaiting);
        QVERIFY(f.idle());
        if (released) {
            QCOMPARE(error, QString());
            QCOMPARE(outcome.stored, 20);
            QCOMPARE(test::storedRows(f.db.path()).size(), 20);
        } else {
            QVERIFY2(error.startsWith(data::importBusyMessage()), qPrintable(error));
            QVERIFY(test::storedRows(f.db.path()).isEmpty());
            other.database.setConnected(false);
            QCOMPARE(f.import(path).stored, 20);
        }
    }

    // A local file made before the register lock existed is brought up to date, as by a
    // register, and the import goes in.
    void upgradesAnOlderLocalFile() {
        Fixture f(1);
        const data::ImportOutcome outcome = f.import(f.write(QStringLiteral("a.csv"), numberedCsv(5)));
        QCOMPARE(outcome.stored, 5);
        QCOMPARE(test::storedRows(f.db.path()).size(), 5);
        QCOMPARE(test::queryColumn(f.db.path(), QStringLiteral("SELECT COUNT(*) FROM REGISTER_LOCK")),
                 QStringList{QStringLiteral("1")});
    }

    // A server's database needs nothing beyond what a register needs.
    void storesOnAServer() {
        const QString name = test::newServerDatabase(QStringLiteral("import-store"));
        if (name.isEmpty())
            QSKIP("no Firebird server on loopback (scripts/test.sh starts one)");
        platform::Settings::setPassword(test::serverPassword());
        const auto forget = qScopeGuard([] { platform::Settings::forgetPassword(); });
        Fixture f;
        f.dm = test::makeDataModule(name);
        f.dm->IBDatabase1->Connection.EmbeddedOnly = false;
        const data::ImportOutcome outcome =
            f.import(f.write(QStringLiteral("a.csv"),
                             test::encodedText(lines(officeRows(false), u','), TextEncoding::ShiftJis)));
        QCOMPARE(outcome.stored, 4);
        QCOMPARE(storedTexts(name), officeArticles(false));
    }

    // The record of imports: a file imported into a database is known there as long as it is
    // unchanged; not in another database, nor once it changed.
    void recordOfImports() {
        Fixture f;
        test::TempDatabase other;
        const data::ConnectionSettings here = f.dm->IBDatabase1->Connection;
        const data::ConnectionSettings there =
            data::ConnectionSettings::localFile(other.path(), QStringLiteral("SYSDBA"));
        const QString path = f.write(QStringLiteral("記録.csv"), numberedCsv(2));
        QVERIFY(!data::wasImportedBefore(path, here));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        f.import(path);
        const std::optional<QDateTime> when = data::wasImportedBefore(path, here);
        QVERIFY(when);
        QVERIFY(*when >= before && *when <= QDateTime::currentDateTime().addSecs(1));
        QVERIFY(!data::wasImportedBefore(path, there));
        // The same database named by another spelling of its path.
        data::ConnectionSettings spelled = here;
        spelled.DatabaseName = f.db.folder() + QStringLiteral("/./DATA.FDB");
        QVERIFY(data::wasImportedBefore(path, spelled));
        // The same file in another folder (a copy that kept its time) counts as the same file.
        const QString copy = f.files.filePath(QStringLiteral("copy/記録.csv"));
        QVERIFY(QDir().mkpath(QFileInfo(copy).absolutePath()));
        QVERIFY(QFile::copy(path, copy));
        {
            QFile copied(copy);
            QVERIFY(copied.open(QIODevice::ReadWrite));
            QVERIFY(copied.setFileTime(QFileInfo(path).lastModified(), QFileDevice::FileModificationTime));
        }
        QVERIFY(data::wasImportedBefore(copy, here));
        // Changed since: a new file as far as the record knows.
        f.write(QStringLiteral("記録.csv"), numberedCsv(3));
        QVERIFY(!data::wasImportedBefore(path, here));
        QVERIFY(QFile::exists(data::importRecordPath()));
        QVERIFY(data::importRecordPath().startsWith(m_home.path()));
    }
};

QTEST_GUILESS_MAIN(TestImportStore)
#include "test_import_store.moc"
