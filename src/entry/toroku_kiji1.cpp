#include "toroku_kiji1.h"

#include "MemoEdit.h"
#include "data/articles/ArticleStore.h"
#include "data/program/DM1.h"
#include "data/program/UnconfirmedWrite.h"
#include "platform/core/Convert.h"
#include "platform/core/Error.h"
#include "platform/widgets/Contrast.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/Keyboard.h"
#include "platform/widgets/LongOperation.h"
#include "platform/widgets/MessageBox.h"
#include "platform/widgets/WebAddress.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>
#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>

namespace casefolio::entry {

Ttoroku_kiji* toroku_kiji = nullptr;

namespace {

const QString kNewArticleMarker = QStringLiteral("---");

// What the user types, pastes or commits stops at the field's limit, but a text the program
// loads is shown whole (QLineEdit's own maxLength would cut it, and a later register would store
// it shortened). The limit counts characters as the database column does (QLineEdit's counts
// UTF-16 units, so an emoji would take two of the 40). An edit may grow the text only up to the
// larger of the limit and the text it started from; what it inserted beyond that is dropped
// from its end, as a maxLength would. A lone half of a surrogate pair (pasted) is dropped too,
// rather than stored as a broken character.
class TypingLimitValidator : public QValidator {
  public:
    TypingLimitValidator(QLineEdit* edit, qsizetype limit) : QValidator(edit), m_limit(limit) {
        connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { m_accepted = text; });
    }
    // The next text set by the program is taken whole.
    void acceptWhole(const QString& text) { m_accepted = text; }

    State validate(QString& input, int& pos) const override {
        const qsizetype room = std::max(m_limit, characterCount(m_accepted));
        const qsizetype length = characterCount(input);
        if (length > room) {
            const qsizetype start = charactersBefore(input, pos, length - room);
            input.remove(start, pos - start);
            pos = static_cast<int>(start);
        }
        for (qsizetype i = 0; i < input.size();) {
            const bool paired = input.at(i).isHighSurrogate()
                                    ? i + 1 < input.size() && input.at(i + 1).isLowSurrogate()
                                    : !input.at(i).isLowSurrogate();
            if (paired) {
                i += input.at(i).isHighSurrogate() ? 2 : 1;
                continue;
            }
            input.remove(i, 1);
            if (pos > i)
                --pos;
        }
        return Acceptable;
    }

  private:
    qsizetype m_limit;
    QString m_accepted; // the text before the edit being validated
};

QLineEdit* makeEdit(QWidget* parent, const char* name, int left, int top, int width, int height,
                    int typingLimit) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(left, top, width, height);
    edit->setValidator(new TypingLimitValidator(edit, typingLimit));
    return edit;
}

// Shows a loaded text whole, even past the field's typing limit.
void setLoadedText(QLineEdit* edit, const QString& text) {
    if (auto* limit = edit->findChild<TypingLimitValidator*>(QString(), Qt::FindDirectChildrenOnly))
        limit->acceptWhole(text);
    edit->setText(text);
}

// Who changed the article and when, as the history says: 「alice さん（2026/12/18 10:05）」, or
// 「他の利用者」 where it does not say.
QString changerOf(const data::ArticleChangedMeanwhile& crossing) {
    const auto& change = crossing.change();
    if (!change || change->changedBy.trimmed().isEmpty())
        return QStringLiteral("他の利用者");
    QString who = change->changedBy.trimmed() + QStringLiteral(" さん");
    if (change->changedAt.isValid())
        who += QStringLiteral("（%1）").arg(change->changedAt.toString(QStringLiteral("yyyy/MM/dd HH:mm")));
    return who;
}

// 「記事 12 は、読み込んだ後で alice さん（2026/12/18 10:05）が書き換えました。」
QString whatHappened(const data::ArticleChangedMeanwhile& crossing) {
    using What = data::ArticleChangedMeanwhile::What;
    QString done = QStringLiteral("書き換えました");
    if (crossing.happened() == What::Deleted)
        done = QStringLiteral("削除しました");
    else if (crossing.change() && crossing.change()->action == data::HistoryAction::Restore)
        done = QStringLiteral("元に戻しました");
    return QStringLiteral("記事 %1 は、読み込んだ後で%2が%3。")
        .arg(crossing.key())
        .arg(changerOf(crossing), done);
}

