// casefolio-bench: times the article list's handlers on a fresh database of N generated
// articles against a baseline measured in the same run, and reports peak memory.
//
//   casefolio-bench            N = 10,000 and 100,000
//   casefolio-bench --quick    N = 1,000 (smoke test)
//
// Baselines: the list's SELECT run through the client library, each value read into a plain
// QString and nothing else (for opening, display and sort); the single-row SELECT the same way
// (for the double-click).

#include "bench_backup_search.h"
#include "data/DM1.h"
#include "data/FbHandles.h"
#include "data/Schema.h"
#include "entry/toroku_kiji1.h"
#include "list/SheetExport.h"
#include "list/kiji_ichiran1.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace casefolio;
using namespace Firebird;

namespace {

long peakRssKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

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

IAttachment* attach(ThrowStatusWrapper* status, const QString& path) {
    IXpbBuilder* dpb = data::fb::util()->getXpbBuilder(status, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(status, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(status, isc_dpb_password, "");
    dpb->insertString(status, isc_dpb_lc_ctype, "UTF8");
    dpb->insertString(status, isc_dpb_config, "Providers=Engine12");
    IProvider* provider = data::fb::master()->getDispatcher();
    const QByteArray name = path.toUtf8();
    IAttachment* attachment = provider->attachDatabase(status, name.constData(), dpb->getBufferLength(status),
                                                       dpb->getBuffer(status));
    provider->release();
    dpb->dispose();
    return attachment;
}

// Inserts n articles in one transaction with one prepared statement; returns the articles'
// text size (every value as UTF-8 text, the key in decimal).
qint64 fill(const QString& path, int n) {
    data::fb::Status st;
    ThrowStatusWrapper* status = st.wrapper();
    IAttachment* attachment = attach(status, path);
    ITransaction* transaction = attachment->startTransaction(status, 0, nullptr);

    const char* sql =
        "INSERT INTO LIST_TOROKU (KEY1, TAITORU, GAIYOU, TAIOUSAKI, AITESAKI, MEMO, LYEAR, LMONTH, "
        "LDAY, KANRYO) VALUES (0, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    IStatement* statement = attachment->prepare(status, transaction, 0, sql, 3, 0);
    // The parameters as described: UTF-8 VARCHARs of the columns' sizes.
    IMessageMetadata* meta = statement->getInputMetadata(status);
    const unsigned count = meta->getCount(status);
    std::vector<unsigned> offsets(count), nullOffsets(count);
    for (unsigned i = 0; i < count; ++i) {
        offsets[i] = meta->getOffset(status, i);
        nullOffsets[i] = meta->getNullOffset(status, i);
    }
    std::vector<unsigned char> buffer(meta->getMessageLength(status));
    auto set = [&](unsigned i, const std::string& text) {
        const auto length = static_cast<ISC_USHORT>(text.size());
        std::memcpy(buffer.data() + offsets[i], &length, 2);
        std::memcpy(buffer.data() + offsets[i] + 2, text.data(), text.size());
        const short notNull = 0;
        std::memcpy(buffer.data() + nullOffsets[i], &notNull, 2);
    };
    std::mt19937 rng(20150307);
    qint64 textBytes = 0;
    for (int i = 0; i < n; ++i) {
        const Generated g = generate(rng, i);
        set(0, g.title);
        set(1, g.summary);
        set(2, g.url);
        set(3, g.party);
        set(4, g.memo);
        set(5, g.year);
        set(6, g.month);
        set(7, g.day);
        set(8, g.kanryo);
        statement->execute(status, transaction, meta, buffer.data(), nullptr, nullptr);
        textBytes += static_cast<qint64>(g.title.size() + g.summary.size() + g.url.size() + g.party.size() +
                                         g.memo.size() + g.year.size() + g.month.size() + g.day.size() +
                                         g.kanryo.size() + std::to_string(i + 1).size());
    }
    meta->release();
    statement->free(status);
    transaction->commit(status);
    attachment->detach(status);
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

QString schemaText() {
    QFile file(data::schemaFilePath());
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read the schema file");
    return QString::fromUtf8(file.readAll());
}

template <typename F> double seconds(F&& f) {
    QElapsedTimer timer;
    timer.start();
    f();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// The best of a few runs, for the short operations.
template <typename F> double bestOf(int runs, F&& f) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, seconds(f));
    return best;
}

void line(const char* what, double s, double baseline, const char* target = "") {
    std::printf("  %-34s %9.3f s   %6.2fx baseline %s\n", what, s, s / baseline, target);
}

const char* const ListSql = "Select * FROM LIST_TOROKU\nwhere    \n TAITORU  Like  ?\nORDER BY KEY1;";
const char* const OneSql =
    "SELECT\n  KEY1,\n  TAITORU,\n  GAIYOU,\n  TAIOUSAKI,\n  AITESAKI,\n  MEMO,\n  LYEAR,\n  "
    "LMONTH,\n  LDAY,\n  KANRYO\nFROM\n  LIST_TOROKU\nWHERE\n  (KEY1      = ?     )";

// The filling and the baselines run in a child process of their own, so that their memory
// does not count in this process's peak. The child prints its figures on one line.
QStringList child(const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("benchmark child %s failed", qPrintable(arguments.join(QLatin1Char(' '))));
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
}

int childMain(const QStringList& args) {
    const QString what = args.at(1);
    const QString path = args.at(2);
    const int n = args.at(3).toInt();
    if (what == QLatin1String("--child-fill")) {
        qint64 textBytes = 0;
        const double s = seconds([&] { textBytes = fill(path, n); });
        std::printf("%lld %.6f\n", static_cast<long long>(textBytes), s);
        return 0;
    }
    // Baselines: the best of three runs.
    double best = 1e30;
    size_t rows = 0;
    const QByteArray all("%%");
    const int key = n / 2;
    for (int i = 0; i < 3; ++i) {
        std::vector<QString> values;
        if (what == QLatin1String("--child-list")) {
            values.reserve(static_cast<size_t>(n) * 10);
            best = std::min(best, seconds([&] { rows = fetchPlain(path, ListSql, &all, nullptr, values); }));
        } else {
            best = std::min(best, seconds([&] { rows = fetchPlain(path, OneSql, nullptr, &key, values); }));
        }
    }
    std::printf("%.6f %zu\n", best, rows);
    return 0;
}

bool run(int n, long startupKiB, const QString& screenshot) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DATA.FDB"));
    data::createDatabase(path, QStringLiteral("SYSDBA"), QString(), schemaText());
    const QStringList filled = child({QStringLiteral("--child-fill"), path, QString::number(n)});
    const qint64 textBytes = filled.at(0).toLongLong();
    std::printf("N = %d articles (text %.1f MiB, inserted in %.2f s)\n", n,
                static_cast<double>(textBytes) / 1048576.0, filled.at(1).toDouble());
    const QStringList listBase = child({QStringLiteral("--child-list"), path, QString::number(n)});
    const double baseline = listBase.at(0).toDouble();
    const size_t baselineRows = listBase.at(1).toULongLong();
    const double oneBaseline =
        child({QStringLiteral("--child-one"), path, QString::number(n)}).at(0).toDouble();
    const int middleKey = n / 2;

    auto dm = std::make_unique<data::TDM>();
    dm->IBDatabase1->DatabaseName = path;
    dm->IBDatabase1->Params = {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password="),
                               QStringLiteral("lc_ctype=UTF8")};
    entry::Ttoroku_kiji entryForm;
    entryForm.FormCreate();
    list::Tkiji_ichiran window;
    window.FormCreate();
    window.showEntryForm = [] {};
    window.show();
    QCoreApplication::processEvents();

    list::TStringGrid& grid = *window.SGrid1;
    // Each handler, then the event loop's turn that brings the view up to date.
    // The first opening in this process (engine cache cold), then the best of three, as the
    // baseline.
    const double openFirst = seconds([&] {
        window.OpenWithAllArticles();
        QCoreApplication::processEvents();
    });
    const double open = bestOf(3, [&] {
        window.OpenWithAllArticles();
        QCoreApplication::processEvents();
    });
    const long peakAfterOpen = peakRssKiB();
    const bool openOk = grid.RowCount() == std::max(n + 3, 15);
    // Sorting an unsorted grid: the list is opened again before each run.
    double sort = 1e30;
    for (int i = 0; i < 3; ++i) {
        window.OpenWithAllArticles();
        QCoreApplication::processEvents();
        sort = std::min(sort, seconds([&] {
                            window.Button4Click();
                            QCoreApplication::processEvents();
                        }));
    }
    const long peakAfterSort = peakRssKiB();
    const bool sortOk = grid.RowCount() == std::max(n + 3, 20);

    window.RadioButton3->setChecked(true);
    window.Edit1->setText(QStringLiteral("キーワード"));
    const double display = seconds([&] {
        window.Button1Click();
        QCoreApplication::processEvents();
    });
    int found = 0;
    while (!grid.Cells(0, found + 2).isEmpty())
        ++found;

    window.OpenWithAllArticles();
    QCoreApplication::processEvents();
    grid.setRow(middleKey + 1); // key k stands in row k + 1
    const QPoint onCell(grid.viewport()->x() + 300, grid.viewport()->y() + 40);
    const double open1 = bestOf(5, [&] { window.SGrid1DblClickAt(onCell); });
    const bool openedOk = entryForm.Label7->text() == QString::number(middleKey);

    // The export of the whole list: a new workbook in a scratch data folder, not opened.
    QTemporaryDir exportHome;
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(exportHome.path()));
    list::setWorkbookOpenerForTests([](const QString&) { return true; });
    window.OpenWithAllArticles();
    QCoreApplication::processEvents();
    const double exportTime = seconds([&] {
        window.Button3Click();
        while (window.exportRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    });
    list::setWorkbookOpenerForTests({});
    if (savedDataHome.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", savedDataHome);

    if (!screenshot.isEmpty()) {
        window.OpenWithAllArticles();
        QCoreApplication::processEvents();
        grid.setRow(3);
        window.grab().save(screenshot);
    }

    std::printf("  %-34s %9.3f s   (%zu rows)\n", "baseline: list SELECT into QString", baseline,
                baselineRows);
    line("open the list, first time", openFirst, baseline);
    line("open the list (all articles)", open, baseline, "target <= 1.30x");
    line("display, memo search", display, baseline);
    std::printf("  %-34s %9s     (%d articles found)\n", "", "", found);
    line("sort by title", sort, baseline, "target <= 1.00x");
    line("export to a workbook", exportTime, baseline);
    std::printf("  %-34s %9s     (%.2fx the list's opening)\n", "", "", exportTime / open);
    std::printf("  %-34s %9.4f s\n", "baseline: one-row SELECT", oneBaseline);
    line("double-click open", open1, oneBaseline);
    const long peak = peakRssKiB();
    std::printf("  peak memory after opening %.1f MiB, after sorting %.1f MiB, at the end %.1f MiB\n",
                static_cast<double>(peakAfterOpen) / 1024.0, static_cast<double>(peakAfterSort) / 1024.0,
                static_cast<double>(peak) / 1024.0);
    std::printf("  peak memory %.1f MiB; start-up %.1f MiB; text %.1f MiB; peak - start-up = %.2fx text "
                "(target <= 2.00x)\n",
                static_cast<double>(peak) / 1024.0, static_cast<double>(startupKiB) / 1024.0,
                static_cast<double>(textBytes) / 1048576.0,
                static_cast<double>(peak - startupKiB) * 1024.0 / static_cast<double>(textBytes));
    if (!openOk || !sortOk || !openedOk) {
        std::printf("  unexpected grid state (open %d, sort %d, double-click %d)\n", openOk, sortOk,
                    openedOk);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && QByteArray(argv[1]).startsWith("--child-")) {
        QCoreApplication app(argc, argv);
        return childMain(QCoreApplication::arguments());
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::MessageBox::setTestMode(true);
    std::vector<int> sizes{10000, 100000};
    QString screenshot;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quick"))
            sizes = {1000};
        else if (args.at(i) == QLatin1String("--n") && i + 1 < args.size())
            sizes = {args.at(++i).toInt()};
        else if (args.at(i) == QLatin1String("--screenshot") && i + 1 < args.size())
            screenshot = args.at(++i);
    }

    // Start-up: the application, its windows and the embedded engine with an empty database.
    long startupKiB = 0;
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("DATA.FDB"));
        data::createDatabase(path, QStringLiteral("SYSDBA"), QString(), schemaText());
        auto dm = std::make_unique<data::TDM>();
        dm->IBDatabase1->DatabaseName = path;
        entry::Ttoroku_kiji entryForm;
        list::Tkiji_ichiran window;
        window.FormCreate();
        window.show();
        window.OpenWithAllArticles();
        QCoreApplication::processEvents();
        startupKiB = peakRssKiB();
    }

    bool ok = true;
    for (int n : sizes)
        ok = run(n, startupKiB, screenshot) && ok;
    ok = benchBackupAndSearch(sizes.back()) && ok;
    return ok ? 0 : 1;
}
