/*
 * Brings up the program's progress dialogs and hands each to the caller's save function. Two long
 * operations are staged with made-up counts; the export is a real one, started on a grid filled
 * with 100,000 rows and followed through its dialog by handling events until it has been
 * cancelled. The result is true only if each of the four pictures was taken and saved, but a
 * failed one does not stop those after it.
 */
#include "progress_screenshots.h"

#include "list/kiji_ichiran1.h"
#include "platform/widgets/LongOperation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QStringList>

using namespace casefolio;

namespace {

QProgressDialog* visibleDialog(QWidget& parent, const char* name) {
    // Several dialogs of the same name may hang below the window, so a hidden one is passed over.
    for (auto* dialog : parent.findChildren<QProgressDialog*>(QLatin1String(name)))
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

// A long operation stepped until its dialog shows, then pictured.
bool pictureLongOperation(list::Tkiji_ichiran& window, const QString& label, size_t total, size_t done,
                          const std::function<bool(QWidget*, const char*)>& save, const char* file) {
    // The timing is set for the class, not for one operation, so it is set before the operation is
    // made and set again after the inner scope has ended it.
    platform::LongOperation::setTimingForTests(0, 0);
    bool ok = false;
    {
        platform::LongOperation operation(&window, label, total);
        // One step need not bring up the dialog, so up to 256 are made, each with the same count.
        // If none does, ok stays false and nothing is saved.
        for (int i = 0; i < 64 * 4 && !visibleDialog(window, "LongOperationProgress"); ++i)
            operation.step(done);
        if (QProgressDialog* dialog = visibleDialog(window, "LongOperationProgress"))
            ok = save(dialog, file);
    }
    platform::LongOperation::setTimingForTests(-1, -1);
    return ok;
}

} // namespace

bool saveProgressPictures(list::Tkiji_ichiran& window,
                          const std::function<bool(QWidget*, const char*)>& save) {
    window.show();
    bool ok = pictureLongOperation(window, QStringLiteral("記事の読み込み"), 0, 12345, save,
                                   "progress-reading.png");
    // The call stands before "&& ok", so this picture is taken even when the first one failed.
    ok = pictureLongOperation(window, QStringLiteral("並び替え"), 100000, 42000, save, "progress-sort.png") &&
         ok;

    // The export of 100,000 articles, pictured while it writes rows and while it finishes the
    // file, then cancelled.
    list::TStringGrid& grid = *window.SGrid1;
    // Articles start at row 2. The count is kept one ahead of the row being filled: 3 before the
    // first article, 100,003 after the last, which leaves one empty row at the end.
    grid.setRowCount(3);
    for (int i = 0; i < 100000; ++i) {
        grid.setRows(i + 2, {QString::number(i + 1), QString(), QStringLiteral("2026/12/15"),
                             QStringLiteral("記事 %1").arg(i), QStringLiteral("概要"), QString(), QString(),
                             QStringLiteral("メモ ").repeated(400)});
        grid.setRowCount(grid.RowCount() + 1);
    }
    window.Button3Click();
    QElapsedTimer waiting;
    waiting.start();
    QProgressDialog* dialog = nullptr;
    // Handling events here is what lets the dialog appear. The loop also ends when the export
    // does, and its clock runs on into the next wait, so both share the 120 seconds.
    while (window.exportRunning() && !(dialog = visibleDialog(window, "ExportProgress")) &&
           waiting.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ok = dialog && save(dialog, "progress-export.png") && ok;
    // Then while the file is put together, once every row is in.
    while (dialog && window.exportRunning() && !dialog->labelText().contains(QStringLiteral("仕上げ")) &&
           waiting.elapsed() < 120000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The export must still be running: if it ended before this stage was seen, the result is
    // false and the dialog is not touched.
    ok = dialog && window.exportRunning() && save(dialog, "progress-export-finishing.png") && ok;
    if (dialog)
        dialog->findChild<QPushButton*>()->click();
    // The click only asks for the end. Events are handled until the export has really stopped,
    // however long that takes, so the caller gets the window back with no export running.
    while (window.exportRunning())
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return ok;
}
