// casefolio-import-bench: how fast the import reads a large file, and with how much memory,
// against the file's size. It writes N generated articles (realistic Japanese texts, memos of a
// few hundred characters) as a Shift_JIS CSV (what Excel on a Japanese desktop saves), a UTF-8
// CSV, a workbook with shared strings (as Excel writes) and one with inline strings (as the
// list's export writes), then reads each in a process of its own, so that each peak is the
// reading's alone, and prints the time and the peak resident memory beside the file's size.
//
//   casefolio-import-bench               N = 100,000, in a temporary folder
//   casefolio-import-bench --n N         any N
//   casefolio-import-bench --keep DIR    the files in DIR: written when missing, else reused
//   casefolio-import-bench --read FILE   reads one file and prints its line (used by the above)

#include "import/ImportFile.h"
#include "platform/core/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <unicode/ucnv.h>
#include <xlsxwriter.h>

using namespace casefolio;

namespace {

// Peak and current resident memory of this process, in KiB.
long statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(static_cast<qsizetype>(std::strlen(field))).trimmed().split(' ').first().toLong();
    return 0;
}

// Texts as an office writes them, with about the variety of real ones: words of common kanji
// (picked one by one, so that the texts pack about as well as real Japanese prose does, not as
// well as a few phrases repeated would), particles, katakana loanwords, names and numbers.
class ArticleTexts {
  public:
    explicit ArticleTexts(unsigned seed) : m_random(seed) {}

    QString title() {
        QString title = word() + pick(kParticles) + word();
        if (number(2))
            title += pick(kKatakana);
        return title + pick(kTitleEnds);
    }
    QString summary() {
        return word() + pick(kParticles) + word() + pick(kParticles) + pick(kKatakana) + pick(kTitleEnds);
    }
    QString url(int i) { return QStringLiteral("https://www.example.co.jp/news/%1").arg(100000 + i); }
    QString counterparty() { return pick(kCompanyHeads) + pick(kSurnames) + word() + pick(kCompanyTails); }
    QString memo() {
        QString memo;
        const int target = 150 + number(450);
        while (memo.size() < target) {
            const int phrases = 3 + number(5);
            for (int p = 0; p < phrases; ++p) {
                switch (number(6)) {
                case 0:
                    memo += pick(kKatakana);
                    break;
                case 1:
                    memo += pick(kSurnames) + QStringLiteral("様");
                    break;
                case 2:
                    memo += QStringLiteral("%1月%2日").arg(1 + number(12)).arg(1 + number(28));
                    break;
                default:
                    memo += word();
                }
                memo += pick(kParticles);
            }
            memo += word() + pick(kEndings);
            if (number(4) == 0)
                memo += QLatin1Char('\n');
        }
        return memo;
    }
    int number(int below) { return static_cast<int>(m_random() % static_cast<unsigned>(below)); }

