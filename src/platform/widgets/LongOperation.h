#pragma once

#include "platform/core/OperationWatch.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <cstddef>

class QProgressDialog;
class QWidget;

namespace casefolio::platform {

// What the user sees while a long operation runs: a busy cursor at once and, once it has taken
// half a second, a modal progress dialog ("n 件" of how many, or an indeterminate bar when the
// count is not known) with a cancel button, the windows repainting meanwhile. Work on the
// window's own thread calls step(); after the cancel button, the next step throws
// casefolio::Cancelled, which ends the handler there as an error would, with nothing shown.
// Work on the data layer's worker is watched through poll() (OperationWatch), which says
// whether the cancel button was pressed.
class LongOperation : public OperationWatch {
  public:
    // total 0: the count is not known. counted names what is counted, for a screen reader
    // ("読み込んだ記事の件数"); empty: "<label>の件数".
    LongOperation(QWidget* parent, QString label, size_t total = 0, QString counted = QString());
    ~LongOperation() override;
    LongOperation(const LongOperation&) = delete;
    LongOperation& operator=(const LongOperation&) = delete;

    // done items so far; cheap enough to call for every row.
    void step(size_t done);
    // The same from the window's event loop while the work runs elsewhere: whether the person
    // pressed キャンセル.
    bool poll(size_t done) override;

    // How long an operation runs before its dialog shows.
    static constexpr int kShowAfterMs = 500;
    // For tests: the dialog after showAfterMs, and updated at most every updateEveryMs
    // (negative values restore the usual timing).
    static void setTimingForTests(int showAfterMs, int updateEveryMs);

  private:
    void update(size_t done);
    void show(size_t done);

    QWidget* m_parent;
    QString m_label;
    size_t m_total;
    QString m_counted;
    unsigned m_calls = 0;
    QElapsedTimer m_started;
    qint64 m_lastUpdate = 0;
    QPointer<QProgressDialog> m_dialog;
};

// For a screen reader: the dialog's bar is named after what it counts ("記事の読み込みの件数") and
// its cancel button says what it stops.
void describeProgress(QProgressDialog& dialog, const QString& counted);
// The dialog's text as the bar's description, so that the count is read with the bar.
void showProgressText(QProgressDialog& dialog, const QString& text);

} // namespace casefolio::platform
