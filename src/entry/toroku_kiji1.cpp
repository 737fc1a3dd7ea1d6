#include "toroku_kiji1.h"

#include "MemoEdit.h"
#include "data/DM1.h"
#include "platform/Convert.h"
#include "platform/Error.h"
#include "platform/ErrorBox.h"
#include "platform/MessageBox.h"
#include "platform/WebAddress.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QValidator>

namespace casefolio::entry {

Ttoroku_kiji* toroku_kiji = nullptr;

namespace {

const QString kNewArticleMarker = QStringLiteral("---");

// A line edit's length limit may cut a pasted or typed text between the two halves of a
// surrogate pair; the lone half is dropped rather than stored as a broken character.
class PairedSurrogatesValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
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
};

QLineEdit* makeEdit(QWidget* parent, const char* name, int left, int top, int width, int height,
                    int maxLength) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(left, top, width, height);
    edit->setMaxLength(maxLength);
    edit->setValidator(new PairedSurrogatesValidator(edit));
    return edit;
}

// The date fields take digits: no input method composition in them.
void dateFieldLook(QLineEdit* edit) {
    edit->setFont(platform::windowFont(10));
    edit->setAttribute(Qt::WA_InputMethodEnabled, false);
}

data::IBQuery& query() {
    return *data::DM->IBQuery1;
}
data::IBDatabase& database() {
    return *data::DM->IBDatabase1;
}

// How many times a register waits for its turn before it gives up and says so.
constexpr int kTurnAttempts = 50;

const QString kBusyMessage = QStringLiteral("他の利用者が同時に記事を登録しているため、登録できませんでした。"
                                            "入力した内容はそのままです。もう一度「登録」を押してください。");

// The server's refusal when two transactions want the same row at once. "cannot update erased
// record" comes from the trigger switch's own bookkeeping in the system tables when another
// program is cleaning up old versions of the same records at that moment; nothing was stored
// and a second press goes through.
bool isConcurrencyConflict(const DatabaseError& error) {
    const QString& text = error.message();
    return text.contains(QLatin1String("update conflicts with concurrent update")) ||
           text.contains(QLatin1String("deadlock")) || text.contains(QLatin1String("lock conflict")) ||
           text.contains(QLatin1String("cannot update erased record"));
}

// Takes the register turn in the runner's transaction: the row lock of REGISTER_LOCK, held
// until that transaction ends; it waits while another register holds it. Should the server
// answer the wait with an update conflict once the holder commits (server versions differ),
// the row is free by then, so ask again.
// A database made before register operations took turns has no REGISTER_LOCK: add it, on a
// connection of its own so that it is committed at once. Another program doing the same at the
// same moment makes one of the two statements fail harmlessly.
void createRegisterLockTable(const data::IBDatabase& like) {
    data::IBDatabase db;
    db.DatabaseName = like.DatabaseName;
    db.Params = like.Params;
    db.SQLDialect = like.SQLDialect;
    data::IBTransaction transaction;
    transaction.setDefaultDatabase(&db);
    data::IBQuery q;
    q.Database = &db;
    q.Transaction = &transaction;
    for (const char* statement : {"CREATE TABLE REGISTER_LOCK (ID INTEGER NOT NULL PRIMARY KEY)",
                                  "INSERT INTO REGISTER_LOCK (ID) VALUES (1)"}) {
        try {
            q.SQL.Clear();
            q.SQL.Add(QLatin1String(statement));
            q.ExecSQL();
            transaction.Commit();
        } catch (const DatabaseError&) {
            db.AbandonConnection();
        }
    }
    db.setConnected(false);
}

bool isMissingRegisterLock(const DatabaseError& error) {
    return error.message().contains(QLatin1String("REGISTER_LOCK")) &&
           error.message().contains(QLatin1String("Table unknown"));
}

