/*
 * A row for archiving the documents of a date range, driven by a separate `archiveButton` that is
 * parented to the caller's widget rather than to the bar. The bar stays hidden until the first
 * run. `archiveClick` reads the range from `m_range`, creates `m_control` with a progress callback
 * and awaits `archiveRange` on the window's web service. It then shows a summary and a message box
 * and emits `archiveFinished`. `setRunning` switches the button, progress bar and cancel button
 * together and drops `m_control` when a run ends, which also makes `cancelClick` do nothing from
 * then on.
 */
#include "ArchiveBar.h"

#include "Efaturafrm.h"
#include "integrator/Ticket.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

namespace {

const QString kCaption = u"Arşivle"_s;
// The failures a message box names one by one; the rest are counted.
constexpr int kNamedFailures = 10;

} // namespace

ArchiveBar::ArchiveBar(Efaturafrm *window, Range range, QWidget *parent)
    : QWidget(parent), m_window(window), m_range(std::move(range))
{
    // Because its parent is not the bar, the button stays visible while the bar is hidden.
    archiveButton = new QPushButton(u"&Arşivle"_s, parent);
    archiveButton->setObjectName(u"archiveButton"_s);
    archiveButton->setMinimumWidth(80);
    archiveButton->setToolTip(u"Tarih aralığında gönderilen ve kabul edilen belgelerin XML ve PDF'lerini "
                              u"arşiv klasöründe saklar"_s);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(u"archiveProgress"_s);
    progressBar->setMinimumWidth(320);
    cancelButton = new QPushButton(u"İptal"_s, this);
    cancelButton->setObjectName(u"archiveCancelButton"_s);
    cancelButton->setToolTip(u"Arşivlemeyi sıradaki belgeden önce durdurur"_s);
    summaryLabel = new QLabel(this);
    summaryLabel->setObjectName(u"archiveSummary"_s);
    summaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A long summary wraps instead of widening the page past a small screen.
    summaryLabel->setWordWrap(true);
    summaryLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->addWidget(progressBar);
    row->addWidget(cancelButton);
    row->addWidget(summaryLabel, 1);
    progressBar->hide();
    cancelButton->hide();
    // The bar is shown only by `setRunning(true)` and stays visible afterwards, so the last
    // summary remains on screen.
    hide();

    connect(archiveButton, &QPushButton::clicked, this, [this] { archiveClick(); });
    connect(cancelButton, &QPushButton::clicked, this, &ArchiveBar::cancelClick);
}

void ArchiveBar::setRunning(bool running)
{
    archiveButton->setEnabled(!running);
    progressBar->setVisible(running);
    cancelButton->setVisible(running);
    if (running) {
        show();
        summaryLabel->clear();
        // A range of 0 to 0 makes the bar a busy indicator until counts are known.
        progressBar->setRange(0, 0); // moving until the lists are in
        progressBar->setFormat(u"Belgeler listeleniyor…"_s);
        cancelButton->setText(u"İptal"_s);
        cancelButton->setEnabled(true);
    } else {
        // With the control gone, `cancelClick` returns at once.
        m_control.reset();
    }
}

void ArchiveBar::cancelClick()
{
    if (!m_control)
        return;
    m_control->cancel();
    // Disabled so further clicks do nothing while the stop takes effect; `setRunning(true)` resets
    // the text and state for the next run.
    cancelButton->setEnabled(false);
    cancelButton->setText(u"Durduruluyor…"_s);
}

void ArchiveBar::showProgress(const ArchiveProgress &p)
{
    // While nothing is done yet, the bar stays busy and shows the current step followed by an
    // ellipsis.
    if (p.done == 0) { // the lists, or the first documents under way
        progressBar->setRange(0, 0);
        progressBar->setFormat(p.step.isEmpty() ? u"Belgeler listeleniyor…"_s : p.step + u'…');
        return;
    }
    progressBar->setRange(0, p.documents);
    progressBar->setValue(p.done);
    // Qt fills in %v and %m: 12 done of 40 with 2 failures reads "12 / 40 belge (2 hatalı)".
    progressBar->setFormat(p.failed > 0 ? u"%v / %m belge (%1 hatalı)"_s.arg(p.failed) : u"%v / %m belge"_s);
}

QString ArchiveBar::reportText(const ArchiveReport &report, const QString &folder) const
{
    QStringList lines{report.summary() + u'.'};
    for (qsizetype i = 0; i < report.failures.size() && i < kNamedFailures; ++i) {
        const ArchiveFailure &f = report.failures.at(i);
        // A document without an invoice number is named by its UUID.
        lines << u"%1: %2"_s.arg(f.document.invoiceId.isEmpty() ? f.document.uuid : f.document.invoiceId,
                                 f.message);
    }
    if (report.failures.size() > kNamedFailures)
        lines << u"… ve %1 belge daha."_s.arg(report.failures.size() - kNamedFailures);
    // Added when the run was cancelled, stopped or had failures, since those documents remain for
    // a later run.
    if (report.cancelled || !report.failures.isEmpty() || report.stopped)
        lines << u"Kalan belgeler bir sonraki arşivlemede alınır."_s;
    lines << u"Arşiv klasörü: %1"_s.arg(QDir::toNativeSeparators(folder));
    return lines.join(u'\n');
}

QCoro::Task<> ArchiveBar::archiveClick()
{
    if (running())
        co_return;
    const auto [from, to] = m_range();
    // An invalid date or a start after the end stops the run before any control is created.
    if (!from.isValid() || !to.isValid() || from > to) {
        Dialogs::message(this,
                         u"Arşivlenecek tarih aralığı geçersiz: başlangıç tarihi bitiş tarihinden "
                         u"sonra olamaz."_s,
                         kCaption, MessageIcon::Warning);
        co_return;
    }
    QPointer<ArchiveBar> self(this);
    // A fresh control for each run; the callback checks `self` because progress can arrive while
    // the bar is being destroyed.
    m_control.emplace();
    m_control->progress = [self](const ArchiveProgress &p) {
        if (self)
            self->showProgress(p);
    };
    setRunning(true);
    const ArchiveOptions options = ArchiveOptions::fromSettings();
    const ArchiveControl control = *m_control;
    auto report = co_await archiveRange(m_window->webservis(), from, to, options, control);
    // The bar may be gone after the await, and then nothing further is touched.
    if (!self)
        co_return;
    setRunning(false);
    if (!report) {
        summaryLabel->setText(u"Arşivlenemedi."_s);
        const Error &e = report.error();
        Dialogs::message(this,
                         integrator::isNoTicket(e) ? u"Entegratör Firmadan Onay Bileti Alınamadı"_s
                                                   : u"Arşivlenemedi: "_s + e.fullText(),
                         kCaption, MessageIcon::Critical);
    } else {
        summaryLabel->setText(report->summary());
        Dialogs::message(this, reportText(report.value(), options.folder), kCaption,
                         report->complete() ? MessageIcon::Information : MessageIcon::Warning);
    }
    // Emitted after the message box on both success and failure, provided the bar still exists.
    if (self)
        emit archiveFinished();
}

} // namespace efatura::gui
