// The database password never leaves memory: after a whole session against the real server
// (a refused password, then the right one; register, list, open, replace, a failed register,
// delete), no file the program wrote (settings, cache, engine files, the working folder) and
// nothing it printed or showed contains it.
//
// The session runs in a child process of this test with a HOME of its own, so that everything
// it writes lands in one folder, and its output is captured whole.

#include "app/Project1.h"
#include "data/program/DM1.h"
#include "entry/toroku_kiji1.h"
#include "list/kiji_ichiran1.h"
#include "platform/core/Settings.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/MessageBox.h"
#include "support/ProgramProcess.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <string>

using namespace casefolio;
using platform::MessageBox;

namespace {

// The child: one session as the user would have it. Prints every box it would have shown.
int runSession() {
    std::string line;
    std::getline(std::cin, line);
    const QString password = QString::fromStdString(line);

    app::initializeApplication();
    MessageBox::setTestMode(true);
    int asked = 0;
    platform::Settings::setPasswordPrompt([&](const QString&) -> std::optional<QString> {
        ++asked;
        return asked == 1 ? QStringLiteral("not-the-password") : password;
    });
    platform::Settings::setDatabaseUserName(QStringLiteral("SYSDBA"));
    auto components = app::createComponents();
    entry::Ttoroku_kiji& form = *entry::toroku_kiji;
    list::Tkiji_ichiran& list = *list::kiji_ichiran;
    list.showEntryForm = [] {};

    auto press = [](auto handler) { platform::runHandler(handler); };
    form.PrepareNewArticle(QStringLiteral("2026/12/15"));
    form.Edit1->setText(QStringLiteral("秘密の記事"));
    press([&] { form.Button3Click(); }); // refused password
    form.Edit1->setText(QStringLiteral("秘密の記事"));
    press([&] { form.Button3Click(); }); // asked again, right password
    form.Edit1->setText(QStringLiteral("二つ目"));
    press([&] { form.Button3Click(); });

    list.OpenWithAllArticles();
    list.show();
    list::TStringGrid& g = *list.SGrid1;
    g.flush();
    g.setRow(2);
    list.SGrid1DblClickAt(
        QPoint(g.viewport()->x() + g.horizontalHeader()->sectionViewportPosition(3 - g.FixedCols()) +
                   g.ColWidths(3) / 2,
               g.viewport()->y() + g.verticalHeader()->sectionViewportPosition(2 - g.FixedRows()) +
                   g.RowHeights(2) / 2));
    list.hide();
    form.Edit3->setText(QStringLiteral("書き換えた"));
    press([&] { form.Button3Click(); }); // replace

    form.Label7->setText(QString()); // an article gone from the list: the register fails
    form.Edit1->setText(QStringLiteral("失敗"));
    press([&] { form.Button3Click(); });

    list.OpenWithAllArticles();
    list.show();
    g.flush();
    g.setRow(3);
    list.SGrid1DblClickAt(
        QPoint(g.viewport()->x() + g.horizontalHeader()->sectionViewportPosition(3 - g.FixedCols()) +
                   g.ColWidths(3) / 2,
               g.viewport()->y() + g.verticalHeader()->sectionViewportPosition(3 - g.FixedRows()) +
                   g.RowHeights(3) / 2));
    list.hide();
    MessageBox::setNextAnswer(MessageBox::Answer::Yes);
    press([&] { form.Button4Click(); }); // delete the second article
    list.OpenWithAllArticles();

    for (const auto& shown : MessageBox::takeShown())
        std::printf("shown: %s\n", shown.text.toUtf8().constData());
    std::printf("password asked %d times\n", asked);
    components.reset();
    std::printf("session finished\n");
    return 0;
}

// Every place a text can hide in a file.
QList<QByteArray> encodings(const QString& secret) {
    QByteArray utf16le, utf16be;
    for (QChar c : secret) {
        const char lo = static_cast<char>(c.unicode() & 0xff);
        const char hi = static_cast<char>(c.unicode() >> 8);
        utf16le.append(lo).append(hi);
        utf16be.append(hi).append(lo);
    }
    return {secret.toUtf8(), utf16le, utf16be, secret.toUtf8().toBase64()};
}

} // namespace

class TestSecrets : public QObject {
    Q_OBJECT
  private slots:
    void passwordNeverWritten() {
        const QString password = test::serverPassword();
        if (password.isEmpty())
            QSKIP("no Firebird server was started for this run");
        QVERIFY2(password.size() >= 6, "the server's password is too short to search for");

        const QString database = test::newServerDatabase(QStringLiteral("secrets"));

        QTemporaryDir base;
        QVERIFY(base.isValid());
        const QString home = base.filePath(QStringLiteral("home"));
        const QString work = base.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(work));
        test::writeFile(work + QStringLiteral("/connect.ini"), test::serverConnectIni(database));
        const QString runtime = base.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // Nothing of this process's environment but what a desktop session gives a program.
        QProcess session;
        QVERIFY(test::startProgram(session, QCoreApplication::applicationFilePath(),
                                   {QStringLiteral("--session")},
                                   {.folder = work,
                                    .home = home,
                                    .environment = {QStringLiteral("XDG_RUNTIME_DIR=") + runtime},
                                    .bareEnvironment = true,
                                    .channels = QProcess::MergedChannels,
                                    .input = password.toUtf8() + "\n"}));
        QVERIFY(session.waitForFinished(180000));
        const QByteArray output = session.readAll();
        qInfo("%s", output.constData());
        QCOMPARE(session.exitStatus(), QProcess::NormalExit);
        QCOMPARE(session.exitCode(), 0);

        // The session did its work: one refused password, every operation reached the server.
        const QString text = QString::fromUtf8(output);
        QVERIFY2(text.contains(QStringLiteral("session finished")), output.constData());
        QVERIFY2(text.contains(QStringLiteral("password asked 2 times")), output.constData());
        QCOMPARE(text.count(QStringLiteral("shown: 登録しました。")), 3);
        QVERIFY2(text.contains(QStringLiteral("shown: 削除しました。")), output.constData());
        QCOMPARE(
            test::queryColumn(database, QStringLiteral("SELECT TAITORU || '/' || GAIYOU FROM LIST_TOROKU")),
            QStringList{QStringLiteral("秘密の記事/書き換えた")});

        // Nothing it printed or showed, and no file it wrote, holds the password.
        const QList<QByteArray> needles = encodings(password);
        for (const QByteArray& needle : needles)
            QVERIFY2(!output.contains(needle), "the password appears in the program's output");
        int files = 0;
        bool sawSettings = false;
        QDirIterator it(base.path(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue; // sockets and the like
            const QByteArray contents = file.readAll();
            ++files;
            sawSettings = sawSettings || path.endsWith(QStringLiteral("casefolio.conf"));
            for (const QByteArray& needle : needles)
                QVERIFY2(!contents.contains(needle),
                         qPrintable(QStringLiteral("the password is in ") + path));
        }
        QVERIFY2(sawSettings, "the settings file was not written where it was looked for");
        QVERIFY(files >= 2);
        test::execute(database, QStringLiteral("DELETE FROM LIST_TOROKU"));
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 2 && qstrcmp(argv[1], "--session") == 0)
        return runSession();
    TestSecrets t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_secrets.moc"
