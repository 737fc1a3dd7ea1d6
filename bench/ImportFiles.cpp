/*
 * Writes invented articles as a CSV or a workbook. GeneratedTexts makes its choices with one
 * random generator, makeRow calls it field by field, and the two writers lay the rows out in their
 * own formats. Both start from the same seed, so within one build row i has the same texts in each
 * file, and a longer file begins with the rows of a shorter one. Adding, dropping or moving a draw
 * changes the texts that follow it. Failing to open the CSV or to close the workbook ends the
 * program.
 */
#include "ImportFiles.h"

#include <QFile>
#include <QStringList>
#include <random>
#include <unicode/ucnv.h>
#include <xlsxwriter.h>

namespace casefolio::bench {

namespace {

// Texts as an office writes them, with about the variety of real ones: words of common kanji
// (picked one by one, so that the texts pack about as well as real Japanese prose does, not as
// well as a few phrases repeated would), particles, katakana loanwords, names and numbers.
class GeneratedTexts {
  public:
    explicit GeneratedTexts(unsigned seed) : m_random(seed) {}

    QString title() {
        QString title = word() + pick(kParticles) + word();
        // The draw is 0 or 1, so about half of the titles get a loanword.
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
        // The target is 150 to 599 characters. It is checked only between sentences, so a memo
        // reaches at least that length and may run past it by part of its last sentence.
        const int target = 150 + number(450);
        while (memo.size() < target) {
            const int phrases = 3 + number(5);
            for (int p = 0; p < phrases; ++p) {
                // Draws 3 to 5 fall to the default, so about half of the phrases are plain kanji
                // words.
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
            // About one sentence in four ends its line, and such a newline makes csvField quote
            // the memo.
            if (number(4) == 0)
                memo += QLatin1Char('\n');
        }
        return memo;
    }
    // Gives 0 to below - 1. below must be positive, since the remainder by zero is undefined.
    int number(int below) { return static_cast<int>(m_random() % static_cast<unsigned>(below)); }

  private:
    // One to three common kanji.
    QString word() {
        // Decoded once and kept, so that at() picks a character and not a UTF-8 byte. Each kanji
        // added must fit in one UTF-16 unit, or at() could return half of it.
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
    // の, を and に stand here twice, so each comes up 2 times in 16, the others once. The mark 、 is
    // not the ASCII comma that csvField looks for.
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

Row makeRow(GeneratedTexts& texts, int i) {
    Row row;
    row.done = texts.number(3) == 0 ? QStringLiteral("完了") : QString();
    // Days end at 28 so that they exist in every month. Nothing is padded: the fifth of January
    // 2015 is 2015/1/5.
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

// Quotes a field only when it holds a comma, a quote or a newline, and doubles the quotes inside:
// a"b becomes "a""b". replace changes its string in place, hence the copy of text.
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
        !text.contains(QLatin1Char('\n')))
        return text;
    return QLatin1Char('"') + QString(text).replace(QStringLiteral("\""), QStringLiteral("\"\"")) +
           QLatin1Char('"');
}

} // namespace

void writeImportCsv(const QString& path, int count, bool shiftJis) {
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
        // Allows two bytes for each UTF-16 unit and some room for the terminator ICU adds, so a
        // line of 10 units gets 28 bytes. Only the n converted bytes go into the file.
        QByteArray bytes(line.size() * 2 + 8, '\0');
        // ICU functions return at once when status already holds a failure, so it is cleared for
        // each line.
        status = U_ZERO_ERROR;
        const int32_t n = ucnv_fromUChars(converter, bytes.data(), static_cast<int32_t>(bytes.size()),
                                          reinterpret_cast<const UChar*>(line.utf16()),
                                          static_cast<int32_t>(line.size()), &status);
        file.write(bytes.constData(), n);
    };
    write(QStringLiteral("対応,日付,タイトル,概要,URL,相手先,メモ\r\n"));
    GeneratedTexts texts(7);
    for (int i = 0; i < count; ++i) {
        const Row r = makeRow(texts, i);
        // The date and the URL go in without csvField, as they are built from digits and fixed
        // text with no comma, quote or newline.
        write(QStringList{csvField(r.done), r.date, csvField(r.title), csvField(r.summary), r.url,
                          csvField(r.counterparty), csvField(r.memo)}
                  .join(QLatin1Char(',')) +
              QStringLiteral("\r\n"));
    }
    if (converter)
        ucnv_close(converter);
}

void writeImportWorkbook(const QString& path, int count, bool inlineStrings) {
    lxw_workbook_options options{};
    // In this mode libxlsxwriter writes out each row when the next one begins and puts the strings
    // in the sheet itself, not in a shared table. Cells must then be written in row order, as the
    // loops below do.
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    options.use_zip64 = LXW_TRUE;
    const QByteArray name = QFile::encodeName(path);
    lxw_workbook* workbook = workbook_new_opt(name.constData(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    const char* headers[] = {"対応", "日付", "タイトル", "概要、シナリオ", "URL", "相手先", "メモ"};
    // Row and column numbers start at 0: the title is in A1, the headings are in B2 to H2, row 3
    // stays empty and article 0 fills B4 to H4.
    worksheet_write_string(sheet, 0, 0, "記事一覧", nullptr);
    for (lxw_col_t c = 0; c < 7; ++c)
        worksheet_write_string(sheet, 1, c + 1, headers[c], nullptr);
    GeneratedTexts texts(7);
    for (int i = 0; i < count; ++i) {
        const Row r = makeRow(texts, i);
        const QString cells[] = {r.done, r.date, r.title, r.summary, r.url, r.counterparty, r.memo};
        // An empty text gets no cell, but c still counts it, so the fields after it keep their
        // columns.
        for (lxw_col_t c = 0; c < 7; ++c)
            if (!cells[c].isEmpty())
                worksheet_write_string(sheet, static_cast<lxw_row_t>(i + 3), c + 1,
                                       cells[c].toUtf8().constData(), nullptr);
    }
    // The file is put together at this call, so a failure to write it shows in this result. The
    // call also frees the workbook, so neither it nor the sheet may be used afterwards.
    if (workbook_close(workbook) != LXW_NO_ERROR)
        qFatal("cannot write %s", qPrintable(path));
}

} // namespace casefolio::bench