  private:
    // One to three common kanji.
    QString word() {
        static const QString kanji = QString::fromUtf8(kKanji);
        QString word;
        for (int n = 1 + number(3); n > 0; --n)
            word += kanji.at(number(static_cast<int>(kanji.size())));
        return word;
    }
    template <size_t N> QString pick(const char* const (&words)[N]) {
        return QString::fromUtf8(words[m_random() % N]);
    }
    static constexpr const char* kKanji =
        "一右雨円王音下火花学気九休金空月見五口校左三山子四糸字耳七車手十出女小上森人水正生青夕石赤千川先早草"
        "足村大男中町天田土二日入年白八百文木本名目立力林六引雲園遠何科夏家歌画回会海絵外角楽活間丸岩顔汽記帰"
        "京強教近兄形計元言原古午後語工公広交光考行高合国黒今才細作算止市思紙寺自時室社弱首秋週春書少場色食心"
        "新親図数西声星晴切雪船線前組走多太体台地池知茶昼長朝直通弟店点電冬当東答頭同道読内南肉馬売買半番父風"
        "分聞米歩母方北毎万明毛門夜野友用曜来里理話悪安暗医委意育員院飲運駅央横屋温化荷界開階寒感漢館岸起期客"
        "究急級宮球去橋業曲局銀区苦具君係軽決研県庫湖向幸港号根祭仕死使始指歯詩次事持式実写者主守取酒受州拾終"
        "習集住重宿所暑助消商章勝乗植申身神真深進世整昔全相送想息速族他打対待代第題炭短談着注柱丁帳調追定庭鉄"
        "転都度投島湯登等動童農波配倍箱畑発反坂板皮悲美鼻筆表秒病品負部服福物平返勉放味命面問役薬由油有遊予洋"
        "葉陽様落流旅両緑礼列練路和愛案以衣位囲胃印英栄塩億加果貨課芽改械害街各覚完官管関観願希季紀喜旗器機"
        "議";
    static constexpr const char* kParticles[] = {"の", "を",   "に",   "は",       "が",     "で",
                                                 "と", "から", "まで", "について", "として", "では",
                                                 "、", "の",   "を",   "に"};
    static constexpr const char* kTitleEnds[] = {"の件",   "のご案内", "打合せ", "の進捗",
                                                 "問合せ", "再検討",   "報告",   ""};
    static constexpr const char* kEndings[] = {"した。", "します。", "する予定。", "とのこと。", "を確認。",
                                               "済み。", "が必要。", "を依頼。",   "。"};
    static constexpr const char* kKatakana[] = {"システム", "データ",       "サーバー",     "メール",
                                                "ファイル", "スケジュール", "プロジェクト", "ミーティング",
                                                "コスト",   "サンプル",     "レポート",     "チェック",
                                                "デザイン", "マニュアル",   "セミナー",     "キャンペーン"};
    static constexpr const char* kCompanyHeads[] = {"株式会社", "有限会社", "合同会社", ""};
    static constexpr const char* kSurnames[] = {"佐藤",   "鈴木", "高橋", "田中", "伊藤", "渡辺",
                                                "山本",   "中村", "小林", "加藤", "吉田", "山田",
                                                "佐々木", "山口", "松本", "井上"};
    static constexpr const char* kCompanyTails[] = {"商事", "工業", "製作所",    "物産",
                                                    "電機", "建設", "システムズ"};
    std::mt19937 m_random;
};

struct Row {
    QString done, date, title, summary, url, counterparty, memo;
};

Row makeRow(ArticleTexts& texts, int i) {
    Row row;
    row.done = texts.number(3) == 0 ? QStringLiteral("完了") : QString();
    row.date = QStringLiteral("%1/%2/%3")
                   .arg(2015 + texts.number(12))
                   .arg(1 + texts.number(12))
                   .arg(1 + texts.number(28));
    row.title = texts.title();
    row.summary = texts.summary();
    row.url = texts.url(i);
    row.counterparty = texts.counterparty();
    row.memo = texts.memo();
    return row;
}

QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

void writeCsv(const QString& path, int count, bool shiftJis) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = shiftJis ? ucnv_open("windows-31j", &status) : nullptr;
    const auto write = [&](const QString& line) {
        if (!converter) {
            file.write(line.toUtf8());
            return;
        }
        QByteArray bytes(line.size() * 2 + 8, '\0');
        status = U_ZERO_ERROR;
        const int32_t n = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()),
                                          reinterpret_cast<const UChar*>(line.utf16()),
                                          static_cast<int32_t>(line.size()), &status);
        file.write(bytes.constData(), n);
    };
    write(QStringLiteral("対応,日付,タイトル,概要,URL,相手先,メモ\r\n"));
    ArticleTexts texts(7);
    for (int i = 0; i < count; ++i) {
        const Row r = makeRow(texts, i);
        write(QStringList{csvField(r.done), r.date, csvField(r.title), csvField(r.summary), r.url,
                          csvField(r.counterparty), csvField(r.memo)}
                  .join(QLatin1Char(',')) +
              QStringLiteral("\r\n"));
    }
    if (converter)
        ucnv_close(converter);
}