bool deletedMeanwhile(const data::ArticleChangedMeanwhile& crossing) {
    return crossing.happened() == data::ArticleChangedMeanwhile::What::Deleted;
}

// The answers to a crossed 登録 or 削除. Going back to the form comes first: it is the default and
// Escape's, and writes nothing.
const platform::MessageBox::Choice kBackToForm{QStringLiteral("フォームに戻る"), QLatin1Char('B'),
                                               QStringLiteral("何も書き込まずにフォームに戻ります")};
const platform::MessageBox::Choice kStoreAsNew{QStringLiteral("新しい記事として登録"), QLatin1Char('N'),
                                               QStringLiteral("入力した内容を新しい記事として登録します")};
const platform::MessageBox::Choice kStoreOverTheirs{
    QStringLiteral("相手の変更の上に登録"), QLatin1Char('O'),
    QStringLiteral("入力した内容で記事を書き換えます。相手の変更は履歴に残ります")};
const platform::MessageBox::Choice kDeleteAnyway{
    QStringLiteral("削除する"), QLatin1Char('D'),
    QStringLiteral("書き換えられた記事を削除します。相手の変更は履歴に残ります")};

// The question of a crossed 登録: what happened, then the choices, each with what it does.
QString replaceQuestion(const data::ArticleChangedMeanwhile& crossing) {
    QString text = whatHappened(crossing) + QStringLiteral("まだ何も登録していません。\n\n") +
                   QStringLiteral("入力した内容をどうしますか？\n") +
                   QStringLiteral("・フォームに戻る：何も登録せず、入力した内容のままフォームに戻ります。\n");
    if (deletedMeanwhile(crossing))
        return text + QStringLiteral("・新しい記事として登録：入力した内容を新しい記事として登録します。"
                                     "削除された記事は履歴に残ります。");
    return text +
           QStringLiteral("・新しい記事として登録：相手の記事はそのまま残し、入力した内容を新しい記事として"
                          "登録します。\n") +
           QStringLiteral("・相手の変更の上に登録：入力した内容で記事 %1 を書き換えます。相手の変更は履歴に"
                          "残ります。")
               .arg(crossing.key());
}

// The question of a crossed 削除 of an article changed meanwhile.
QString deleteQuestion(const data::ArticleChangedMeanwhile& crossing) {
    return whatHappened(crossing) + QStringLiteral("まだ削除していません。\n\n") +
           QStringLiteral("それでも削除しますか？\n") +
           QStringLiteral("・フォームに戻る：削除せず、フォームに戻ります。\n") +
           QStringLiteral("・削除する：書き換えられた記事を削除します。相手の変更は履歴に残ります。");
}

// The date fields take digits: no input method composition in them.
void dateFieldLook(QLineEdit* edit) {
    edit->setFont(platform::windowFont(10));
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
}

} // namespace

