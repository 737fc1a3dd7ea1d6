#include "ExportCleanup.h"
#include "SheetExport.h"
#include "data/articles/ArticleStore.h"
#include "data/program/ArticleChangeListener.h"
#include "kiji_ichiran1.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/LongOperation.h"
#include "platform/widgets/MessageBox.h"

#include <QProgressDialog>
#include <QTimer>

namespace casefolio::list {

// A running export is cancelled and waited for; the change listener stops.
Tkiji_ichiran::~Tkiji_ichiran() = default;

bool Tkiji_ichiran::exportRunning() const {
    return m_export != nullptr;
}

// "エクセルで表示": the list as shown, after any search or sort, goes into a new workbook that
// the spreadsheet program opens. Neither the grid nor the database is touched.
void Tkiji_ichiran::Button3Click() {
    if (m_export) {
        platform::MessageBox::ShowMessage(QStringLiteral("書き出し中です。終わるまでお待ちください。"));
        return;
    }
    // The grid's rows as they are now; what the window does to them afterwards stays out.
    SheetSnapshot snapshot = SheetSnapshot::fromGridRows(SGrid1->RowCount(), SGrid1->ColCount(),
                                                         [this](int row) { return SGrid1->sharedRow(row); });
    const QString folder = exportFolder();
    offerToRemoveOldExports(folder, QDateTime::currentDateTime());
    setCursor(Qt::BusyCursor);
    m_export =
        std::make_unique<WorkbookWriteJob>(std::move(snapshot), folder, QDateTime::currentDateTime(), [this] {
            QMetaObject::invokeMethod(this, &Tkiji_ichiran::finishExport, Qt::QueuedConnection);
        });
    showExportProgress();
}

void Tkiji_ichiran::showExportProgress() {
    if (!m_exportProgress) {
        // Not modal: the window goes on answering while the workbook is written.
        m_exportProgress = new QProgressDialog(this);
        m_exportProgress->setObjectName(QStringLiteral("ExportProgress"));
        m_exportProgress->setWindowTitle(QStringLiteral("エクセルで表示"));
        m_exportProgress->setLabelText(QStringLiteral("ワークブックに書き出しています…"));
        m_exportProgress->setCancelButtonText(QStringLiteral("キャンセル"));
        m_exportProgress->setWindowModality(Qt::NonModal);
        m_exportProgress->setAutoClose(false);
        m_exportProgress->setAutoReset(false);
        m_exportProgress->setMinimumDuration(500);
        platform::describeProgress(*m_exportProgress, QStringLiteral("書き出した行の件数"));
        connect(m_exportProgress, &QProgressDialog::canceled, this, [this] {
            if (m_export)
                m_export->cancel();
        });
        m_exportTimer = new QTimer(this);
        m_exportTimer->setInterval(100);
        connect(m_exportTimer, &QTimer::timeout, this, [this] {
            if (!m_export || m_export->cancelled())
                return;
            // Putting the file together takes a while of its own, with nothing to count: the
            // label says so over a full bar. (A busy bar's animation repainted the dialog some
            // sixty times a second beside the writing thread; the export took a tenth longer.)
            if (m_export->finishing()) {
                const QString finishing =
                    QStringLiteral("ワークブックを仕上げています…（%1 件）").arg(m_export->rowCount());
                if (m_exportProgress->labelText() != finishing) {
                    m_exportProgress->setLabelText(finishing);
                    platform::showProgressText(*m_exportProgress, finishing);
                }
            }
            m_exportProgress->setValue(static_cast<int>(m_export->rowsWritten()));
        });
    }
    m_exportProgress->reset();
    m_exportProgress->setRange(0, static_cast<int>(m_export->rowCount()));
    const QString writing =
        QStringLiteral("ワークブックに書き出しています…（%1 件）").arg(m_export->rowCount());
    m_exportProgress->setLabelText(writing);
    platform::showProgressText(*m_exportProgress, writing);
    // Shown by itself once the write has taken half a second.
    m_exportProgress->setValue(0);
    m_exportTimer->start();
}

void Tkiji_ichiran::finishExport() {
    if (!m_export)
        return;
    m_export->wait();
    const std::unique_ptr<WorkbookWriteJob> job = std::move(m_export);
    m_exportTimer->stop();
    m_exportProgress->reset();
    m_exportProgress->hide();
    unsetCursor();
    platform::runHandler([&] {
        if (const std::exception_ptr error = job->error()) {
            try {
                std::rethrow_exception(error);
            } catch (const WriteCancelled&) {
                return; // nothing written, nothing to say
            }
        }
        rememberWrittenExport(job->path());
        openWrittenWorkbook(job->path());
    });
    emit exportFinished();
}

} // namespace casefolio::list
