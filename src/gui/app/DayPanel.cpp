/*
 * Shows the day's figures as seven clickable buttons in a one- or two-column grid, with labels for
 * the recent failures, the last archive and the refresh state. `refresh` builds a
 * `day::DayRequest` and awaits `day::collectDay`. Part results arrive through `request.changed`
 * and the final result comes at the end, and each is kept in `m_figures` and drawn by
 * `showFigures`. `showFigures` turns each optional part of `DayFigures` into a `setFigure` call. A
 * part that is absent shows as missing when its error key is set, and otherwise as waiting. Look
 * is driven by the dynamic properties `figure`, `alert` and `missing`, which the style sheet
 * matches. F5 and a five-minute timer call `refresh`, and `m_running`/`m_again` fold overlapping
 * calls into a single extra run.
 */
#include "DayPanel.h"

#include "common/Clock.h"
#include "common/TurkishFormat.h"
#include "data/DataModule1.h"
#include "data/Database.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

namespace {

// The value shown for a figure whose error key is present in `DayFigures::errors`.
const QString kMissing = u"alınamadı"_s;

} // namespace

DayPanel::DayPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(u"dayPanel"_s);
    // The selectors match the dynamic properties set in `addFigure` and `setFigure`, which is why
    // `setFigure` repolishes the button after changing them.
    setStyleSheet(u"QFrame#dayPanel { background: #f6f8fa; }"
                  "QPushButton[figure=\"true\"] { text-align: left; padding: 10px 12px; background: #ffffff;"
                  " border: 1px solid #dde3ea; border-radius: 4px; }"
                  "QPushButton[figure=\"true\"]:hover { border-color: #8aa4c2; }"
                  "QPushButton[alert=\"true\"] { color: #b00020; border-color: #e0a0a8; }"
                  "QPushButton[missing=\"true\"] { color: #8a5a00; background: #fff8e6; }"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(10);

    auto *title = new QLabel(u"Bugünün işleri"_s, this);
    title->setObjectName(u"dayTitle"_s);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.3);
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    m_state = new QLabel(this);
    m_state->setObjectName(u"dayState"_s);
    layout->addWidget(m_state);

    m_grid = new QGridLayout;
    m_grid->setSpacing(8);
    layout->addLayout(m_grid);
    // The array order is the grid order; `name` becomes the button's object name.
    const struct {
        Target target;
        const char *name;
        const char *title;
    } figures[] = {
        {Target::Queue, "dayQueue", "Gönderilecek faturalar"},
        {Target::LateQueue, "dayLateQueue", "7 günü geçen (VUK 231/5)"},
        {Target::Unresolved, "dayUnresolved", "Sonucu bekleyen gönderim"},
        {Target::Failed, "dayFailed", "Son gönderimlerde gönderilemeyen"},
        {Target::ToAnswer, "dayToAnswer", "Cevap bekleyen ticari fatura"},
        {Target::Overdue, "dayOverdue", "8 günlük süresi geçen (TTK 21/2)"},
        {Target::SentToday, "daySentToday", "Bugün gönderilen"},
    };
    for (const auto &fig : figures)
        m_order.append(addFigure(fig.target, QString::fromLatin1(fig.name), QString::fromUtf8(fig.title)));
    // `m_columns` starts at 0, so this first call always lays the buttons out; `resizeEvent`
    // switches to one column later if the panel is narrow.
    arrange(2);
    m_failedList = new QLabel(this);
    m_failedList->setObjectName(u"dayFailedList"_s);
    m_failedList->setWordWrap(true);
    m_failedList->setTextFormat(Qt::PlainText);
    layout->addWidget(m_failedList);
    m_archive = new QLabel(this);
    m_archive->setObjectName(u"dayArchive"_s);
    layout->addWidget(m_archive);
    layout->addStretch(1);

    auto *hint = new QLabel(u"F5: yenile · Rakamlar birkaç dakikada bir kendiliğinden yenilenir."_s, this);
    hint->setStyleSheet(u"color: #5b6b7b;"_s);
    layout->addWidget(hint);

    // With a window context, F5 works anywhere in the window holding the panel, not only while the
    // panel has focus.
    auto *f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setContext(Qt::WindowShortcut);
    connect(f5, &QShortcut::activated, this, [this] { refresh(); });
    m_timer.setInterval(RefreshMs);
    // The timer keeps running while the panel is hidden but only refreshes when it is visible.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (isVisible())
            refresh();
    });
    m_timer.start();
    // Draws the empty figures at once: the date is still invalid, so every figure reads "—".
    showFigures(m_figures);
}

