// casefolio-bench: times the article list's handlers on a fresh database of N generated
// articles, each against a plain baseline measured in the same process and interleaved with
// it (A, B, A, B, ...), and prints the minimum and median of the ratios with the targets.
//
//   casefolio-bench              N = 100,000
//   casefolio-bench --million    N = 1,000,000
//   casefolio-bench --n N        any N
//   casefolio-bench --pairs K    K pairs of each figure and its baseline (default 9)
//   casefolio-bench --load K     articles each program registers in the load run (default 40)
//   casefolio-bench --quick      N = 1,000, one pair, a short load run (the suite's smoke run)
//   casefolio-bench --only A,B   only the figures named (first, open, display, sort, export,
//                                double-click, replace, memory, cancel, server, load, search:
//                                backup and search, import)
//   casefolio-bench --keep FILE  the articles in FILE: filled and kept when it does not exist,
//                                used as they are when it does (a million take minutes to fill)
//   casefolio-bench --help       these options
//
// Baselines: the list's SELECT run through the client library, each value read into a plain
// QString and nothing else; for the display the statement it really runs and the LIKE statement,
// both run the same plain way; for the sort also its own plain query; for the export,
// libxlsxwriter itself writing the same cells in constant-memory mode; for 登録 of a changed
// article, the same replaces with the history's trigger switched off. Each ratio is printed as
// min / median / max of its pairs, beside its target. Each timed run starts from a settled heap
// (malloc_trim, untimed): glibc merges freed chunks only at a later large allocation, so a
// baseline's ten million freed strings at 1,000,000 articles were otherwise merged inside the
// next figure's time. The import (bench_import_store.cpp) stores a CSV and a workbook against a
// plain prepared INSERT loop of the same rows, each on a fresh database. キャンセル while the list
// is read is timed from the press until the window is usable again, on the local file, on the
// server, and through a relay in front of the server frozen mid-fetch (support/FreezableRelay,
// 127.0.0.1 only): min / median / max of the runs beside the targets. Figures on the Firebird
// server (list opening over loopback, キャンセル there, a load run of 8 programs registering)
// need the server that scripts/test.sh starts; without it they are skipped with a note.

#include "BenchFigures.h"
#include "bench_backup_search.h"
#include "bench_import_store.h"
#include "data/articles/ArticleStore.h"
#include "data/articles/OfficeUsers.h"
#include "data/articles/Schema.h"
#include "data/engine/EngineWarmUp.h"
#include "data/firebird/FbHandles.h"
#include "data/firebird/ParamScanner.h"
#include "data/program/DM1.h"
#include "data/program/ProgramConnections.h"
#include "entry/MemoEdit.h"
#include "entry/toroku_kiji1.h"
#include "list/SheetExport.h"
#include "list/kiji_ichiran1.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "support/ArticleSamples.h"
#include "support/ConnectedStore.h"
#include "support/EntryFormFill.h"
#include "support/FreezableRelay.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>
#include <xlsxwriter.h>

using namespace casefolio;
using namespace Firebird;

using casefolio::bench::secondsOf;

