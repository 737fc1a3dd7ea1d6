/*
 * Keeps a timer, a wait cursor and a progress dialog for the lifetime of one object. Both step and
 * poll compare the elapsed time with the show delay and the update interval, then reach show,
 * which makes the dialog on first use and refreshes its text. They differ on cancel: step goes
 * through update, which processes events and throws Cancelled, while poll returns true and leaves
 * the stopping to its caller. The two timing values are shared by all operations.
 */
#include "LongOperation.h"

#include "platform/core/Error.h"

#include <QApplication>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <limits>

namespace casefolio::platform {

namespace {
// Between two repaints of the dialog and the windows.
constexpr qint64 kUpdateEveryMs = 50;
qint64 g_showAfterMs = LongOperation::kShowAfterMs;
qint64 g_updateEveryMs = kUpdateEveryMs;
} // namespace

void LongOperation::setTimingForTests(int showAfterMs, int updateEveryMs) {
    g_showAfterMs = showAfterMs < 0 ? kShowAfterMs : showAfterMs;
    g_updateEveryMs = updateEveryMs < 0 ? kUpdateEveryMs : updateEveryMs;
}

// The default for m_counted is built from m_label, as label has been moved from by then; this
// relies on m_label being declared before m_counted.
LongOperation::LongOperation(QWidget* parent, QString label, size_t total, QString counted)
    : m_parent(parent), m_label(std::move(label)), m_total(total),
      m_counted(counted.isEmpty() ? m_label + QStringLiteral("の件数") : std::move(counted)) {
    m_started.start();
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

// The QPointer is null if the parent has already destroyed the dialog, and deleting null does
// nothing. Override cursors stack, so this restore pairs with the constructor's set.
LongOperation::~LongOperation() {
    delete m_dialog.data();
    QApplication::restoreOverrideCursor();
}

void LongOperation::step(size_t done) {
    // The clock is read only now and then: a step per row must stay cheap.
    if ((++m_calls & 63u) != 0)
        return;
    const qint64 elapsed = m_started.elapsed();
    // Until the dialog exists only the show delay counts. With the usual timing, an update at 520
    // ms after one at 500 ms is skipped, and one at 550 ms goes through.
    if (elapsed < g_showAfterMs || (m_dialog && elapsed - m_lastUpdate < g_updateEveryMs))
        return;
    m_lastUpdate = elapsed;
    update(done);
}

bool LongOperation::poll(size_t done) {
    const qint64 elapsed = m_started.elapsed();
    if (elapsed >= g_showAfterMs && (!m_dialog || elapsed - m_lastUpdate >= g_updateEveryMs)) {
        m_lastUpdate = elapsed;
        show(done);
    }
    return m_dialog && m_dialog->wasCanceled();
}

void LongOperation::update(size_t done) {
    show(done);
    QCoreApplication::processEvents();
    // Processing events may have delivered the click on cancel or destroyed the dialog, hence the
    // fresh null test.
    if (m_dialog && m_dialog->wasCanceled())
        throw Cancelled(QStringLiteral("%1を取り消しました").arg(m_label));
}

void LongOperation::show(size_t done) {
    if (!m_dialog) {
        m_dialog = new QProgressDialog(m_parent);
        m_dialog->setObjectName(QStringLiteral("LongOperationProgress"));
        m_dialog->setWindowTitle(m_label);
        m_dialog->setCancelButtonText(QStringLiteral("キャンセル"));
        m_dialog->setWindowModality(Qt::WindowModal);
        // With these two on, reaching the maximum would reset and hide the dialog while the
        // operation may still be running.
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumDuration(0);
        const int maximum = static_cast<int>(std::min<size_t>(m_total, std::numeric_limits<int>::max()));
        m_dialog->setRange(0, maximum); // 0 to 0: an indeterminate bar
        describeProgress(*m_dialog, m_counted);
        m_dialog->show();
    }
    const QString text = m_total > 0 ? QStringLiteral("%1…（%2 / %3 件）").arg(m_label).arg(done).arg(m_total)
                                     : QStringLiteral("%1…（%2 件）").arg(m_label).arg(done);
    m_dialog->setLabelText(text);
    if (m_total > 0)
        m_dialog->setValue(static_cast<int>(std::min(done, m_total)));
    showProgressText(*m_dialog, text);
}

void describeProgress(QProgressDialog& dialog, const QString& counted) {
    if (auto* bar = dialog.findChild<QProgressBar*>())
        bar->setAccessibleName(counted);
    // Reads the window title, so the title must be set before this is called, as show does.
    if (auto* cancel = dialog.findChild<QPushButton*>())
        cancel->setAccessibleDescription(QStringLiteral("%1を取り消します（Esc）").arg(dialog.windowTitle()));
}

void showProgressText(QProgressDialog& dialog, const QString& text) {
    // The count itself: an indeterminate bar has no value a screen reader could read.
    if (auto* bar = dialog.findChild<QProgressBar*>())
        bar->setAccessibleDescription(text);
}

} // namespace casefolio::platform