void writeWorkbook(const QString& path, int count, bool inlineStrings) {
    lxw_workbook_options options{};
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    options.use_zip64 = LXW_TRUE;
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook* workbook = workbook_new_opt(name.constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    const char* headers[] = {"対応", "日付", "タイトル", "概要、シナリオ", "URL", "相手先", "メモ"};
    worksheet_write_string(sheet, 0, 0, "記事一覧", nullptr);
    for (lxw_col_t c = 0; c < 7; ++c)
        worksheet_write_string(sheet, 1, c + 1, headers[c], nullptr);
    ArticleTexts texts(7);
    for (int i = 0; i < count; ++i) {
        const Row r = makeRow(texts, i);
        const QString cells[] = {r.done, r.date, r.title, r.summary, r.url, r.counterparty, r.memo};
        for (lxw_col_t c = 0; c < 7; ++c)
            if (!cells[c].isEmpty())
                worksheet_write_string(sheet, static_cast<lxw_row_t>(i + 3), c + 1,
                                       cells[c].toUtf8().constData(), nullptr);
    }
    if (workbook_close(workbook) != LXW_NO_ERROR)
        qFatal("cannot write %s", qPrintable(path));
}

// Reads the whole file as the import will: preview, then every row. Prints one line.
int readFile(const QString& path) {
    const long before = statusKiB("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    try {
        const import::ImportFile file(path);
        const import::Preview preview = import::readPreview(file, {}, 20);
        const qint64 previewMs = timer.elapsed();
        import::ArticleReader reader(file, preview.settings, preview.mapping, import::LengthPolicy::Refuse);
        import::ImportedRow row;
        qint64 characters = 0;
        while (reader.next(row))
            characters += row.article.MEMO.size();
        const qint64 ms = timer.elapsed();
        // The processor time too: on a busy machine it moves less than the time that passed.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const double cpuMs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                             static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
        const double size = static_cast<double>(QFileInfo(path).size());
        const long peak = statusKiB("VmHWM:");
        std::printf("%-22s %8.1f MB %7d rows (%d listed) %7lld ms, processor %7.0f ms (preview %lld ms)"
                    "  peak RSS %7.1f MB = %.2fx file (%.1f MB before reading)\n",
                    qPrintable(QFileInfo(path).fileName()), size / 1048576.0, reader.counts().articles,
                    reader.counts().listed, static_cast<long long>(ms), cpuMs,
                    static_cast<long long>(previewMs), static_cast<double>(peak) / 1024.0,
                    static_cast<double>(peak) * 1024.0 / size, static_cast<double>(before) / 1024.0);
        return characters > 0 ? 0 : 1;
    } catch (const Error& e) {
        std::printf("%s: %s\n", qPrintable(path), e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--read"))
        return readFile(args[1]);
    int count = 100000;
    QString folder;
    for (qsizetype i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--n"))
            count = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--keep"))
            folder = args[i + 1];
    }
    QTemporaryDir temporary;
    if (folder.isEmpty())
        folder = temporary.path();
    QDir().mkpath(folder);
    const QStringList files = {
        folder + QStringLiteral("/articles-sjis.csv"), folder + QStringLiteral("/articles-utf8.csv"),
        folder + QStringLiteral("/articles-shared.xlsx"), folder + QStringLiteral("/articles-inline.xlsx")};
    QElapsedTimer timer;
    timer.start();
    if (!QFileInfo::exists(files[0]))
        writeCsv(files[0], count, true);
    if (!QFileInfo::exists(files[1]))
        writeCsv(files[1], count, false);
    if (!QFileInfo::exists(files[2]))
        writeWorkbook(files[2], count, false);
    if (!QFileInfo::exists(files[3]))
        writeWorkbook(files[3], count, true);
    std::printf("files of %d articles ready in %lld ms\n", count, static_cast<long long>(timer.elapsed()));
    int failures = 0;
    for (const QString& file : files) {
        QProcess reader;
        reader.setProcessChannelMode(QProcess::ForwardedChannels);
        reader.start(app.applicationFilePath(), {QStringLiteral("--read"), file});
        reader.waitForFinished(-1);
        failures += reader.exitCode() != 0 ? 1 : 0;
    }
    return failures;
}