namespace {

// ---------------------------------------------------------------------------------------------
// Generated articles

const char* const Places[] = {"東京", "大阪", "名古屋", "札幌", "福岡",
                              "仙台", "広島", "横浜",   "京都", "神戸"};
const char* const Subjects[] = {"新製品発表会", "取引先訪問",     "見積もり依頼", "契約更新",
                                "システム移行", "問い合わせ対応", "展示会出展",   "採用面接",
                                "社内研修",     "保守点検",       "請求書の確認", "納期の調整",
                                "広告掲載",     "打ち合わせ",     "Webサイト改修"};
const char* const Endings[] = {"の件", "について", "（至急）", "の準備", "のお願い", "の進捗", "", "の報告"};
const char* const Parties[] = {"株式会社山田商事",   "有限会社鈴木工業", "佐藤建設",         "田中システムズ",
                               "高橋デザイン事務所", "伊藤物産",         "渡辺印刷株式会社", "ABC Trading"};
const char* const Sentences[] = {
    "先方の担当者と電話で打ち合わせを行い、次回の日程を調整した。",
    "見積書を作成して送付済み。回答は来週の予定。",
    "資料の修正依頼があったため、担当部署に確認中である。",
    "前回の議事録を共有し、課題の洗い出しを行った。",
    "予算の上限について再度確認が必要。",
    "納品物の検収が完了し、請求手続きに進む。",
    "関係者全員に周知のメールを送信した。",
    "Webサイトの問い合わせフォームから連絡があった。",
    "キーワード：販促、イベント、新規顧客、リピート。",
    "次のアクションは契約書のドラフト作成。",
};

struct Generated {
    std::string title, summary, url, party, memo, year, month, day, kanryo;
};

Generated generate(std::mt19937& rng, int i) {
    auto pick = [&rng](const auto& list) {
        return std::string(list[std::uniform_int_distribution<size_t>(0, std::size(list) - 1)(rng)]);
    };
    Generated g;
    g.title = pick(Places) + "　" + pick(Subjects) + pick(Endings) + " " + std::to_string(i % 1000);
    g.summary = pick(Subjects) + "と" + pick(Subjects);
    g.url = "https://example.jp/case/" + std::to_string(i);
    g.party = pick(Parties);
    const int sentences = std::uniform_int_distribution<int>(6, 14)(rng);
    for (int s = 0; s < sentences; ++s)
        g.memo += pick(Sentences);
    g.year = std::to_string(std::uniform_int_distribution<int>(2010, 2026)(rng));
    g.month = std::to_string(std::uniform_int_distribution<int>(1, 12)(rng));
    g.day = std::to_string(std::uniform_int_distribution<int>(1, 28)(rng));
    g.kanryo = std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? "1" : "2";
    return g;
}

// ---------------------------------------------------------------------------------------------
// Direct client-library work: filling the database and the baselines

// SYSDBA's password on the test server (empty: no server figures).
QString g_serverPassword;

IAttachment* attach(ThrowStatusWrapper* status, const QString& path) {
    IXpbBuilder* dpb = data::fb::util()->getXpbBuilder(status, IXpbBuilder::DPB, nullptr, 0);
    const bool server = data::DatabaseLocation::parse(path).server;
    dpb->insertString(status, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(status, isc_dpb_password, server ? g_serverPassword.toUtf8().constData() : "");
    dpb->insertString(status, isc_dpb_lc_ctype, "UTF8");
    if (!server)
        dpb->insertString(status, isc_dpb_config, "Providers=Engine12");
    IProvider* provider = data::fb::master()->getDispatcher();
    const QByteArray name = path.toUtf8();
    IAttachment* attachment = provider->attachDatabase(status, name.constData(), dpb->getBufferLength(status),
                                                       dpb->getBuffer(status));
    provider->release();
    dpb->dispose();
    return attachment;
}

// The database by its name: a plain path is the program's local file.
data::ConnectionSettings connectionOf(const QString& database) {
    return data::DatabaseLocation::parse(database).server
               ? data::ConnectionSettings::onServer(database, QStringLiteral("SYSDBA"), g_serverPassword)
               : data::ConnectionSettings::localFile(database, QStringLiteral("SYSDBA"));
}

// Writes n generated articles as the tests write theirs (one transaction, one prepared
// statement); returns the articles' text size (every value as UTF-8 text, the key in decimal).
qint64 fill(const QString& path, int n) {
    std::mt19937 rng(20150307);
    qint64 textBytes = 0;
    test::writeArticles(connectionOf(path), n, [&](qsizetype i) {
        const Generated g = generate(rng, static_cast<int>(i));
        textBytes += static_cast<qint64>(g.title.size() + g.summary.size() + g.url.size() + g.party.size() +
                                         g.memo.size() + g.year.size() + g.month.size() + g.day.size() +
                                         g.kanryo.size() + std::to_string(i + 1).size());
        return test::articleOf({QString::fromStdString(g.title), QString::fromStdString(g.summary),
                                QString::fromStdString(g.url), QString::fromStdString(g.party),
                                QString::fromStdString(g.memo), QString::fromStdString(g.year),
                                QString::fromStdString(g.month), QString::fromStdString(g.day),
                                QString::fromStdString(g.kanryo)});
    });
    return textBytes;
}

// Runs a statement with one text or integer parameter and reads every value of every row into
// plain QStrings; returns the number of rows.
size_t fetchPlain(const QString& path, const char* sql, const QByteArray* text, const int* key,
                  std::vector<QString>& out) {
    data::fb::Status st;
    ThrowStatusWrapper* status = st.wrapper();
    IAttachment* attachment = attach(status, path);
    const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_no_rec_version,
                                 isc_tpb_wait};
    ITransaction* transaction = attachment->startTransaction(status, sizeof tpb, tpb);
    IStatement* statement =
        attachment->prepare(status, transaction, 0, sql, 3, IStatement::PREPARE_PREFETCH_METADATA);

    IMessageMetadata* inMeta = statement->getInputMetadata(status);
    IMetadataBuilder* inBuilder = inMeta->getBuilder(status);
    if (text) {
        inBuilder->setType(status, 0, SQL_VARYING + 1);
        inBuilder->setCharSet(status, 0, 4);
        inBuilder->setLength(status, 0, static_cast<unsigned>(text->size()));
    } else {
        inBuilder->setType(status, 0, SQL_LONG + 1);
        inBuilder->setLength(status, 0, 4);
    }
    IMessageMetadata* in = inBuilder->getMetadata(status);
    std::vector<unsigned char> inBuffer(in->getMessageLength(status));
    unsigned char* p = inBuffer.data() + in->getOffset(status, 0);
    if (text) {
        const auto length = static_cast<ISC_USHORT>(text->size());
        std::memcpy(p, &length, 2);
        std::memcpy(p + 2, text->constData(), length);
    } else {
        std::memcpy(p, key, 4);
    }

    IMessageMetadata* outMeta = statement->getOutputMetadata(status);
    const unsigned count = outMeta->getCount(status);
    std::vector<unsigned> types(count), offsets(count), nullOffsets(count);
    for (unsigned i = 0; i < count; ++i) {
        types[i] = outMeta->getType(status, i) & ~1u;
        offsets[i] = outMeta->getOffset(status, i);
        nullOffsets[i] = outMeta->getNullOffset(status, i);
    }
    std::vector<unsigned char> outBuffer(outMeta->getMessageLength(status));
    IResultSet* cursor = statement->openCursor(status, transaction, in, inBuffer.data(), outMeta, 0);
    size_t rows = 0;
    while (cursor->fetchNext(status, outBuffer.data()) == IStatus::RESULT_OK) {
        ++rows;
        for (unsigned i = 0; i < count; ++i) {
            const unsigned char* v = outBuffer.data() + offsets[i];
            short isNull = 0;
            std::memcpy(&isNull, outBuffer.data() + nullOffsets[i], 2);
            if (isNull) {
                out.emplace_back();
            } else if (types[i] == SQL_VARYING) {
                ISC_USHORT length = 0;
                std::memcpy(&length, v, 2);
                out.push_back(QString::fromUtf8(reinterpret_cast<const char*>(v + 2), length));
            } else {
                ISC_LONG number = 0;
                std::memcpy(&number, v, 4);
                out.push_back(QString::number(number));
            }
        }
    }
    cursor->close(status);
    statement->free(status);
    in->release();
    inBuilder->release();
    inMeta->release();
    outMeta->release();
    transaction->commit(status);
    attachment->detach(status);
    return rows;
}

// The same for the list's statement with every title; returns the number of rows.
size_t fetchList(const QString& path, const char* sql, const QByteArray& pattern) {
    std::vector<QString> values;
    return fetchPlain(path, sql, &pattern, nullptr, values);
}

long currentRssKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// The figures to measure (--only); empty: all.
QStringList g_only;
bool wanted(const char* figure) {
    return g_only.isEmpty() || g_only.contains(QLatin1String(figure));
}
// The figures measured on the list's database (run()).
const char* const kListFigures[] = {"first",   "open",   "display", "sort",   "export", "double-click",
                                    "replace", "memory", "cancel",  "server", "load"};

const char* const ListSql = "Select * FROM LIST_TOROKU\nwhere    \n TAITORU  Like  ?\nORDER BY KEY1;";
const char* const MemoSql = "Select * FROM LIST_TOROKU\nwhere    \n MEMO  Like  ?\nORDER BY KEY1;";
const char* const TitleOrderSql =
    "Select * FROM LIST_TOROKU\nwhere    \n TAITORU  Like  ?\nORDER BY TAITORU;";
const char* const OneSql =
    "SELECT\n  KEY1,\n  TAITORU,\n  GAIYOU,\n  TAIOUSAKI,\n  AITESAKI,\n  MEMO,\n  LYEAR,\n  "
    "LMONTH,\n  LDAY,\n  KANRYO\nFROM\n  LIST_TOROKU\nWHERE\n  (KEY1      = ?     )";

// Runs this program again with arguments; returns its output's words (one line of figures).
QStringList child(const QStringList& arguments) {
    const test::Finished run = test::runProgram(QCoreApplication::applicationFilePath(), arguments,
                                                {.channels = QProcess::ForwardedErrorChannel}, -1);
    if (!run.succeeded())
        qFatal("benchmark child %s failed", qPrintable(arguments.join(QLatin1Char(' '))));
    return QString::fromUtf8(run.out).trimmed().split(QLatin1Char(' '));
}

// The workbooks the exports wrote since the last were removed.
QStringList g_writtenWorkbooks;

// The program's windows on one database, as the application creates them.
struct Program {
    std::unique_ptr<data::TDM> dm;
    std::unique_ptr<entry::Ttoroku_kiji> entryForm;
    std::unique_ptr<list::Tkiji_ichiran> window;