Ttoroku_kiji::Ttoroku_kiji(QWidget* parent) : platform::Form(parent, 674, 411) {
    toroku_kiji = this;
    setObjectName(QStringLiteral("toroku_kiji"));
    setWindowTitle(QStringLiteral("記事　案件登録フォーム"));
    using platform::createLabel;
    using platform::createPanel;

    Panel1 = createPanel(this, QStringLiteral("Panel1"), 16, 46, 121, 25);
    Label1 =
        createLabel(Panel1, QStringLiteral("Label1"), QStringLiteral("記事、案件のタイトル"), 8, 6, 101, 13);
    Edit1 = makeEdit(this, "Edit1", 143, 49, 504, 21, 40);
    Panel2 = createPanel(this, QStringLiteral("Panel2"), 16, 85, 121, 25);
    Label2 = createLabel(Panel2, QStringLiteral("Label2"), QStringLiteral("概要　シナリオ"), 8, 6, 68, 13);
    Memo1 = new MemoEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(16, 191, 641, 178);
    Memo1->setMaxLength(2500);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setTabChangesFocus(true);
    Panel3 = createPanel(this, QStringLiteral("Panel3"), 16, 123, 121, 25);
    Label3 = createLabel(Panel3, QStringLiteral("Label3"), QStringLiteral("対応先のＵＲＬ"), 8, 6, 72, 13);
    Edit2 = makeEdit(this, "Edit2", 143, 126, 178, 21, 40);
    Button1 = platform::createButton(this, "Button1", QStringLiteral("ブラウザを開く"), 324, 124, 73, 25);
    Edit3 = makeEdit(this, "Edit3", 143, 88, 504, 21, 40);
    Panel4 = createPanel(this, QStringLiteral("Panel4"), 408, 123, 114, 25);
    Label4 =
        createLabel(Panel4, QStringLiteral("Label4"), QStringLiteral("相手（先方）の名前"), 7, 6, 94, 13);
    Edit4 = makeEdit(this, "Edit4", 526, 126, 121, 21, 40);
    Panel5 = createPanel(this, QStringLiteral("Panel5"), 16, 160, 121, 25);
    Label5 = createLabel(Panel5, QStringLiteral("Label5"), QStringLiteral("詳細"), 8, 6, 24, 13);
    Button2 = platform::createButton(this, "Button2", QStringLiteral("閉じる"), 582, 375, 75, 25);
    Button3 = platform::createButton(this, "Button3", QStringLiteral("登録"), 474, 375, 75, 25);

    CheckBox1 = new QCheckBox(QStringLiteral("対応完了"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(143, 17, 97, 17);
    platform::setDesignColour(CheckBox1, QPalette::WindowText, platform::clRed());
    platform::setDesignColour(CheckBox1, QPalette::ButtonText, platform::clRed());

    Panel8 = createPanel(this, QStringLiteral("Panel8"), 367, 8, 44, 23);
    Label8 = createLabel(Panel8, QStringLiteral("Label8"), QStringLiteral("日付"), 11, 4, 24, 14,
                         platform::clBlue(), 9);
    Edit5 = makeEdit(this, "Edit5", 417, 8, 42, 24, 4);
    dateFieldLook(Edit5);
    Panel9 = createPanel(this, QStringLiteral("Panel9"), 464, 8, 32, 23);
    Label9 = createLabel(Panel9, QStringLiteral("Label9"), QStringLiteral("年"), 10, 4, 12, 14,
                         platform::clBlue(), 9);
    Edit6 = makeEdit(this, "Edit6", 502, 8, 30, 24, 2);
    dateFieldLook(Edit6);
    Panel10 = createPanel(this, QStringLiteral("Panel10"), 538, 8, 32, 23);
    Label10 = createLabel(Panel10, QStringLiteral("Label10"), QStringLiteral("月"), 10, 4, 12, 14,
                          platform::clBlue(), 9);
    Edit7 = makeEdit(this, "Edit7", 576, 8, 30, 24, 2);
    dateFieldLook(Edit7);
    Panel11 = createPanel(this, QStringLiteral("Panel11"), 612, 8, 32, 23);
    Label11 = createLabel(Panel11, QStringLiteral("Label11"), QStringLiteral("日"), 10, 4, 12, 14,
                          platform::clBlue(), 9);

    Panel6 = createPanel(this, QStringLiteral("Panel6"), 16, 377, 44, 23, QColor(Qt::white));
    Label6 = createLabel(Panel6, QStringLiteral("Label6"), QStringLiteral("削除"), 11, 4, 24, 14,
                         platform::clRed(), 9);
    Button4 = platform::createButton(this, "Button4", QStringLiteral("削除"), 66, 377, 59, 23);

    // Between 削除 and 登録, where it is read before either is pressed.
    ChangedNote =
        createLabel(this, QStringLiteral("ChangedNote"), QString(), 134, 382, 334, 13, platform::clRed());
    ChangedNote->hide();

    Panel7 = createPanel(this, QStringLiteral("Panel7"), 16, 13, 121, 24);
    Label7 = createLabel(Panel7, QStringLiteral("Label7"), kNewArticleMarker, 8, 5, 12, 13);
    {
        // The key label widens with its text, whoever sets it.
        auto* layout = new QHBoxLayout(Panel7);
        layout->setContentsMargins(8, 5, 0, 0);
        layout->setSpacing(0);
        Label7->setMinimumWidth(12);
        layout->addWidget(Label7, 0, Qt::AlignLeft | Qt::AlignTop);
        layout->addStretch(1);
    }

    // Reading order, row by row: the done box and the date, the title, the summary, the URL with
    // its button and the counterparty, the memo, then 削除, 登録 and 閉じる. The form opens with
    // the focus on the title (focusTitle).
    const QList<QWidget*> readingOrder = {CheckBox1, Edit5, Edit6, Edit7,   Edit1,   Edit3,  Edit2,
                                          Button1,   Edit4, Memo1, Button4, Button3, Button2};
    for (qsizetype i = 0; i + 1 < readingOrder.size(); ++i)
        setTabOrder(readingOrder.at(i), readingOrder.at(i + 1));

    using platform::describeControl;
    const QString upTo40 = QStringLiteral("40 文字まで");
    describeControl(Edit1, Label1->text(), upTo40);
    describeControl(Edit3, Label2->text(), upTo40);
    describeControl(Edit2, Label3->text(), upTo40);
    describeControl(Edit4, Label4->text(), upTo40);
    describeControl(Memo1, Label5->text(), QStringLiteral("2,500 文字まで"));
    describeControl(Edit5, QStringLiteral("日付の年"), QStringLiteral("年（4 桁）"));
    describeControl(Edit6, QStringLiteral("日付の月"), QStringLiteral("月（2 桁まで）"));
    describeControl(Edit7, QStringLiteral("日付の日"), QStringLiteral("日（2 桁まで）"));
    describeControl(Button4, Button4->text(), QStringLiteral("表示中の記事を削除します（確認があります）"));
    // Escape stays without effect: it would throw away a typed article without asking (an input
    // method's Escape, or one pressed by mistake). Ctrl+W is the deliberate way.
    platform::pressOnKeys(Button3,
                          {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)},
                          QStringLiteral("Ctrl+Enter"));
    platform::pressOnKeys(Button2, {QKeySequence(Qt::CTRL | Qt::Key_W)}, QStringLiteral("Ctrl+W"));

    using platform::connectHandler;
    connectHandler(Button1, &QPushButton::clicked, this, &Ttoroku_kiji::Button1Click);
    connectHandler(Button2, &QPushButton::clicked, this, &Ttoroku_kiji::Button2Click);
    connectHandler(Button3, &QPushButton::clicked, this, &Ttoroku_kiji::Button3Click);
    connectHandler(Button4, &QPushButton::clicked, this, &Ttoroku_kiji::Button4Click);
}

void Ttoroku_kiji::FormCreate() {
    data::DM->IBDatabase1->setConnected(false);
}

void Ttoroku_kiji::PrepareNewArticle(const QString& shortDateText) {
    Edit5->setText(Copy(shortDateText, 1, 4));
    Edit6->setText(Copy(shortDateText, 6, 2));
    Edit7->setText(Copy(shortDateText, 9, 2));
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
    Edit4->clear();
    Memo1->clear();
    CheckBox1->setChecked(false);
    Label7->setText(kNewArticleMarker);
    Button4->setEnabled(false);
    m_loaded.reset();
    m_changedKeys.clear();
    ChangedNote->hide();
    focusTitle();
}

void Ttoroku_kiji::ShowArticleForEdit(const data::ArticleTexts& article) {
    Label7->setText(article.KEY1);
    setLoadedText(Edit1, article.TAITORU);
    setLoadedText(Edit3, article.GAIYOU);
    setLoadedText(Edit2, article.TAIOUSAKI);
    setLoadedText(Edit4, article.AITESAKI);
    Memo1->setPlainText(article.MEMO);
    setLoadedText(Edit5, article.LYEAR);
    setLoadedText(Edit6, article.LMONTH);
    setLoadedText(Edit7, article.LDAY);
    CheckBox1->setChecked(data::isDone(article.KANRYO));
    Button4->setEnabled(true);
    m_loaded = article;
    m_changedKeys.clear();
    ChangedNote->hide();
    focusTitle();
}

void Ttoroku_kiji::noteStoredMeanwhile(const std::optional<data::ArticleTexts>& stored) {
    if (!m_loaded || Label7->text() != m_loaded->KEY1)
        return;
    if (stored) {
        if (data::sameTexts(*stored, *m_loaded) || data::sameTexts(*stored, articleInControls()))
            return;
        ChangedNote->setText(QStringLiteral("この記事は、開いた後でほかの人が書き換えました。"));
    } else {
        ChangedNote->setText(QStringLiteral("この記事は、開いた後でほかの人が削除しました。"));
    }
    ChangedNote->setAccessibleName(ChangedNote->text());
    ChangedNote->show();
}

void Ttoroku_kiji::focusTitle() {
    // Typing starts at the title, wherever the tab order begins.
    Edit1->setFocus(Qt::OtherFocusReason);
    Edit1->selectAll();
}

void Ttoroku_kiji::Button1Click() {
    // Only web addresses are handed on (one without a scheme, "www.example.jp", as http);
    // anything else (a path, a program, another scheme) would otherwise be started by the
    // desktop.
    if (platform::openWebAddress(Edit2->text()) == platform::OpenResult::NotWebAddress)
        platform::MessageBox::ShowMessage(
            QStringLiteral("ブラウザで開けるのは Web アドレス（https://… や www.example.jp のようなもの）"
                           "だけです。"));
}

void Ttoroku_kiji::Button2Click() {
    Close();
}

data::ArticleTexts Ttoroku_kiji::articleInControls() const {
    data::ArticleTexts article;
    article.KEY1 = Label7->text();
    article.TAITORU = Edit1->text();
    article.GAIYOU = Edit3->text();
    article.TAIOUSAKI = Edit2->text();
    article.AITESAKI = Edit4->text();
    article.MEMO = Memo1->toPlainText();
    article.LYEAR = Edit5->text();
    article.LMONTH = Edit6->text();
    article.LDAY = Edit7->text();
    article.KANRYO = data::kanryoText(CheckBox1->isChecked());
    return article;
}

void Ttoroku_kiji::Button3Click() {
    using data::OperationKind;
    platform::LongOperation progress(this, QStringLiteral("記事の登録"));
    const data::PressSteps steps;
    // The connection first, as ever: a database that cannot be reached is said before the title.
    data::DM->run(
        OperationKind::Read, [](data::ArticleStore& store) { store.connect(); }, &progress);
    const auto disconnect = [&progress] {
        data::DM->run(
            OperationKind::Read, [](data::ArticleStore& store) { store.disconnect(); }, &progress);
    };
    if (!settleUnconfirmedWrite(progress)) {
        disconnect();
        return;
    }

    if (Edit1->text().isEmpty()) {
        // Nothing is written and nothing the user typed is lost: only the title is missing.
        platform::MessageBox::ShowMessage(QStringLiteral("記事案件、タイトルが空白です。"));
        disconnect();
        return;
    }
    const data::ArticleTexts article = articleInControls();
    QString done = QStringLiteral("登録しました。");
    if (article.KEY1 == kNewArticleMarker) {
        // The highest key before the article goes in: should its answer never come, the article
        // is recognised above it.
        auto highestKeyBefore = std::make_shared<std::atomic<qint32>>(std::numeric_limits<qint32>::max());
        try {
            data::DM->run(
                OperationKind::Write,
                [article, highestKeyBefore](data::ArticleStore& store) {
                    store.registerNew(article, [highestKeyBefore](qint32 key) { *highestKeyBefore = key; });
                },
                &progress);
        } catch (const data::WriteOutcomeUnknown&) {
            m_unconfirmed = data::UnconfirmedWrite{data::UnconfirmedWrite::Kind::Register, 0, article,
                                                   highestKeyBefore->load()};
            throw;
        }
    } else {
        // Converted before anything is written: a marker that is no key stops here.
        const qint32 key = StrToInt(article.KEY1);
        const std::optional<QString> stored = replaceLoaded(key, article, progress);
        if (!stored) {
            // Back to the form: nothing written, the form as the person typed it.
            disconnect();
            return;
        }
        done = *stored;
    }
    platform::MessageBox::ShowMessage(done);

    // Ready for a new article: with the marker "---" there is nothing to delete, so 削除 is off
    // as in a new form (pressed, it would only close the form, as if it had deleted).
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
    Memo1->clear();
    Label7->setText(kNewArticleMarker);
    Button4->setEnabled(false);
    m_loaded.reset();
    ChangedNote->hide();
    disconnect();
}

data::ArticleTexts Ttoroku_kiji::loadedArticleOf(qint32 key) const {
    // The form shows a key only with the article read under it; a key set otherwise has no
    // stored article to check against.
    if (!m_loaded || m_loaded->KEY1.trimmed() != QString::number(key))
        throw Error(
            QStringLiteral("表示中の記事（キー %1）は読み込まれていません。一覧から開き直してください。")
                .arg(key));
    return *m_loaded;
}

void Ttoroku_kiji::noteCrossing(const data::ArticleChangedMeanwhile& crossing) {
    if (!m_changedKeys.contains(crossing.key()))
        m_changedKeys.append(crossing.key());
}

std::optional<QString> Ttoroku_kiji::replaceLoaded(qint32 key, const data::ArticleTexts& article,
                                                   platform::OperationWatch& watch) {
    using data::OperationKind;
    const data::ArticleTexts loaded = loadedArticleOf(key);
    const auto unconfirmedReplace = [&] {
        m_unconfirmed = data::UnconfirmedWrite{data::UnconfirmedWrite::Kind::Replace, key, article, 0};
        m_changedKeys.append(key);
    };
    std::optional<data::ArticleChangedMeanwhile> crossing;
    try {
        data::DM->run(
            OperationKind::Write,
            [key, article, loaded](data::ArticleStore& store) { store.replace(key, article, loaded); },
            &watch);
        m_changedKeys.append(key);
        return QStringLiteral("登録しました。");
    } catch (const data::ArticleChangedMeanwhile& e) {
        crossing = e;
    } catch (const data::WriteOutcomeUnknown&) {
        unconfirmedReplace();
        throw;
    }
    // Each answer that writes may find the article changed again: the question is asked afresh.
    for (;;) {
        noteCrossing(*crossing);
        const bool deleted = deletedMeanwhile(*crossing);
        // An article deleted meanwhile is never stored again over its delete: the one who
        // deleted it meant it gone (the history keeps it, and brings it back under its key).
        const QList<platform::MessageBox::Choice> choices =
            deleted ? QList{kBackToForm, kStoreAsNew} : QList{kBackToForm, kStoreAsNew, kStoreOverTheirs};
        const int chosen = platform::MessageBox::Choose(replaceQuestion(*crossing), choices);
        if (chosen == 1)
            return registerAsNew(article, watch);
        if (chosen != 2)
            return std::nullopt;
        try {
            data::DM->run(
                OperationKind::Write,
                [key, article](data::ArticleStore& store) {
                    store.connect();
                    store.replaceOverTheirs(key, article);
                },
                &watch);
            return QStringLiteral("登録しました。相手の変更は履歴に残っています。");
        } catch (const data::ArticleChangedMeanwhile& e) {
            crossing = e;
        } catch (const data::WriteOutcomeUnknown&) {
            unconfirmedReplace();
            throw;
        }
    }
}

QString Ttoroku_kiji::registerAsNew(const data::ArticleTexts& article, platform::OperationWatch& watch) {
    using data::OperationKind;
    auto highestKeyBefore = std::make_shared<std::atomic<qint32>>(std::numeric_limits<qint32>::max());
    try {
        data::DM->run(
            OperationKind::Write,
            [article, highestKeyBefore](data::ArticleStore& store) {
                store.connect();
                store.registerNew(article, [highestKeyBefore](qint32 key) { *highestKeyBefore = key; });
            },
            &watch);
    } catch (const data::WriteOutcomeUnknown&) {
        m_unconfirmed = data::UnconfirmedWrite{data::UnconfirmedWrite::Kind::Register, 0, article,
                                               highestKeyBefore->load()};
        throw;
    }
    // The key the trigger gave it, found as an unconfirmed register is: the new article above
    // the highest key before it. It is stored whatever this read finds.
    const data::UnconfirmedWrite sent{data::UnconfirmedWrite::Kind::Register, 0, article,
                                      highestKeyBefore->load()};
    data::WriteFound found;
    try {
        found = data::DM->run(
            OperationKind::Read,
            [sent](data::ArticleStore& store) {
                store.connect();
                const data::WriteFound stored = data::findUnconfirmedWrite(store, sent);
                store.disconnect();
                return stored;
            },
            &watch);
    } catch (const Error&) {
        found = {}; // a failed or cancelled read: the article is stored all the same
    }
    if (!found.stored)
        return QStringLiteral("新しい記事として登録しました。");
    return QStringLiteral("新しい記事として登録しました（キー %1）。").arg(found.key);
}

bool Ttoroku_kiji::removeLoaded(qint32 key, platform::OperationWatch& watch) {
    using data::OperationKind;
    data::ArticleTexts expected = loadedArticleOf(key);
    bool overTheirs = false;
    for (;;) {
        try {
            data::DM->run(
                OperationKind::Write,
                [key, expected](data::ArticleStore& store) {
                    store.connect();
                    store.remove(key, expected);
                },
                &watch);
        } catch (const data::ArticleChangedMeanwhile& crossing) {
            noteCrossing(crossing);
            if (deletedMeanwhile(crossing)) {
                platform::MessageBox::ShowMessage(
                    whatHappened(crossing) + QStringLiteral("削除済みのため、ほかに行うことはありません。"));
                return true;
            }
            if (platform::MessageBox::Choose(deleteQuestion(crossing), {kBackToForm, kDeleteAnyway}) != 1)
                return false;
            // Deleted as the person saw it in the question; a further change asks again.
            expected = crossing.stored().value_or(expected);
            overTheirs = true;
            continue;
        } catch (const data::WriteOutcomeUnknown&) {
            m_unconfirmed = data::UnconfirmedWrite{data::UnconfirmedWrite::Kind::Delete, key, {}, 0};
            m_changedKeys.append(key);
            throw;
        }
        if (!overTheirs)
            m_changedKeys.append(key); // else noted with the crossing
        platform::MessageBox::ShowMessage(
            overTheirs ? QStringLiteral("削除しました。相手の変更は履歴に残っています。")
                       : QStringLiteral("削除しました。"));
        return true;
    }
}

bool Ttoroku_kiji::settleUnconfirmedWrite(platform::OperationWatch& watch) {
    if (!m_unconfirmed)
        return true;
    const data::UnconfirmedWrite write = *m_unconfirmed;
    // With what is stored now where the write was stored: the article the form then stands for.
    const auto [found, stored] = data::DM->run(
        data::OperationKind::Read,
        [write](data::ArticleStore& store) {
            const data::WriteFound where = data::findUnconfirmedWrite(store, write);
            std::optional<data::ArticleTexts> article;
            if (where.stored && write.kind != data::UnconfirmedWrite::Kind::Delete)
                article = store.load(where.key);
            return std::pair{where, article};
        },
        &watch);
    m_unconfirmed.reset();
    if (found.stored)
        m_loaded = stored;
    platform::MessageBox::ShowMessage(data::unconfirmedWriteMessage(write, found));
    if (!found.stored)
        return true; // as if the earlier press had not been: this one writes
    switch (write.kind) {
    case data::UnconfirmedWrite::Kind::Register:
        // The form now stands for the stored article: a further 登録 replaces it, never stores
        // it twice.
        Label7->setText(QString::number(found.key));
        Button4->setEnabled(true);
        return false;
    case data::UnconfirmedWrite::Kind::Delete:
        // The article is gone: a further 登録 stores the texts as a new article, openly.
        Label7->setText(kNewArticleMarker);
        Button4->setEnabled(false);
        return false;
    case data::UnconfirmedWrite::Kind::Replace:
        break;
    }
    return true;
}

void Ttoroku_kiji::Button4Click() {
    if (Label7->text() != kNewArticleMarker && platform::MessageBox::MessageDlgWarningYesNo(QStringLiteral(
                                                   "削除しますか？")) == platform::MessageBox::Answer::Yes) {
        using data::OperationKind;
        platform::LongOperation progress(this, QStringLiteral("記事の削除"));
        const data::PressSteps steps;
        const qint32 key = StrToInt(Label7->text());
        if (m_unconfirmed) {
            data::DM->run(
                OperationKind::Read, [](data::ArticleStore& store) { store.connect(); }, &progress);
            const bool goOn = settleUnconfirmedWrite(progress);
            data::DM->run(
                OperationKind::Read, [](data::ArticleStore& store) { store.disconnect(); }, &progress);
            if (!goOn)
                return;
        }
        if (!removeLoaded(key, progress))
            return; // back to the form, as it was
    }
    Close();
}

} // namespace casefolio::entry