void lockRegisterRow(data::IBQuery& q) {
    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("UPDATE REGISTER_LOCK SET ID = ID WHERE ID = 1"));
    bool created = false;
    for (int attempt = 1;; ++attempt) {
        try {
            q.ExecSQL();
            return;
        } catch (const DatabaseError& e) {
            if (!created && q.Database && isMissingRegisterLock(e)) {
                createRegisterLockTable(*q.Database);
                created = true;
                continue;
            }
            if (!isConcurrencyConflict(e))
                throw;
            if (attempt == kTurnAttempts)
                throw DatabaseError(kBusyMessage);
        }
    }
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
    {
        QPalette palette = CheckBox1->palette();
        palette.setColor(QPalette::WindowText, platform::clRed());
        palette.setColor(QPalette::ButtonText, platform::clRed());
        CheckBox1->setPalette(palette);
    }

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

    setTabOrder(Edit1, Edit3);
    setTabOrder(Edit3, Edit2);
    setTabOrder(Edit2, Edit4);
    setTabOrder(Edit4, Memo1);
    setTabOrder(Memo1, Button3);
    setTabOrder(Button3, Button2);
    setTabOrder(Button2, Button1);
    setTabOrder(Button1, CheckBox1);
    setTabOrder(CheckBox1, Edit5);
    setTabOrder(Edit5, Edit6);
    setTabOrder(Edit6, Edit7);
    setTabOrder(Edit7, Button4);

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
}

void Ttoroku_kiji::ShowArticleForEdit(const data::ArticleTexts& article) {
    Label7->setText(article.KEY1);
    Edit1->setText(article.TAITORU);
    Edit3->setText(article.GAIYOU);
    Edit2->setText(article.TAIOUSAKI);
    Edit4->setText(article.AITESAKI);
    Memo1->setPlainText(article.MEMO);
    Edit5->setText(article.LYEAR);
    Edit6->setText(article.LMONTH);
    Edit7->setText(article.LDAY);
    CheckBox1->setChecked(article.KANRYO == QLatin1String("1"));
    Button4->setEnabled(true);
}

void Ttoroku_kiji::Button1Click() {
    // Only web addresses are handed on; anything else (a path, a program, another scheme)
    // would otherwise be started by the desktop.
    if (platform::openWebAddress(Edit2->text()) == platform::OpenResult::NotWebAddress)
        platform::MessageBox::ShowMessage(QStringLiteral(
            "ブラウザで開けるのは Web アドレス（http:// または https:// で始まるもの）だけです。"));
}

void Ttoroku_kiji::Button2Click() {
    Close();
}

void Ttoroku_kiji::Button3Click() {
    database().setConnected(true);
    data::DM->IBTransaction1->setDefaultDatabase(&database());
    query().Database = &database();

    if (Edit1->text().isEmpty()) {
        platform::MessageBox::ShowMessage(QStringLiteral("記事案件、タイトルが空白です。"));
    } else {
        try {
            if (Label7->text() == kNewArticleMarker) {
                registerNewArticle();
            } else {
                // Converted before anything is written: a marker that is no key stops here.
                replaceArticle(StrToInt(Label7->text()));
            }
        } catch (const DatabaseError& e) {
            // Another user's register got in the way: nothing was stored, the form keeps the
            // article, and the user is told to press again rather than shown the server's words.
            if (isConcurrencyConflict(e))
                throw DatabaseError(kBusyMessage + QLatin1Char('\n') + e.message());
            throw;
        }
        platform::MessageBox::ShowMessage(QStringLiteral("登録しました。"));
    }

    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
    Memo1->clear();
    Label7->setText(kNewArticleMarker);
    database().setConnected(false);
}

void Ttoroku_kiji::registerNewArticle() {
    auto& q = query();
    q.SQL.Clear();
    q.Close();
    // Register operations take turns: no replace can have the key trigger off while this
    // article goes in. The turn ends with this operation's commit (or its error clean-up).
    lockRegisterRow(q);
    ensureKeyTriggerActive();

    q.SQL.Clear();
    q.SQL.Add(QStringLiteral("ALTER TRIGGER TRG_REPORT"));
    q.Open();

    q.SQL.Clear();
    addInsertStatement();
    q.Close();
    bindArticle(0);
    q.Open();

    database().setConnected(false);
}