    explicit Program(const QString& database) {
        dm = std::make_unique<data::TDM>();
        useDatabase(database);
        entryForm = std::make_unique<entry::Ttoroku_kiji>();
        entryForm->FormCreate();
        window = std::make_unique<list::Tkiji_ichiran>();
        window->FormCreate();
        window->showEntryForm = [] {};
        window->show();
        QCoreApplication::processEvents();
    }
    void useDatabase(const QString& database) const { dm->IBDatabase1->Connection = connectionOf(database); }
    // Each handler, then the event loop's turn that brings the view up to date.
    double open() const {
        return secondsOf([&] {
            window->OpenWithAllArticles();
            QCoreApplication::processEvents();
        });
    }
    // The opening, timed to the first drawing of the grid with rows in it and to its end.
    std::pair<double, double> openToFirstScreen() const {
        struct FirstPaint : QObject {
            const list::TStringGrid* grid = nullptr;
            const QElapsedTimer* clock = nullptr;
            qint64 at = -1;
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Paint && at < 0 && grid->RowCount() > 3)
                    at = clock->nsecsElapsed();
                return false;
            }
        } paint;
        QElapsedTimer clock;
        paint.grid = window->SGrid1;
        paint.clock = &clock;
        window->SGrid1->viewport()->installEventFilter(&paint);
        clock.start();
        window->OpenWithAllArticles();
        QCoreApplication::processEvents();
        const double whole = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        window->SGrid1->viewport()->removeEventFilter(&paint);
        return {static_cast<double>(paint.at < 0 ? clock.nsecsElapsed() : paint.at) / 1e9, whole};
    }
    double display() const {
        window->RadioButton3->setChecked(true);
        window->Edit1->setText(QStringLiteral("キーワード"));
        return secondsOf([&] {
            window->Button1Click();
            QCoreApplication::processEvents();
        });
    }
    // Sorting an unsorted grid: the list is opened first, untimed.
    double sort() const {
        window->OpenWithAllArticles();
        QCoreApplication::processEvents();
        bench::settleHeap();
        return secondsOf([&] {
            window->Button4Click();
            QCoreApplication::processEvents();
        });
    }
    // The whole export, from the press until the workbook is complete (opening it is skipped);
    // the workbook is removed untimed.
    double exportList() const {
        const double s = secondsOf([&] {
            window->Button3Click();
            while (window->exportRunning())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        });
        for (const QString& written : std::exchange(g_writtenWorkbooks, {}))
            QFile::remove(written);
        return s;
    }
};

// libxlsxwriter alone, in constant-memory mode, writing the cells the export writes: the title,
// the headers, each article's texts (already UTF-8) in 8-point type, the columns' widths.
struct RawCells {
    std::vector<uint32_t> rows;
    std::vector<std::array<std::string, list::kExportColumns>> texts;
};

RawCells rawCells(const list::TStringGrid& grid) {
    RawCells cells;
    for (int r = 2; r < grid.RowCount(); ++r) {
        if (grid.Cells(2, r).isEmpty())
            continue;
        cells.rows.push_back(static_cast<uint32_t>(r + 1));
        std::array<std::string, list::kExportColumns> row;
        for (int c = 0; c < list::kExportColumns; ++c)
            row[static_cast<size_t>(c)] = grid.Cells(c + 1, r).toStdString();
        cells.texts.push_back(std::move(row));
    }
    return cells;
}