void DayPanel::arrange(int columns)
{
    // Resizes that keep the same column count leave the grid untouched.
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (QPushButton *b : std::as_const(m_order))
        m_grid->removeWidget(b);
    // Row-major fill: with 7 buttons and 2 columns, index 6 goes to row 3, column 0; with 1 column
    // they take rows 0 to 6.
    for (int i = 0; i < m_order.size(); ++i)
        m_grid->addWidget(m_order.at(i), i / columns, i % columns);
    // At most two columns are ever used; in one-column mode the second column gets no stretch.
    for (int c = 0; c < 2; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
}

void DayPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // Two columns from a width of 760 pixels up.
    arrange(width() >= 760 ? 2 : 1);
}

QPushButton *DayPanel::addFigure(Target target, const QString &name, const QString &title)
{
    auto *b = new QPushButton(this);
    b->setObjectName(name);
    b->setProperty("figure", true);
    // The title is kept as a property so `setFigure` can rebuild the text from it.
    b->setProperty("title", title);
    b->setMinimumHeight(58);
    b->setCursor(Qt::PointingHandCursor);
    // Each button captures its own target, so the `open` signal tells the window which rows to
    // show.
    connect(b, &QPushButton::clicked, this, [this, target] { emit open(target); });
    m_buttons.insert(target, b);
    return b;
}

QPushButton *DayPanel::button(Target target) const
{
    return m_buttons.value(target);
}

void DayPanel::setFigure(Target target, const QString &value, const QString &detail, bool alert, bool missing,
                         const QString &why)
{
    // Every `Target` got a button in the constructor, so the lookup finds one.
    QPushButton *b = m_buttons.value(target);
    const QString title = b->property("title").toString();
    // Example: title "Gönderilecek faturalar", value "4 fatura" and an empty detail give
    // "Gönderilecek faturalar: 4 fatura"; a detail goes on a second line.
    b->setText(title + u": "_s + value + (detail.isEmpty() ? QString() : u"\n"_s + detail));
    b->setToolTip(missing ? u"Alınamadı: "_s + why : u"Satırları göstermek için tıklayınız."_s);
    // A missing figure never shows the alert colour, and it is disabled so its rows cannot be
    // opened.
    b->setProperty("alert", alert && !missing);
    b->setProperty("missing", missing);
    b->setEnabled(!missing);
    // Style sheets do not re-evaluate property selectors on their own; unpolish and polish apply
    // the new `alert` and `missing` values.
    b->style()->unpolish(b);
    b->style()->polish(b);
}