// Under the register turn no replace is running, so a key trigger found off is what a replace
// that stopped half-way (a crash) left behind; a new article would then be stored under the 0
// it passes. Switch it on, committed, then take the turn again (the commit ended it) and look
// once more.
void Ttoroku_kiji::ensureKeyTriggerActive() {
    auto& q = query();
    for (int round = 0;; ++round) {
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("SELECT RDB$TRIGGER_INACTIVE FROM RDB$TRIGGERS"));
        q.SQL.Add(QStringLiteral("WHERE RDB$TRIGGER_NAME = 'TRG_REPORT';"));
        q.Open();
        const bool inactive = !q.Eof() && q.FieldByName(QStringLiteral("RDB$TRIGGER_INACTIVE")).AsString() ==
                                              QLatin1String("1");
        q.Close();
        if (!inactive)
            return;
        if (round == 3)
            throw DatabaseError(
                QStringLiteral("記事番号を振るトリガー TRG_REPORT を有効にできませんでした。"));
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("ALTER TRIGGER TRG_REPORT ACTIVE ;"));
        q.ExecSQL();
        database().setConnected(false);
        database().setConnected(true);
        lockRegisterRow(q);
    }
}

// The replace's turn: the register row locked on the form's own second connection, so that
// it outlasts the commits of the replace itself. It waits while another register holds it.
void Ttoroku_kiji::takeReplaceTurn() {
    RegisterLockDatabase.DatabaseName = database().DatabaseName;
    RegisterLockDatabase.Params = database().Params;
    RegisterLockDatabase.LoginPrompt = database().LoginPrompt;
    RegisterLockDatabase.SQLDialect = database().SQLDialect;
    RegisterLockTransaction.Params = {QStringLiteral("read_committed"), QStringLiteral("no_rec_version"),
                                      QStringLiteral("wait")};
    RegisterLockTransaction.setDefaultDatabase(&RegisterLockDatabase);
    RegisterLockQuery.Database = &RegisterLockDatabase;
    RegisterLockQuery.Transaction = &RegisterLockTransaction;
    try {
        RegisterLockDatabase.setConnected(true);
        lockRegisterRow(RegisterLockQuery);
    } catch (...) {
        releaseReplaceTurn();
        throw;
    }
}

// Rolled back, not committed: the lock row is left as it was.
void Ttoroku_kiji::releaseReplaceTurn() noexcept {
    RegisterLockDatabase.AbandonConnection();
}

void Ttoroku_kiji::replaceArticle(qint32 key) {
    // A transaction still open on the connection (an operation that stopped without its
    // clean-up) would be committed by the disconnect below anyway; commit it before waiting for
    // the turn, which it might hold itself.
    if (data::DM->IBTransaction1->InTransaction())
        data::DM->IBTransaction1->Commit();
    // The key trigger goes off for every connection until this replace ends: no other
    // register may run meanwhile.
    takeReplaceTurn();

    auto& q = query();
    try {
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("ALTER TRIGGER TRG_REPORT INACTIVE ;"));
        q.ExecSQL();
    } catch (...) {
        releaseReplaceTurn();
        throw;
    }

    try {
        database().setConnected(false);
        database().setConnected(true);

        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("DELETE FROM LIST_TOROKU"));
        q.SQL.Add(QStringLiteral("WHERE"));
        q.SQL.Add(QStringLiteral("  (KEY1   = :KEY1  );"));
        q.ParamByName(QStringLiteral("KEY1")).setAsInteger(key);
        q.ExecSQL();

        q.SQL.Clear();
        addInsertStatement();
        q.Close();
        bindArticle(key);
        q.Open();

        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("ALTER TRIGGER TRG_REPORT ACTIVE ;"));
        q.ExecSQL();
        database().setConnected(false);
        database().setConnected(true);
        database().setConnected(false);
    } catch (...) {
        // Neither the stored article nor the key trigger may stay lost: undo the delete, put
        // the trigger back on (still in our turn), then report the original error.
        restoreAfterFailedReplace();
        releaseReplaceTurn();
        throw;
    }
    releaseReplaceTurn();
}