double writeRaw(const RawCells& cells, const QString& folder) {
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/raw.xlsx"));
    const QByteArray tmp = QFile::encodeName(folder);
    const double s = secondsOf([&] {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char*>(tmp.constData());
        options.use_zip64 = LXW_TRUE;
        lxw_workbook* workbook = workbook_new_opt(path.constData(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
        lxw_format* small = workbook_add_format(workbook);
        format_set_font_size(small, 8);
        worksheet_write_string(sheet, 0, 0, "記事一覧", small);
        for (lxw_col_t c = 0; c < list::kExportColumns; ++c)
            worksheet_write_string(sheet, 1, c + 1, "見出し", small);
        for (size_t i = 0; i < cells.rows.size(); ++i)
            for (lxw_col_t c = 0; c < list::kExportColumns; ++c)
                if (!cells.texts[i][c].empty())
                    worksheet_write_string(sheet, cells.rows[i], c + 1, cells.texts[i][c].c_str(), small);
        for (lxw_col_t c = 0; c < 8; ++c)
            worksheet_set_column(sheet, c, c, 20, small);
        if (workbook_close(workbook) != LXW_NO_ERROR)
            qFatal("raw workbook failed");
    });
    QFile::remove(QString::fromLocal8Bit(path));
    return s;
}

// The highest resident size while f runs, sampled every 2 ms on a thread of its own.
long peakRssDuring(const std::function<void()>& f) {
    std::atomic<bool> done{false};
    std::atomic<long> peak{currentRssKiB()};
    std::thread sampler([&] {
        while (!done.load()) {
            peak.store(std::max(peak.load(), currentRssKiB()));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    f();
    done.store(true);
    sampler.join();
    return std::max(peak.load(), currentRssKiB());
}

// ---------------------------------------------------------------------------------------------
// Children: work that must start in a process of its own

// The first opening in a fresh process, after the engine warm-up that the program starts
// when its menu shows (warm) or without it (cold), then a second opening; prints both.
int childFirst(const QString& path, bool warm) {
    Program program(path);
    if (warm) {
        // The user's reaction to the menu takes far longer than the warm-up; wait for it.
        data::EngineWarmUp warmUp(program.dm->IBDatabase1->Connection);
        warmUp.wait();
    }
    const double first = program.open();
    const double second = program.open();
    std::printf("%.6f %.6f\n", first, second);
    return 0;
}

// Resident memory after the list's opening, above that of the windows before it.
int childMemory(const QString& path) {
    Program program(path);
    const long before = currentRssKiB();
    program.open();
    const long after = currentRssKiB();
    std::printf("%ld %ld\n", before, after);
    return 0;
}

// Presses 登録 until the article is stored; a busy refusal is pressed again. Returns the
// slowest press's seconds.
double pressRegister(entry::Ttoroku_kiji& form, int& busy) {
    double slowest = 0;
    for (int press = 0; press < 50; ++press) {
        slowest = std::max(slowest, secondsOf([&] { platform::runHandler([&] { form.Button3Click(); }); }));
        const QList<platform::MessageBox::Shown> shown = platform::MessageBox::takeShown();
        if (shown.size() == 1 && shown.at(0).text == QStringLiteral("登録しました。"))
            return slowest;
        if (shown.size() == 1 &&
            shown.at(0).text.startsWith(QStringLiteral("他の利用者が同時に記事を登録"))) {
            ++busy;
            continue;
        }
        qFatal("register showed %s", shown.isEmpty() ? "nothing" : qPrintable(shown.at(0).text));
    }
    qFatal("register refused 50 times");
}

// One program of the load run: count new articles through the entry form's 登録, and after
// every second one a replace of its own first article. Prints: registers, seconds, slowest
// register, busy refusals. With a user name, it runs as that server user with the role
// CASEFOLIO_USER (the password in CASEFOLIO_BENCH_PASSWORD), as an office's program does.
int childLoad(const QString& database, int count, const QString& tag, const QString& user) {
    platform::MessageBox::setTestMode(true);
    Program program(database);
    if (!user.isEmpty())
        program.dm->IBDatabase1->Connection = data::ConnectionSettings::onServer(
            database, user, qEnvironmentVariable("CASEFOLIO_BENCH_PASSWORD"), data::kUserRole);
    entry::Ttoroku_kiji& form = *program.entryForm;
    int registers = 0;
    int busy = 0;
    double slowest = 0;
    QString firstKey;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const QString title = QStringLiteral("%1-%2").arg(tag).arg(i);
        form.PrepareNewArticle(QStringLiteral("2026/12/15"));
        test::fillEntryForm(form, test::articleFor(title));
        slowest = std::max(slowest, pressRegister(form, busy));
        ++registers;
        if (i == 0) {
            for (const QString& row : test::storedRows(database))
                if (row.section(QLatin1Char('#'), 1).section(QLatin1Char('|'), 0, 0) == title)
                    firstKey = row.section(QLatin1Char('#'), 0, 0);
            if (firstKey.isEmpty())
                qFatal("article %s not stored", qPrintable(title));
        }
        if (i % 2 == 1) {
            // Opened as the list opens it, the stored article read, and the new texts typed over.
            data::ArticleStore store(program.dm->articles());
            form.ShowArticleForEdit(test::onConnectedStore(
                store, [&](data::ArticleStore& s) { return s.load(firstKey.toInt()); }));
            data::ArticleTexts a;
            a.KEY1 = firstKey;
            a.TAITORU = QStringLiteral("%1-0r%2").arg(tag).arg(i);
            a.LYEAR = QStringLiteral("2026");
            a.LMONTH = QStringLiteral("12");
            a.LDAY = QStringLiteral("15");
            a.KANRYO = QStringLiteral("2");
            test::fillEntryForm(form, a);
            slowest = std::max(slowest, pressRegister(form, busy));
            ++registers;
        }
    }
    std::printf("%d %.6f %.6f %d\n", registers, static_cast<double>(timer.nsecsElapsed()) / 1e9, slowest,
                busy);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The figures

// Hands a database file to the server: a copy in the server's folder, owned by its user.
QString copyToServer(const QString& path, const QString& name) {
    const QString target = test::serverDatabaseFolder() + QLatin1Char('/') + name;
    QFile::remove(target);
    if (!QFile::copy(path, target))
        qFatal("cannot copy the database to %s", qPrintable(target));
    test::runProgram(QStringLiteral("chown"), {QStringLiteral("firebird:firebird"), target});
    return QStringLiteral("127.0.0.1:") + target;
}

// The list's articles on the server, copied there once per run (a million articles are some
// 2 GB); the path is the server's.
QString servedArticlesPath(const QString& path, int n) {
    static QString served;
    if (served.isEmpty())
        served = copyToServer(path, QStringLiteral("bench-%1.fdb").arg(n)).section(QLatin1Char(':'), 1);
    return served;
}

// Named users of the load run on the server, each holding the role; removed again when the
// object goes.
struct BenchUsers {
    BenchUsers(const QString& databaseName, int count) : database(databaseName) {
        for (int i = 0; i < count; ++i) {
            names.append(QStringLiteral("BENCH%1_%2").arg(QCoreApplication::applicationPid()).arg(i));
            data::addOfficeUser(test::connectionTo(database), names.last(), password);
        }
    }
    ~BenchUsers() {
        for (const QString& name : names) {
            try {
                data::removeOfficeUser(test::connectionTo(database), name);
            } catch (const Error& e) {
                std::fprintf(stderr, "could not remove the user %s: %s\n", qPrintable(name), e.what());
            }
        }
    }
    BenchUsers(const BenchUsers&) = delete;
    BenchUsers& operator=(const BenchUsers&) = delete;
    QString database;
    QString password = QStringLiteral("bench-%1").arg(QCoreApplication::applicationPid());
    QStringList names;
};

void loadRun(const QString& database, int count, const char* where, bool namedUsers = false) {
    constexpr int kPrograms = 8;
    std::optional<BenchUsers> users;
    if (namedUsers)
        users.emplace(database, kPrograms);
    std::vector<std::unique_ptr<QProcess>> programs;
    QElapsedTimer wall;
    wall.start();
    for (int p = 0; p < kPrograms; ++p) {
        auto process = std::make_unique<QProcess>();
        QStringList arguments{QStringLiteral("--child-load"), database, QString::number(count),
                              QStringLiteral("P%1").arg(p)};
        QStringList environment;
        if (users) {
            arguments.append(users->names.at(p));
            environment.append(QStringLiteral("CASEFOLIO_BENCH_PASSWORD=") + users->password);
        }
        if (!test::startProgram(*process, QCoreApplication::applicationFilePath(), arguments,
                                {.environment = environment, .channels = QProcess::ForwardedErrorChannel}))
            qFatal("a program of the load run did not start");
        programs.push_back(std::move(process));
    }
    int registers = 0;
    int busy = 0;
    double slowest = 0;
    for (auto& process : programs) {
        if (!process->waitForFinished(-1) || process->exitCode() != 0)
            qFatal("a program of the load run failed");
        const QStringList words =
            QString::fromUtf8(process->readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
        registers += words.value(0).toInt();
        slowest = std::max(slowest, words.value(2).toDouble());
        busy += words.value(3).toInt();
    }
    const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;

    // Afterwards: every article there once, under a key of its own, none under key 0.
    const QStringList stored = test::storedRows(database);
    const auto rows = static_cast<size_t>(stored.size());
    QSet<QString> keys;
    QSet<QString> titles;
    int zeroKeys = 0;
    for (const QString& row : stored) {
        const QString key = row.section(QLatin1Char('#'), 0, 0);
        zeroKeys += key.toInt() == 0 ? 1 : 0;
        keys.insert(key);
        titles.insert(row.section(QLatin1Char('#'), 1).section(QLatin1Char('|'), 0, 0));
    }
    QSet<QString> expected;
    for (int p = 0; p < kPrograms; ++p) {
        for (int i = 1; i < count; ++i)
            expected.insert(QStringLiteral("P%1-%2").arg(p).arg(i));
        const int lastReplace = count - 1 - (count % 2 == 0 ? 0 : 1);
        expected.insert(lastReplace >= 1 ? QStringLiteral("P%1-0r%2").arg(p).arg(lastReplace)
                                         : QStringLiteral("P%1-0").arg(p));
    }
    // Every replace's previous version in the history exactly once, under its article's key:
    // program p's first article held P-0, then P-0r1, P-0r3, ... before its last replace.
    QStringList expectedHistory;
    for (int p = 0; p < kPrograms; ++p) {
        const int lastReplace = count - 1 - (count % 2 == 0 ? 0 : 1);
        QString key;
        for (const QString& row : stored)
            if (row.section(QLatin1Char('#'), 1).section(QLatin1Char('|'), 0, 0) ==
                QStringLiteral("P%1-0r%2").arg(p).arg(lastReplace))
                key = row.section(QLatin1Char('#'), 0, 0);
        for (int i = 1; i <= lastReplace; i += 2)
            expectedHistory.append(
                QStringLiteral("REPLACE %1 P%2-%3")
                    .arg(key)
                    .arg(p)
                    .arg(i == 1 ? QStringLiteral("0") : QStringLiteral("0r%1").arg(i - 2)));
    }
    QStringList history = test::historyRows(database);
    history.sort();
    expectedHistory.sort();
    const bool historyWhole = history == expectedHistory;

    const bool whole = static_cast<int>(rows) == kPrograms * count &&
                       keys.size() == static_cast<qsizetype>(rows) && titles == expected && zeroKeys == 0;
    std::printf("  load run (%s): %d programs x %d articles, %d registers in %.2f s = %.1f registers/s\n",
                where, kPrograms, count, registers, seconds, registers / seconds);
    std::printf("  %-34s %9.3f s   (busy refusals pressed again: %d)\n", "slowest register, lock wait incl.",
                slowest, busy);
    std::printf("  afterwards: %zu articles, %lld keys, key 0: %d -> %s\n", rows,
                static_cast<long long>(keys.size()), zeroKeys,
                whole ? "none lost, none duplicated" : "WRONG");
    std::printf("  history: %lld rows for %lld replaces -> %s\n", static_cast<long long>(history.size()),
                static_cast<long long>(expectedHistory.size()),
                historyWhole ? "every previous version kept once" : "WRONG");
    if (!whole)
        qFatal("the load run lost or duplicated articles");
    if (!historyWhole)
        qFatal("the load run's history is not one row per replace");
}

// The articles of a database filled earlier: their number and their text size as fill counts it.
std::pair<int, qint64> filledArticles(const QString& path) {
    std::vector<QString> values;
    const QByteArray all("%%");
    fetchPlain(
        path,
        "SELECT CAST(COUNT(*) AS VARCHAR(20)), CAST(SUM(OCTET_LENGTH(TAITORU) + OCTET_LENGTH(GAIYOU) + "
        "OCTET_LENGTH(TAIOUSAKI) + OCTET_LENGTH(AITESAKI) + OCTET_LENGTH(MEMO) + OCTET_LENGTH(LYEAR) + "
        "OCTET_LENGTH(LMONTH) + OCTET_LENGTH(LDAY) + OCTET_LENGTH(KANRYO) + "
        "CHAR_LENGTH(CAST(KEY1 AS VARCHAR(12)))) AS VARCHAR(20)) FROM LIST_TOROKU "
        "WHERE TAITORU LIKE ?",
        &all, nullptr, values);
    return {values.at(0).toInt(), values.at(1).toLongLong()};
}

// The database every figure measures on: its path, how many articles it holds and their text
// size.
struct Articles {
    QString path;
    int n = 0;
    qint64 textBytes = 0;
};

const QByteArray kAll("%%");
const QByteArray kKeyword("%キーワード%");

// The opening's baseline: the list's SELECT into plain QStrings.
double listBaseline(const QString& path) {
    return secondsOf([&] { fetchList(path, ListSql, kAll); });
}

// The articles of `kept` when it exists, else n new ones (in `kept`, or in `folder`).
Articles prepareArticles(int n, int pairs, const QString& kept, const QTemporaryDir& folder) {
    Articles articles{kept.isEmpty() ? folder.filePath(QStringLiteral("DATA.FDB")) : kept, n, 0};
    const QString& path = articles.path;
    if (QFileInfo::exists(path)) {
        std::tie(articles.n, articles.textBytes) = filledArticles(path);
        std::printf("N = %d articles in %s (text %.1f MiB), %d pairs per figure\n", articles.n,
                    qPrintable(path), static_cast<double>(articles.textBytes) / 1048576.0, pairs);
    } else {
        data::createDatabase(path, QStringLiteral("SYSDBA"), QString(), data::schemaScript());
        const QStringList filled = child({QStringLiteral("--child-fill"), path, QString::number(n)});
        articles.textBytes = filled.at(0).toLongLong();
        std::printf("N = %d articles (text %.1f MiB, inserted in %.2f s), %d pairs per figure\n", n,
                    static_cast<double>(articles.textBytes) / 1048576.0, filled.at(1).toDouble(), pairs);
    }
    return articles;
}

// Headline: the first opening in a process against the second, with and without the warm-up.
void firstOpeningFigures(const Articles& articles, int pairs) {
    const QString& path = articles.path;
    std::vector<double> first, warm, coldFirst, coldWarm;
    for (int i = 0; i < pairs; ++i) {
        QStringList r = child({QStringLiteral("--child-first"), path, QStringLiteral("warm")});
        first.push_back(r.at(0).toDouble());
        warm.push_back(r.at(1).toDouble());
        r = child({QStringLiteral("--child-first"), path, QStringLiteral("cold")});
        coldFirst.push_back(r.at(0).toDouble());
        coldWarm.push_back(r.at(1).toDouble());
    }
    bench::printRatio("FIRST OPENING (engine warmed up)", first, "the second opening", warm,
                      "target <= 1.15x");
    bench::printRatio("  without the warm-up", coldFirst, "the second opening", coldWarm);
}

// The opening of the list, and the article store's share of it.
void openFigures(const Articles& articles, int pairs, const Program& program) {
    const QString& path = articles.path;
    const auto baseline = [&] { return listBaseline(path); };
    const bench::Interleaved open = bench::interleave(
        pairs, [&] { return program.open(); }, baseline);
    bench::printRatio("open the list (warm)", open.a, "list SELECT into QString", open.b, "target <= 1.05x");
    // The article store alone, its rows dropped: the data layer's share of the opening.
    const bench::Interleaved store = bench::interleave(
        pairs,
        [&] {
            return secondsOf([&] {
                data::ArticleStore reading(program.dm->articles());
                reading.connect();
                reading.listAll([](data::ArticleTexts&) {});
                reading.disconnect();
            });
        },
        baseline);
    bench::printRatio("  the article store alone", store.a, "list SELECT into QString", store.b);
    // The rows are read on the data module's worker and drawn as they come: the first screen
    // shows long before the whole list is in.
    std::vector<double> firstScreen, whole;
    for (int i = 0; i < pairs; ++i) {
        bench::settleHeap();
        const auto [first, wholeOpening] = program.openToFirstScreen();
        firstScreen.push_back(first);
        whole.push_back(wholeOpening);
    }
    bench::printSeconds("first screen drawn after 一覧", firstScreen, "target <= 0.300 s");
    bench::printRatio("  first screen drawn", firstScreen, "the whole opening", whole);
}

// The display with a memo search, against the statement it runs and against LIKE.
void displayFigures(const Articles& articles, int pairs, const Program& program) {
    const QString& path = articles.path;
    const QByteArray& keyword = kKeyword;
    const list::Tkiji_ichiran& window = *program.window;
    // The statement the display really runs for its search, and the LIKE statement of the
    // same text, each run the plain way.
    const data::ArticleStore::Statement statement = data::ArticleStore::searchStatement(
        {data::SearchField::Memo, QString::fromUtf8(keyword.mid(1, keyword.size() - 2)), false, false}, true);
    const data::ScannedStatement scanned = data::scanNamedParameters(statement.lines.join(QLatin1Char('\n')));
    const QByteArray ownSql = scanned.sql.toUtf8();
    const QByteArray ownPattern = statement.texts.at(0).second.toUtf8();
    std::vector<double> display, own, like;
    for (int i = 0; i < pairs; ++i) {
        bench::settleHeap();
        display.push_back(program.display());
        bench::settleHeap();
        own.push_back(secondsOf([&] { fetchList(path, ownSql.constData(), ownPattern); }));
        bench::settleHeap();
        like.push_back(secondsOf([&] { fetchList(path, MemoSql, keyword); }));
    }
    int found = 0;
    while (!window.SGrid1->Cells(0, found + 2).isEmpty())
        ++found;
    bench::printRatio("display, memo search", display, "its own statement into QString", own,
                      "target <= 1.10x");
    bench::printRatio("", display, "the LIKE statement into QString", like);
    std::printf("  %-34s (%d articles found; its own statement: %s)\n", "", found,
                statement.lines.at(1).trimmed().toUtf8().constData());
}

// The sort by title, against the opening's baseline and the engine's own ORDER BY.
void sortFigures(const Articles& articles, int pairs, const Program& program) {
    const QString& path = articles.path;
    const int n = articles.n;
    const QByteArray& all = kAll;
    const auto baseline = [&] { return listBaseline(path); };
    std::vector<double> sort, base, own;
    for (int i = 0; i < pairs; ++i) {
        sort.push_back(program.sort());
        bench::settleHeap();
        base.push_back(baseline());
        bench::settleHeap();
        own.push_back(secondsOf([&] { fetchList(path, TitleOrderSql, all); }));
    }
    bench::printRatio("sort by title", sort, "list SELECT into QString", base,
                      n >= 1000000 ? "target <= 0.25x" : "(target at 1,000,000: <= 0.25x)");
    bench::printRatio("", sort, "SELECT ... ORDER BY TAITORU", own);
}

// The export against libxlsxwriter itself, the writer alone, and the export's peak memory.
void exportFigures(const Articles& articles, int pairs, const Program& program) {
    const qint64 textBytes = articles.textBytes;
    list::Tkiji_ichiran& window = *program.window;
    program.open();
    QTemporaryDir exportHome;
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(exportHome.path()));
    const RawCells cells = rawCells(*window.SGrid1);
    QTemporaryDir rawFolder;
    // Timed without the memory sampler below: its thread would compete with the writing
    // thread, and the raw writer has none.
    const bench::Interleaved exported = bench::interleave(
        pairs, [&] { return program.exportList(); }, [&] { return writeRaw(cells, rawFolder.path()); });
    bench::printRatio("export to a workbook", exported.a, "raw libxlsxwriter, same cells", exported.b,
                      "target <= 1.10x");
    // The writer alone, on this thread, from the same snapshot the button takes: what the
    // export costs beyond libxlsxwriter itself (the texts' UTF-8 and widths), without the
    // window's thread, progress dialog and file handling.
    QTemporaryDir writerFolder;
    const list::SheetSnapshot snapshot =
        list::SheetSnapshot::fromGridRows(window.SGrid1->RowCount(), window.SGrid1->ColCount(),
                                          [&](int row) { return window.SGrid1->sharedRow(row); });
    const bench::Interleaved writer = bench::interleave(
        pairs,
        [&] {
            const QString written = writerFolder.filePath(QStringLiteral("writer.xlsx"));
            const double s =
                secondsOf([&] { list::writeSheetWorkbook(written, snapshot, writerFolder.path()); });
            QFile::remove(written);
            return s;
        },
        [&] { return writeRaw(cells, rawFolder.path()); });
    bench::printRatio("  the writer alone", writer.a, "raw libxlsxwriter, same cells", writer.b);
    // The highest resident size during an export above the size just before its press.
    const long before = currentRssKiB();
    const long above = peakRssDuring([&] { program.exportList(); }) - before;
    const double memory = static_cast<double>(above) * 1024.0 / static_cast<double>(textBytes);
    std::printf("  %-34s %9.1f MiB = %.3fx text   target <= 0.10x\n", "export's peak memory above the list",
                static_cast<double>(above) / 1024.0, memory);
    bench::noteFigure(QStringLiteral("export's peak memory / text"), memory, QStringLiteral("<= 0.10x"));
    if (savedDataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedDataHome);
}

// Opening one article by a double-click, against a one-row SELECT.
void doubleClickFigure(const Articles& articles, int pairs, const Program& program) {
    const QString& path = articles.path;
    const int n = articles.n;
    list::Tkiji_ichiran& window = *program.window;
    program.open();
    const int middleKey = n / 2;
    window.SGrid1->setRow(middleKey + 1); // key k stands in row k + 1
    const QPoint onCell(window.SGrid1->viewport()->x() + 300, window.SGrid1->viewport()->y() + 40);
    const bench::Interleaved one = bench::interleave(
        pairs * 3, [&] { return secondsOf([&] { window.SGrid1DblClickAt(onCell); }); },
        [&] {
            std::vector<QString> values;
            return secondsOf([&] { fetchPlain(path, OneSql, nullptr, &middleKey, values); });
        });
    bench::printRatio("double-click open", one.a, "one-row SELECT into QString", one.b);
    if (program.entryForm->Label7->text() != QString::number(middleKey))
        qFatal("the double-click opened the wrong article");
}

// 登録 of a changed article (a replace) with the engine keeping the previous version in the
// history, against the same replaces with the history's trigger switched off (switched untimed
// between the runs, and on again at the end). Each run replaces the same articles spread over
// the list, each opened as the list opens it, storing its own texts again: the articles stay as
// they were (a kept file too); only the history grows.
void replaceFigure(const Articles& articles, int pairs, const Program& program) {
    constexpr int kReplacesPerRun = 20;
    const QString& path = articles.path;
    entry::Ttoroku_kiji& form = *program.entryForm;
    std::vector<data::ArticleTexts> opened;
    data::ArticleStore store(program.dm->articles());
    for (int i = 0; i < kReplacesPerRun; ++i) {
        const int key = 1 + static_cast<int>(static_cast<qint64>(articles.n - 1) * i / kReplacesPerRun);
        opened.push_back(test::onConnectedStore(store, [&](data::ArticleStore& s) { return s.load(key); }));
    }
    const auto historyCount = [&] {
        return test::queryColumn(path, QStringLiteral("SELECT COUNT(*) FROM LIST_TOROKU_HISTORY"))
            .value(0)
            .toInt();
    };
    const auto switchHistory = [&](bool on) {
        test::execute(path, QStringLiteral("ALTER TRIGGER CASEFOLIO_HISTORY_KEEP ") +
                                (on ? QStringLiteral("ACTIVE") : QStringLiteral("INACTIVE")));
    };
    const auto replaces = [&](bool history) {
        switchHistory(history);
        const int before = historyCount();
        int busy = 0;
        double seconds = 0;
        for (const data::ArticleTexts& article : opened) {
            form.ShowArticleForEdit(article);
            seconds += secondsOf([&] { pressRegister(form, busy); });
        }
        if (historyCount() - before != (history ? kReplacesPerRun : 0))
            qFatal("the history did not keep one version per replace");
        return seconds;
    };
    const bench::Interleaved run = bench::interleave(
        pairs, [&] { return replaces(true); }, [&] { return replaces(false); });
    switchHistory(true);
    bench::printRatio("replace, history kept", run.a, "replace, history trigger off", run.b,
                      "target <= 1.10x");
}

// The memory the opened list holds, against the articles' text.
void memoryFigure(const Articles& articles) {
    const QString& path = articles.path;
    const int n = articles.n;
    const qint64 textBytes = articles.textBytes;
    const QStringList m = child({QStringLiteral("--child-memory"), path});
    const double after = static_cast<double>(m.at(1).toLong() - m.at(0).toLong()) * 1024.0;
    const double ratio = after / static_cast<double>(textBytes);
    const char* target = n >= 1000000 ? "target <= 1.5x" : "(target at 1,000,000: <= 1.5x)";
    std::printf("  %-34s %9.1f MiB = %.2fx text   %s\n", "memory after opening, above windows",
                after / 1048576.0, ratio, target);
    bench::noteFigure(QStringLiteral("memory after opening / text"), ratio, QString::fromUtf8(target));
}

// キャンセル while the list is read: one 一覧 whose reading the progress dialog's キャンセル stops,
// pressed as a person would once the dialog shows and rows stream in, pressAfterMs after 一覧.
// silence(), when given, runs silenceBeforeMs before the press (the network goes quiet mid-fetch
// and the person notices the count standing still). Timed from the press until the list's
// handler has ended and the event loop's next turn has brought the view up to date: the window
// is usable again.
struct CancelledOpening {
    bool pressed = false; // false: the reading ended before the press
    double seconds = 0;
    int rowsAtPress = 0;
    int rowsKept = 0;
    QList<platform::MessageBox::Shown> shown;
};

CancelledOpening cancelOpening(const Program& program, qint64 pressAfterMs,
                               const std::function<void()>& silence = {}, qint64 silenceBeforeMs = 0) {
    list::Tkiji_ichiran& window = *program.window;
    // The grid holds a header, the spacer row and the empty row the next article goes into.
    const auto rowsDrawn = [&window] { return std::max(0, window.SGrid1->RowCount() - 3); };
    constexpr int kStreaming = 64;
    CancelledOpening outcome;
    QElapsedTimer clock;
    qint64 silentAt = -1;
    qint64 pressedAt = -1;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (silence && silentAt < 0) {
            if (now >= pressAfterMs - silenceBeforeMs && rowsDrawn() >= kStreaming) {
                silence();
                silentAt = now;
            }
            return;
        }
        if (pressedAt >= 0 ||
            (silence ? now - silentAt < silenceBeforeMs : now < pressAfterMs || rowsDrawn() < kStreaming))
            return;
        auto* dialog = window.findChild<QProgressDialog*>(QStringLiteral("LongOperationProgress"));
        auto* cancel = dialog && dialog->isVisible() ? dialog->findChild<QPushButton*>() : nullptr;
        if (!cancel)
            return;
        outcome.rowsAtPress = rowsDrawn();
        pressedAt = clock.nsecsElapsed();
        cancel->click();
    });
    clock.start();
    ticker.start();
    platform::runHandler([&] { window.OpenWithAllArticles(); });
    QCoreApplication::processEvents();
    const qint64 ended = clock.nsecsElapsed();
    ticker.stop();
    outcome.pressed = pressedAt >= 0;
    outcome.seconds = static_cast<double>(ended - pressedAt) / 1e9;
    outcome.rowsKept = rowsDrawn();
    outcome.shown = platform::MessageBox::takeShown();
    return outcome;
}

// キャンセル during the list's reading: on the local file, on the loopback server, and on the
// server through a relay frozen mid-fetch (a server that no longer answers: the connection is
// given up after the cancel's grace of 1.5 s). Each run starts from the grid a cancelled
// opening left, so that none pays for letting a whole list go.
void cancelFigures(const Articles& articles, int pairs, const Program& program) {
    const QString& path = articles.path;
    constexpr qint64 kPressAfterMs = 1000;
    constexpr qint64 kSilentBeforePressMs = 300;
    const bool server = !g_serverPassword.isEmpty();
    const QString servedPath = server ? servedArticlesPath(path, articles.n) : QString();
    // The runs of one case, and how many ended with the connection given up (the error box
    // after the cancel's grace) rather than with the engine stopping the reading.
    struct Series {
        const char* what;
        const char* target;
        std::vector<double> seconds;
        int givenUp = 0;
        QString message;
    };
    Series local{"キャンセル while read, local file", "target <= 0.500 s", {}, 0, {}};
    Series answering{"キャンセル while read, server", "target <= 0.500 s", {}, 0, {}};
    Series silent{"キャンセル, server silent mid-fetch", "target <= 2.500 s", {}, 0, {}};
    std::vector<double> rowsAtPress;
    int late = 0;
    const auto note = [&](const CancelledOpening& run, Series& series) {
        if (!run.pressed || run.rowsKept >= articles.n) {
            ++late;
            return;
        }
        series.seconds.push_back(run.seconds);
        rowsAtPress.push_back(run.rowsAtPress);
        for (const platform::MessageBox::Shown& shown : run.shown) {
            if (shown.kind == platform::MessageBox::Shown::Kind::Error) {
                ++series.givenUp;
                series.message = shown.text.section(QLatin1Char('\n'), 0, 0);
            }
        }
    };
    program.useDatabase(path);
    cancelOpening(program, kPressAfterMs); // untimed: the grid then holds a part of the list
    platform::MessageBox::takeShown();
    for (int i = 0; i < pairs; ++i) {
        program.useDatabase(path);
        bench::settleHeap();
        note(cancelOpening(program, kPressAfterMs), local);
        if (!server)
            continue;
        program.useDatabase(QStringLiteral("127.0.0.1:") + servedPath);
        bench::settleHeap();
        note(cancelOpening(program, kPressAfterMs), answering);
        // A relay of its own for each run: it closes its connections when it goes, and the
        // server then ends the session the program gave up.
        test::FreezableRelay relay;
        if (!relay.isListening())
            qFatal("the relay in front of the server could not listen on 127.0.0.1");
        program.useDatabase(relay.databaseName(servedPath));
        bench::settleHeap();
        note(cancelOpening(
                 program, kPressAfterMs, [&relay] { relay.freeze(); }, kSilentBeforePressMs),
             silent);
    }
    program.useDatabase(path);
    if (rowsAtPress.empty()) {
        std::printf("  (キャンセル figures skipped: the whole list was read within %lld ms)\n",
                    static_cast<long long>(kPressAfterMs));
        return;
    }
    for (const Series* series : {&local, &answering, &silent}) {
        if (series->seconds.empty())
            continue;
        bench::printSeconds(series->what, series->seconds, series->target);
        if (series->givenUp > 0)
            std::printf("  %-34s given up after the grace in %d of %zu runs: %s\n", "", series->givenUp,
                        series->seconds.size(), qPrintable(series->message));
    }
    if (!server)
        std::printf("  (キャンセル on the server skipped: no test server; run under scripts/test.sh)\n");
    std::printf("  %-34s pressed %lld ms after 一覧, %.0f rows drawn then (median); silent %lld ms before\n",
                "", static_cast<long long>(kPressAfterMs), bench::median(rowsAtPress),
                static_cast<long long>(kSilentBeforePressMs));
    if (late > 0)
        std::printf("  %-34s (%d runs left out: the whole list was in before the press)\n", "", late);
}

// The server on loopback: the same articles there.
void serverFigures(const Articles& articles, int pairs, const Program& program) {
    const QString& path = articles.path;
    const int n = articles.n;
    const QByteArray& all = kAll;
    if (!g_serverPassword.isEmpty()) {
        const QString served = QStringLiteral("127.0.0.1:") + servedArticlesPath(path, n);
        std::vector<double> overServer, embedded, plain;
        for (int i = 0; i < pairs; ++i) {
            program.useDatabase(served);
            bench::settleHeap();
            overServer.push_back(program.open());
            program.useDatabase(path);
            bench::settleHeap();
            embedded.push_back(program.open());
            bench::settleHeap();
            plain.push_back(secondsOf([&] { fetchList(served, ListSql, all); }));
        }
        bench::printRatio("open the list over the server", overServer, "embedded opening", embedded);
        bench::printRatio("", overServer, "plain fetch over the server", plain);
    } else {
        std::printf("  (server figures skipped: no test server; run under scripts/test.sh)\n");
    }
    program.useDatabase(path);
}

// The load run: a fresh database, on the server when there is one.
void loadFigures(int n, int loadCount) {
    QTemporaryDir loadDir;
    const QString loadPath = loadDir.filePath(QStringLiteral("LOAD.FDB"));
    data::createDatabase(loadPath, QStringLiteral("SYSDBA"), QString(), data::schemaScript());
    if (!g_serverPassword.isEmpty()) {
        loadRun(copyToServer(loadPath, QStringLiteral("bench-load-%1.fdb").arg(n)), loadCount,
                "Firebird server on 127.0.0.1");
        // The same with 8 named users who hold the role CASEFOLIO_USER instead of SYSDBA.
        loadRun(copyToServer(loadPath, QStringLiteral("bench-load-users-%1.fdb").arg(n)), loadCount,
                "Firebird server, 8 named users with the role", true);
    } else
        loadRun(loadPath, loadCount, "local file, no server");
}

// n: the articles to fill, or those found in a kept file.
void run(int& n, int pairs, int loadCount, const QString& kept) {
    QTemporaryDir dir;
    const Articles articles = prepareArticles(n, pairs, kept, dir);
    n = articles.n;
    if (wanted("first"))
        firstOpeningFigures(articles, pairs);

    const Program program(articles.path);
    // Each workbook is noted instead of being opened, and removed after its export's time is
    // taken (the program leaves it for the user, as the raw writer's time leaves its file).
    list::setWorkbookOpenerForTests([](const QString& written) {
        g_writtenWorkbooks.append(written);
        return true;
    });
    if (wanted("open"))
        openFigures(articles, pairs, program);
    if (wanted("display"))
        displayFigures(articles, pairs, program);
    if (wanted("sort"))
        sortFigures(articles, pairs, program);
    if (wanted("export"))
        exportFigures(articles, pairs, program);
    if (wanted("double-click"))
        doubleClickFigure(articles, pairs, program);
    if (wanted("replace"))
        replaceFigure(articles, pairs, program);
    if (wanted("memory"))
        memoryFigure(articles);
    list::setWorkbookOpenerForTests({});
    if (wanted("cancel"))
        cancelFigures(articles, pairs, program);
    if (wanted("server"))
        serverFigures(articles, pairs, program);
    if (wanted("load"))
        loadFigures(n, loadCount);
}

} // namespace

int main(int argc, char** argv) {
    data::useProgramConnections();
    g_serverPassword = test::serverPassword();
    if (argc >= 3 && QByteArray(argv[1]).startsWith("--child-")) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        const QStringList args = QCoreApplication::arguments();
        const QString what = args.at(1);
        if (what == QLatin1String("--child-fill")) {
            qint64 textBytes = 0;
            const double s = secondsOf([&] { textBytes = fill(args.at(2), args.at(3).toInt()); });
            std::printf("%lld %.6f\n", static_cast<long long>(textBytes), s);
            return 0;
        }
        if (what == QLatin1String("--child-first"))
            return childFirst(args.at(2), args.at(3) == QLatin1String("warm"));
        if (what == QLatin1String("--child-memory"))
            return childMemory(args.at(2));
        if (what == QLatin1String("--child-load"))
            return childLoad(args.at(2), args.at(3).toInt(), args.at(4), args.value(5));
        if (what == QLatin1String("--child-import-memory"))
            return childImportMemory(args.at(2), args.at(3));
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::MessageBox::setTestMode(true);
    int n = 100000;
    int pairs = 9;
    // An import of 100,000 articles takes a while: fewer pairs unless --pairs says otherwise.
    int importPairs = 3;
    int loadCount = 40;
    QString kept;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--help") || args.at(i) == QLatin1String("-h")) {
            std::printf(
                "casefolio-bench: the article list's speed and memory against plain baselines\n"
                "  (no option)  100,000 generated articles\n"
                "  --million    1,000,000 articles\n"
                "  --n N        N articles\n"
                "  --pairs K    K interleaved pairs of each figure and its baseline (default 9)\n"
                "  --load K     articles each program registers in the load run (default 40)\n"
                "  --only A,B   only these figures: first, open, display, sort, export,\n"
                "               double-click, replace, memory, cancel, server, load, search (backup and\n"
                "               search), import (a CSV and a workbook stored; 3 pairs by default)\n"
                "  --keep FILE  the articles in FILE: filled and kept if it does not exist,\n"
                "               used as they are (any N) if it does\n"
                "  --quick      1,000 articles, one pair, a short load run\n"
                "  --help       this text\n"
                "Ratios are printed as min / median / max of the pairs, beside their targets.\n"
                "The server figures need the test server (scripts/test-server.sh).\n");
            return 0;
        }
        if (args.at(i) == QLatin1String("--quick")) {
            n = 1000;
            pairs = 1;
            importPairs = 1;
            loadCount = 4;
        } else if (args.at(i) == QLatin1String("--million")) {
            n = 1000000;
        } else if (args.at(i) == QLatin1String("--n") && i + 1 < args.size()) {
            n = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--pairs") && i + 1 < args.size()) {
            pairs = std::max(1, args.at(++i).toInt());
            importPairs = pairs;
        } else if (args.at(i) == QLatin1String("--only") && i + 1 < args.size()) {
            g_only = args.at(++i).split(QLatin1Char(','));
        } else if (args.at(i) == QLatin1String("--keep") && i + 1 < args.size()) {
            kept = QFileInfo(args.at(++i)).absoluteFilePath();
        } else if (args.at(i) == QLatin1String("--load") && i + 1 < args.size()) {
            loadCount = std::max(2, args.at(++i).toInt());
        }
    }
    // The list's figures share a database of n articles, filled first.
    const bool listFigures = std::any_of(std::begin(kListFigures), std::end(kListFigures),
                                         [](const char* f) { return wanted(f); });
    if (listFigures)
        run(n, pairs, loadCount, kept);
    bool ok = !wanted("search") || benchBackupAndSearch(n, pairs);
    ok = (!wanted("import") || benchImportStore(n, importPairs)) && ok;

    bench::printSummary(n, pairs);
    return ok ? 0 : 1;
}
