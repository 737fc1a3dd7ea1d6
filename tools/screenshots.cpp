// casefolio-screenshots OUTPUT_FOLDER
// Creates a sample database in a temporary folder (connect.ini with Mode=local_SYS, data/DATA.FDB),
// starts the program's components as the program does, registers a few articles through the
// entry form and saves a picture of each window: main menu, entry form (new and edit), list,
// history window and the deleted articles, about box, and the error box for a missing database file. Each
// picture gets a plain title bar with the window's caption, since the grab holds only the client area.
#include "about/varsion1.h"
#include "app/Project1.h"
#include "app/main1.h"
#include "data/articles/ArticleStore.h"
#include "data/articles/Schema.h"
#include "data/program/DM1.h"
#include "data/program/ProgramConnections.h"
#include "entry/MemoEdit.h"
#include "entry/toroku_kiji1.h"
#include "history/DeletedArticlesWindow.h"
#include "history/HistoryWindow.h"
#include "list/ImportDialog.h"
#include "list/kiji_ichiran1.h"
#include "platform/core/Convert.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "progress_screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>

using namespace casefolio;

namespace {

struct Sample {
    const char* title;
    const char* summary;
    const char* url;
    const char* counterparty;
    const char* memo;
    const char* year;
    const char* month;
    const char* day;
    bool done;
};

const Sample samples[] = {
    {"見積書の再提出", "価格改定に伴う見積の出し直し", "https://example.com/quote", "山田商事 佐藤様",
     "前回見積から10%値上げ。\n来週水曜までに再提出。", "2026", "12", "01", false},
    {"サーバー移設の打合せ", "データセンター移設の日程調整", "https://example.org/move", "北川システム",
     "候補日: 1/12, 1/19\n停止時間は4時間以内。", "2026", "12", "03", true},
    {"年末調整の書類回収", "社員からの申告書の回収と確認", "", "総務部", "未提出者に再度連絡する。", "2026",
     "12", "08", false},
    {"Webサイト更新", "製品ページの写真差し替え", "https://example.net/products", "デザイン室 田中",
     "写真は12枚。ALTテキストも見直す。", "2026", "12", "10", false},
    {"契約更新の確認", "保守契約の自動更新の有無", "", "東西リース", "契約書第8条を確認済み。", "2026", "11",
     "28", true},
};

QString t(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// An office's list as Excel on a Japanese desktop saves it as CSV (Shift_JIS), with a row
// without a title and a date that is none.
bool writeSampleImport(const QString& path) {
    const QString text = QStringLiteral(
        "件名,概要,URL,取引先,備考,日付,状態\r\n"
        "展示会の出展申込,ブース位置の希望を出す,https://example.jp/expo,東西イベント,"
        "\"締切は月末。\r\n小間は2コマ希望。\",2026/1/20,済\r\n"
        "見積書の再提出,価格改定に伴う見積の出し直し,,山田商事 佐藤様,前回から10%値上げ。,2026/1/23,\r\n"
        ",担当者の引継ぎ,,総務部,タイトルが抜けた行,2026/2/2,\r\n"
        "年度末の棚卸し,倉庫と店舗の在庫確認,,,,令和8年3月31日,未\r\n"
        "サーバー保守契約,更新の要否を決める,https://example.com/support,北川システム,"
        "契約書第8条を確認。,来週,\r\n"
        "新人研修の準備,資料と会場の手配,,人事部,,2026/4/1,済\r\n");
    QStringEncoder encoder("Shift_JIS");
    const QByteArray bytes = encoder.encode(text);
    QFile file(path);
    return !encoder.hasError() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

// The window's client area under a plain title bar with its caption.
// Drawn in the screen's pixels: at 200 % scaling (QT_SCALE_FACTOR=2) the picture is twice as
// large, title bar included.
QImage framed(QWidget* window) {
    settle();
    const QPixmap grabbed = window->grab();
    const qreal scale = grabbed.devicePixelRatio();
    QImage client = grabbed.toImage();
    client.setDevicePixelRatio(1.0);
    const int bar = qRound(26 * scale);
    const int edge = qRound(scale);
    QImage image(client.width() + 2 * edge, client.height() + bar + edge, QImage::Format_RGB32);
    image.fill(QColor(0x3c, 0x5a, 0x8c));
    QPainter painter(&image);
    painter.drawImage(edge, bar, client);
    painter.setPen(Qt::white);
    QFont font = QApplication::font();
    font.setPixelSize(qRound(13 * scale));
    painter.setFont(font);
    painter.drawText(QRect(qRound(8 * scale), 0, image.width() - qRound(16 * scale), bar),
                     Qt::AlignVCenter | Qt::AlignLeft, window->windowTitle());
    painter.end();
    return image;
}

bool save(QWidget* window, const QString& folder, const char* name) {
    const QString path = QDir(folder).filePath(QLatin1String(name));
    if (!framed(window).save(path)) {
        std::fprintf(stderr, "casefolio-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    data::useProgramConnections();
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    // --windows-only: the windows alone, without the progress dialogs and the error box (the
    // pictures at 200 % scaling).
    const bool windowsOnly = arguments.contains(QStringLiteral("--windows-only"));
    if (arguments.size() != (windowsOnly ? 3 : 2)) {
        std::fputs("usage: casefolio-screenshots [--windows-only] OUTPUT_FOLDER\n", stderr);
        return 2;
    }
    const QString output = QDir(arguments.last()).absolutePath();
    QDir().mkpath(output);

    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    QDir::setCurrent(work.path());
    {
        QFile ini(QStringLiteral("connect.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return 1;
        ini.write("[SECTION]\nMode=local_SYS\n");
    }
    data::createDatabase(QDir(work.path()).filePath(QStringLiteral("data/DATA.FDB")),
                         QStringLiteral("SYSDBA"), QString(), data::schemaScript());

    app::initializeApplication();
    platform::MessageBox::setTestMode(true);
    auto components = app::createComponents();
    auto* form = entry::toroku_kiji;

    // The sample articles, registered through the entry form as a user would.
    for (const Sample& s : samples) {
        form->PrepareNewArticle(casefolio::DateToStr(QDate::currentDate()));
        form->Edit1->setText(t(s.title));
        form->Edit3->setText(t(s.summary));
        form->Edit2->setText(t(s.url));
        form->Edit4->setText(t(s.counterparty));
        form->Memo1->setPlainText(t(s.memo));
        form->Edit5->setText(t(s.year));
        form->Edit6->setText(t(s.month));
        form->Edit7->setText(t(s.day));
        form->CheckBox1->setChecked(s.done);
        form->Button3Click();
    }
    const QStringList shown = platform::MessageBox::takeShownTexts();
    if (shown.count(QStringLiteral("登録しました。")) != static_cast<qsizetype>(std::size(samples))) {
        std::fprintf(stderr, "casefolio-screenshots: registering the samples failed: %s\n",
                     qPrintable(shown.join(QLatin1Char('|'))));
        return 1;
    }

    bool ok = true;
    app::Form1->show();
    ok = save(app::Form1, output, "main-menu.png") && ok;

    form->PrepareNewArticle(casefolio::DateToStr(QDate::currentDate()));
    form->show();
    ok = save(form, output, "entry-new.png") && ok;
    form->hide();

    auto* list = list::kiji_ichiran;
    list->OpenWithAllArticles();
    list->show();
    ok = save(list, output, "list.png") && ok;

    // Edit mode, opened as the user does: a double-click on the second article's title.
    list->showEntryForm = [&] {
        form->show();
        ok = save(form, output, "entry-edit.png") && ok;
        form->hide();
    };
    settle();
    list->SGrid1->setRow(3); // the click before the double-click selects the row
    list->SGrid1DblClickAt(list->SGrid1->CellRect(3, 3).center());
    if (!windowsOnly)
        ok = saveProgressPictures(*list,
                                  [&](QWidget* w, const char* name) { return save(w, output, name); }) &&
             ok;
    list->hide();

    // The history: the first article rewritten twice (its title and memo, then done), two others
    // deleted; the history window on the first article with its first version selected.
    {
        const auto change = [](qint32 key, const std::function<void(data::ArticleTexts&)>& edit) {
            data::DM->run(data::OperationKind::Write, [key, edit](data::ArticleStore& store) {
                store.connect();
                const data::ArticleTexts loaded = store.load(key);
                data::ArticleTexts changed = loaded;
                if (edit) {
                    edit(changed);
                    store.replace(key, changed, loaded);
                } else {
                    store.remove(key, loaded);
                }
            });
        };
        change(1, [](data::ArticleTexts& a) {
            a.TAITORU = t("見積書の再提出（改定版）");
            a.MEMO = t("前回見積から8%値上げ。\n来週水曜までに再提出。");
        });
        change(1, [](data::ArticleTexts& a) {
            a.MEMO = t("前回見積から8%値上げ。\n12/9 に再提出済み。");
            a.KANRYO = data::kanryoText(true);
        });
        change(3, {});
        change(5, {});
        history::HistoryWindow historyWindow(1, list);
        ok = historyWindow.reload() && ok;
        historyWindow.selectVersion(1);
        historyWindow.show();
        ok = save(&historyWindow, output, "history.png") && ok;
        historyWindow.hide();
        history::DeletedArticlesWindow deletedWindow(list);
        ok = deletedWindow.reload() && ok;
        deletedWindow.show();
        ok = save(&deletedWindow, output, "deleted-articles.png") && ok;
        deletedWindow.hide();

        // The list as another user's changes reach it: the second article rewritten and a new
        // one stored while the list is on screen.
        const auto waitFor = [](const std::function<bool()>& condition) {
            QElapsedTimer waited;
            waited.start();
            while (!condition() && waited.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            return condition();
        };
        list->OpenWithAllArticles();
        list->show();
        ok = waitFor([list] { return list->hearsChanges(); }) && ok;
        change(2, [](data::ArticleTexts& a) { a.TAITORU = t("定例会議の議事録（訂正版）"); });
        data::DM->run(data::OperationKind::Write, [](data::ArticleStore& store) {
            store.connect();
            data::ArticleTexts added;
            added.TAITORU = t("新規取引先の与信確認");
            added.LYEAR = QStringLiteral("2026");
            added.LMONTH = QStringLiteral("12");
            added.LDAY = QStringLiteral("18");
            added.KANRYO = data::kanryoText(false);
            store.registerNew(added);
            store.disconnect();
        });
        ok = waitFor([list] { return list->NewArticlesLabel->isVisible(); }) && ok;
        settle();
        ok = save(list, output, "list-live.png") && ok;
        list->hide();
    }

    // The import dialog on an office's list saved by Excel as a CSV (Shift_JIS), with the rows
    // it cannot store as they are.
    {
        const QString csv = QDir(work.path()).filePath(QStringLiteral("案件一覧.csv"));
        if (!writeSampleImport(csv))
            return 1;
        list::ImportDialog dialog(import::ImportFile(csv), list);
        dialog.finishCheck();
        dialog.show();
        ok = save(&dialog, output, "import-dialog.png") && ok;
        dialog.hide();
    }

    about::varsion->show();
    ok = save(about::varsion, output, "about.png") && ok;
    about::varsion->hide();

    const QStringList errors = platform::MessageBox::takeShownTexts();
    if (!errors.isEmpty()) {
        std::fprintf(stderr, "casefolio-screenshots: unexpected messages: %s\n",
                     qPrintable(errors.join(QLatin1Char('|'))));
        ok = false;
    }

    if (windowsOnly) {
        components.reset();
        return ok ? 0 : 1;
    }

    // The error box as a user meets it: the database file is gone when the list opens.
    const QString databaseFile = QDir(work.path()).filePath(QStringLiteral("data/DATA.FDB"));
    QFile::rename(databaseFile, databaseFile + QStringLiteral(".away"));
    platform::MessageBox::setTestMode(false);
    bool boxSeen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        boxSeen = true;
        ok = save(box, output, "error-missing-database.png") && ok;
        box->accept();
    });
    poll.start(50);
    platform::runHandler([&] { list->OpenWithAllArticles(); });
    poll.stop();
    list->hide();
    QFile::rename(databaseFile + QStringLiteral(".away"), databaseFile);
    if (!boxSeen) {
        std::fputs("casefolio-screenshots: the missing database showed no error box\n", stderr);
        ok = false;
    }
    components.reset();
    return ok ? 0 : 1;
}