void Ttoroku_kiji::restoreAfterFailedReplace() noexcept {
    try {
        data::DM->IBDatabase1->AbandonConnection(); // rolls the open transaction back
        database().setConnected(true);
        auto& q = query();
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("ALTER TRIGGER TRG_REPORT ACTIVE ;"));
        q.ExecSQL();
        database().setConnected(false);
    } catch (...) {
        // The first error is the one the user sees; a trigger still left off is switched on
        // by the next new article.
        try {
            data::DM->IBDatabase1->AbandonConnection();
        } catch (...) {
        }
    }
}

void Ttoroku_kiji::addInsertStatement() {
    static const char* const lines[] = {
        "INSERT INTO LIST_TOROKU",
        "(",
        "  KEY1,",
        "  TAITORU,",
        "  GAIYOU,",
        "  TAIOUSAKI,",
        "  AITESAKI,",
        "  MEMO,",
        "  LYEAR,",
        "  LMONTH,",
        "  LDAY,",
        "  KANRYO",
        ")",
        "VALUES",
        "(",
        "  :KEY1,",
        "  :TAITORU,",
        "  :GAIYOU,",
        "  :TAIOUSAKI,",
        "  :AITESAKI,",
        "  :MEMO,",
        "  :LYEAR,",
        "  :LMONTH,",
        "  :LDAY,",
        "  :KANRYO",
        ");",
    };
    for (const char* line : lines)
        query().SQL.Add(QLatin1String(line));
}

void Ttoroku_kiji::bindArticle(qint32 key) {
    auto& q = query();
    q.ParamByName(QStringLiteral("KEY1")).setAsInteger(key);
    q.ParamByName(QStringLiteral("TAITORU")).setAsString(Edit1->text());
    q.ParamByName(QStringLiteral("GAIYOU")).setAsString(Edit3->text());
    q.ParamByName(QStringLiteral("TAIOUSAKI")).setAsString(Edit2->text());
    q.ParamByName(QStringLiteral("AITESAKI")).setAsString(Edit4->text());
    q.ParamByName(QStringLiteral("MEMO")).setAsString(Memo1->toPlainText());
    q.ParamByName(QStringLiteral("LYEAR")).setAsString(Edit5->text());
    q.ParamByName(QStringLiteral("LMONTH")).setAsString(Edit6->text());
    q.ParamByName(QStringLiteral("LDAY")).setAsString(Edit7->text());
    q.ParamByName(QStringLiteral("KANRYO"))
        .setAsString(CheckBox1->isChecked() ? QStringLiteral("1") : QStringLiteral("2"));
}

void Ttoroku_kiji::Button4Click() {
    if (Label7->text() != kNewArticleMarker && platform::MessageBox::MessageDlgWarningYesNo(QStringLiteral(
                                                   "削除しますか？")) == platform::MessageBox::Answer::Yes) {
        auto& q = query();
        q.SQL.Clear();
        q.SQL.Add(QStringLiteral("DELETE FROM LIST_TOROKU"));
        q.SQL.Add(QStringLiteral("WHERE"));
        q.SQL.Add(QStringLiteral("  (key1   = :key1  );"));
        q.ParamByName(QStringLiteral("key1")).setAsInteger(StrToInt(Label7->text()));
        q.ExecSQL();
        // Committed before the user is told it is done.
        database().setConnected(false);
        platform::MessageBox::ShowMessage(QStringLiteral("削除しました。"));
    }
    Close();
}

} // namespace casefolio::entry
