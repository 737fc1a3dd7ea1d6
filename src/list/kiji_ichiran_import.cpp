#include "ImportDialog.h"
#include "data/program/ArticleImport.h"
#include "data/program/DM1.h"
#include "kiji_ichiran1.h"
#include "platform/widgets/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

namespace casefolio::list {

QString chooseImportFileByDialog(QWidget* parent) {
    return QFileDialog::getOpenFileName(
        parent, QStringLiteral("取り込むファイルを選ぶ"),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QStringLiteral("ワークブック・CSV ファイル (*.xlsx *.xlsm *.csv *.txt *.tsv);;"
                       "Excel ブック (*.xlsx *.xlsm);;CSV・テキストファイル (*.csv *.txt *.tsv);;"
                       "すべてのファイル (*)"));
}

// "取り込み…": an office's existing list into the database. The dialog shows the file as it would
// be stored and stores it; the list then shows every article, the new ones among them.
void Tkiji_ichiran::Button5Click() {
    const QString path = chooseImportFile();
    if (path.isEmpty())
        return;
    // The same file again would store its articles a second time.
    if (const std::optional<QDateTime> when =
            data::wasImportedBefore(path, data::DM->IBDatabase1->Connection)) {
        const QString question =
            QStringLiteral("ファイル「%1」は %2 に、このデータベースへ取り込み済みです。もう一度取り込むと、"
                           "同じ記事が重ねて登録されます。\n\n取り込みますか？")
                .arg(QFileInfo(path).fileName(), when->toString(QStringLiteral("yyyy/MM/dd HH:mm")));
        if (platform::MessageBox::MessageDlgWarningYesNo(question) != platform::MessageBox::Answer::Yes)
            return;
    }
    std::optional<ImportDialog> dialog;
    {
        // A large workbook's first rows may take a moment.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        dialog.emplace(import::ImportFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath())), this);
    }
    showImportDialog(*dialog);
    if (!dialog->outcome())
        return;
    const data::ImportOutcome outcome = *dialog->outcome();
    dialog.reset();
    OpenWithAllArticles();
    platform::MessageBox::ShowMessage(ImportDialog::summaryText(outcome));
}

} // namespace casefolio::list
