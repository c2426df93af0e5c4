#pragma once

#include "workflows/ArchiveRun.h"

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QProgressBar;
class QPushButton;

namespace efatura::gui {

class Efaturafrm;

// "Arşivle" of a list page: keeps every document of the page's date range that was sent or accepted
// here, XML and PDF, in the firm's archive folder (ArchiveRun.h), as `efatura-cli archive` does. The
// run is awaited, so the window stays usable; "İptal" stops it before the next document (those under
// way are finished whole, and the next run fetches the rest). The summary is shown when it ends.
//
// The page puts `archiveButton` among its tools and the bar itself (progress, Cancel, the last
// summary) on a line of its own; the bar is hidden until the first run.
class ArchiveBar : public QWidget {
    Q_OBJECT
public:
    // The page's date range: the dates its list is asked for.
    using Range = std::function<std::pair<QDate, QDate>()>;
    ArchiveBar(Efaturafrm *window, Range range, QWidget *parent);

    QPushButton *archiveButton; // "Arşivle"
    QProgressBar *progressBar;  // documents handled of those found, during a run
    QPushButton *cancelButton;  // "İptal", during a run
    QLabel *summaryLabel;       // the last run's summary

    QCoro::Task<> archiveClick();
    void cancelClick();
    bool running() const { return m_control.has_value(); }

signals:
    // A run has ended, whatever its outcome (for tests and the page).
    void archiveFinished();

private:
    void showProgress(const ArchiveProgress &progress);
    void setRunning(bool running);
    QString reportText(const ArchiveReport &report, const QString &folder) const;

    Efaturafrm *m_window;
    Range m_range;
    std::optional<ArchiveControl> m_control;
};

} // namespace efatura::gui