void DayPanel::showFigures(const day::DayFigures &d)
{
    // Gives an empty reason when the key has no error.
    const auto why = [&d](const char *key) { return d.errors.value(QString::fromLatin1(key)); };
    // The date is set only by `refresh`, so before the first refresh the figures read "—" and
    // afterwards "bekleniyor…".
    const bool started = d.date.isValid();
    const QString waiting = started ? u"bekleniyor…"_s : u"—"_s;
    // One queue result feeds both the queue and its late count, and both share the "queue" error
    // key.
    if (d.queue) {
        setFigure(Target::Queue, u"%1 fatura"_s.arg(d.queue->count),
                  u"%1 TL%2"_s.arg(formatAmount(d.queue->total),
                                   d.queue->oldest.isValid()
                                       ? u" · en eskisi "_s + formatDate(d.queue->oldest)
                                       : QString()),
                  false, false);
        setFigure(Target::LateQueue, u"%1 fatura"_s.arg(d.queue->late),
                  d.queue->late > 0 ? u"Fatura satıştan en geç 7 gün içinde düzenlenir."_s : QString(),
                  d.queue->late > 0, false);
    } else {
        const bool missing = d.errors.contains(u"queue"_s);
        setFigure(Target::Queue, missing ? kMissing : waiting, {}, false, missing, why("queue"));
        setFigure(Target::LateQueue, missing ? kMissing : waiting, {}, false, missing, why("queue"));
    }
    if (d.unresolved)
        setFigure(Target::Unresolved, QString::number(*d.unresolved),
                  *d.unresolved > 0 ? u"Entegratörün listelerinden çözülecek."_s : QString(),
                  *d.unresolved > 0, false);
    else
        setFigure(Target::Unresolved, d.errors.contains(u"unresolved"_s) ? kMissing : waiting, {}, false,
                  d.errors.contains(u"unresolved"_s), why("unresolved"));
    QStringList failedLines;
    if (d.failed) {
        setFigure(Target::Failed, u"%1 fatura"_s.arg(d.failed->size()), {}, !d.failed->isEmpty(), false);
        for (const day::FailedSend &f : *d.failed) {
            // At most five failures are named: with 8 failed, five lines are followed by "… ve 3
            // fatura daha".
            if (failedLines.size() == 5) {
                failedLines << u"… ve %1 fatura daha"_s.arg(d.failed->size() - 5);
                break;
            }
            failedLines << u"%1: %2"_s.arg(f.belgeno, f.reason);
        }
    } else {
        setFigure(Target::Failed, d.errors.contains(u"failed"_s) ? kMissing : waiting, {}, false,
                  d.errors.contains(u"failed"_s), why("failed"));
    }
    // The list is hidden when nothing failed and also while the failures are not known.
    m_failedList->setText(failedLines.isEmpty() ? QString()
                                                : u"Gönderilemeyenler:\n"_s + failedLines.join(u'\n'));
    m_failedList->setVisible(!failedLines.isEmpty());
    if (d.incoming) {
        QString next;
        if (d.incoming->nextDeadline.isValid())
            // A long firm name would widen the panel beyond a small screen.
            next = u"En yakın son gün %1: %2 %3"_s
                       .arg(formatDate(d.incoming->nextDeadline), d.incoming->nextInvoice,
                            fontMetrics().elidedText(d.incoming->nextParty, Qt::ElideRight, 160))
                       .trimmed();
        setFigure(Target::ToAnswer, u"%1 fatura"_s.arg(d.incoming->toAnswer), next, false, false);
        setFigure(Target::Overdue, u"%1 fatura"_s.arg(d.incoming->overdue),
                  d.incoming->overdue > 0 ? u"Süresi geçen fatura kabul edilmiş sayılır."_s : QString(),
                  d.incoming->overdue > 0, false);
    } else {
        const bool missing = d.errors.contains(u"incoming"_s);
        // Unlike the other figures, incoming invoices have a third state: the database part is
        // done but the integrator's answer is still awaited.
        const QString text = missing             ? kMissing
                             : d.incomingPending ? u"entegratörden bekleniyor…"_s
                                                 : waiting;
        setFigure(Target::ToAnswer, text, {}, false, missing, why("incoming"));
        setFigure(Target::Overdue, text, {}, false, missing, why("incoming"));
    }
    if (d.sent)
        setFigure(Target::SentToday, u"%1 fatura"_s.arg(d.sent->count),
                  u"%1 TL"_s.arg(formatAmount(d.sent->total)), false, false);
    else
        setFigure(Target::SentToday, d.errors.contains(u"sent"_s) ? kMissing : waiting, {}, false,
                  d.errors.contains(u"sent"_s), why("sent"));
    // Three cases: the last archive's end date, no archive yet once a refresh has begun, or
    // nothing before the first refresh.
    m_archive->setText(d.lastArchive ? u"Son tam arşiv: %1"_s.arg(formatDate(d.lastArchive->to))
                       : started     ? u"Tam arşiv henüz alınmadı."_s
                                     : QString());
}

QCoro::Task<> DayPanel::refresh()
{
    // A call during a run only sets `m_again`, so any number of such calls lead to exactly one
    // more pass of the loop.
    if (m_running) {
        m_again = true;
        co_return;
    }
    m_running = true;
    // The panel may be destroyed while `collectDay` is awaited; `self` turns null then, and both
    // the callback and the code after the await check it.
    QPointer<DayPanel> self(this);
    do {
        m_again = false;
        m_state->setText(u"Yenileniyor…"_s);
        const DataModule1 &dm = DataModule1::instance();
        // The journal is a local of the loop body and lives across the `co_await`, so the pointer
        // put into the request stays valid for the whole collection.
        SendJournal journal(SendJournal::defaultPath(dm.settings.database));
        day::DayRequest request;
        request.today = Clock::today();
        request.db = Database::Baglanti();
        request.tickets = m_tickets;
        request.journal = &journal;
        request.archiveFolder = dm.settings.archiveFolder();
        // Every figure starts afresh: one that is not had again is not shown from the last time.
        m_figures = day::DayFigures{};
        // Setting the date right away makes the cleared figures read "bekleniyor…" instead of "—".
        m_figures.date = request.today;
        showFigures(m_figures);
        // Part results are drawn as each source answers, before `collectDay` completes.
        request.changed = [self](const day::DayFigures &d) {
            if (!self)
                return;
            self->m_figures = d;
            self->showFigures(d);
        };
        const day::DayFigures done = co_await day::collectDay(request);
        if (!self)
            co_return;
        m_figures = done;
        showFigures(done);
        // The state line tells whether any figure failed, using the time the collection finished.
        m_state->setText(done.errors.isEmpty()
                             ? u"%1 itibarıyla"_s.arg(QTime::currentTime().toString(u"HH:mm"_s))
                             : u"%1 itibarıyla; bazı rakamlar alınamadı."_s.arg(
                                   QTime::currentTime().toString(u"HH:mm"_s)));
    } while (m_again);
    // Cleared only after the loop, so a call arriving during the last pass is folded into it
    // rather than starting a second run.
    m_running = false;
    emit refreshed();
}

} // namespace efatura::gui
