/*
 * Lists the invoices other firms sent for a range of issue dates into hafizagelen, shows them in
 * incomingGrid, and runs each row's action (view the PDF, accept, reject) against the integrator's
 * web service as coroutines. m_busy, set through setBusy, keeps a second listing or row action
 * from starting; setBusy(false) re-enables the buttons and emits actionFinished. Each coroutine
 * holds a QPointer to the page and stops after any co_await that outlived it. After an accept or a
 * reject, refreshRows lists the same range again and reselects the answered row by its UID. Every
 * listing is followed by markAnswers before the grid reloads.
 */
#include "GelenFaturalarPage.h"

#include "ArchiveBar.h"
#include "Efaturafrm.h"
#include "ExportDialog.h"
#include "common/Clock.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "integrator/Ticket.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/InvoiceText.h"
#include "widgets/PdfViewerWindow.h"
#include "widgets/UserState.h"
#include "workflows/AnswerSizes.h"
#include "workflows/DayFigures.h"
#include "workflows/IncomingInvoices.h"
#include "workflows/IncomingList.h"

#include <QBoxLayout>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

namespace {

// Shown in place of the error's own text whenever integrator::isNoTicket recognises the error, in
// any action.
const QString kNoTicket = u"Entegratör Firmadan Onay Bileti Alınamadı"_s;

// Each column's name is the grid prefix plus a field. The third argument is the hafizagelen field
// it shows, so "Fatura Tarihi" reads Issuedate. The three button captions are indices 0, 1 and 2,
// the same numbers as the RowButton enum that rowButtonClicked switches on. Hidden columns such as
// UID still hold their data, and the row actions read it.
QList<GridColumn> columns()
{
    // The column names are keys of e_gelenfaturalar.INI files users already have: they stay.
    const QString v = u"cxGrid3DBTableView1"_s;
    return {
        GridColumn::rowNumber(v + u"SN"_s).withWidth(30),
        GridColumn::data(v + u"FATURA_TIPI"_s, u"Fatura Tipi"_s, u"FATURA_TIPI"_s),
        GridColumn::data(v + u"FATURATARIH"_s, u"Fatura Tarihi"_s, u"Issuedate"_s).withWidth(140),
        GridColumn::buttons(v + u"Btn"_s, {u"GÖRÜNTÜLE"_s, u"KABUL ET"_s, u"RED"_s},
                            GelenFaturalarPage::KabulEt)
            .withWidth(181),
        GridColumn::data(v + u"SENARYO"_s, u"Senaryo"_s, u"SENARYO"_s),
        GridColumn::data(v + u"BELGENO"_s, u"Fatura No"_s, u"BELGENO"_s).withWidth(151),
        GridColumn::data(v + u"DocumentCurrency"_s, u"Para Birimi"_s, u"DocumentCurrency"_s),
        GridColumn::data(v + u"Partyname"_s, u"Gönderen Firma"_s, u"Partyname"_s).withWidth(220),
        GridColumn::data(v + u"Sendertaxid"_s, u"Gönderen VKN"_s, u"Sendertaxid"_s),
        GridColumn::data(v + u"Receivertaxid"_s, u"Alan VKN"_s, u"Receivertaxid"_s),
        GridColumn::data(v + u"E_ID"_s, u"E_ID"_s, u"E_ID"_s).withWidth(41).hidden(),
        GridColumn::data(v + u"STATUS"_s, u"Durum"_s, u"STATUS"_s),
        GridColumn::data(v + u"CEVAP"_s, u"Cevap"_s, u"CEVAP"_s).withWidth(90),
        GridColumn::data(v + u"KALAN_GUN"_s, u"Kalan Gün"_s, u"KALAN_GUN"_s).withWidth(70),
        GridColumn::data(v + u"ALINMA_TARIHI"_s, u"Alınma Tarihi"_s, u"ALINMA_TARIHI"_s)
            .withWidth(90)
            .hidden(),
        GridColumn::data(v + u"StatusCode"_s, u"Statü Kodu"_s, u"StatusCode"_s),
        GridColumn::data(v + u"SenderPostBoxName"_s, u"Gönderici Alias"_s, u"SenderPostBoxName"_s),
        GridColumn::data(v + u"ReceiverPostBoxName"_s, u"Alıcı Alias"_s, u"ReceiverPostBoxName"_s),
        GridColumn::data(v + u"ChargeTotalAmount"_s, u"Artırım Tutarı"_s, u"ChargeTotalAmount"_s).currency(),
        GridColumn::data(v + u"AllowanceTotalAmount"_s, u"İskonto Tutarı"_s, u"AllowanceTotalAmount"_s)
            .currency()
            .sum(),
        GridColumn::data(v + u"TaxTotalAmount"_s, u"Toplam Vergi"_s, u"TaxTotalAmount"_s).currency().sum(),
        GridColumn::data(v + u"Payableamount"_s, u"Tutar"_s, u"Payableamount"_s).currency().sum(),
        GridColumn::data(v + u"UID"_s, u"ETTN"_s, u"UID"_s).withWidth(71).hidden(),
    };
}

} // namespace

// hafizagelen and memexcel are built in the initialiser list, before incomingGrid is set up with a
// pointer to hafizagelen.
GelenFaturalarPage::GelenFaturalarPage(Efaturafrm *window)
    : EfaturaPage(window, QStringLiteral("GelenFaturalarPage")), hafizagelen(makeHafizagelen()),
      memexcel(makeMemexcel())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    QHBoxLayout *tools = nullptr;
    // addToolPanel sets `tools`, which the date edits and buttons below go into.
    addToolPanel(layout, &tools);

    fromDate = createDateEdit(QStringLiteral("fromDate"));
    toDate = createDateEdit(QStringLiteral("toDate"));
    tools->addWidget(new QLabel(QStringLiteral("Başlangıç Tarihi :"), this));
    tools->addWidget(fromDate);
    tools->addSpacing(8);
    tools->addWidget(new QLabel(QStringLiteral("Bitiş Tarihi :"), this));
    tools->addWidget(toDate);
    tools->addSpacing(12);
    listButton = createButton(u"Faturaları &Listele"_s, u"listButton"_s, 130);
    tools->addWidget(listButton);
    excelButton = createButton(u"&Excel' Gönder"_s, u"excelButton"_s, 110);
    tools->addWidget(excelButton);
    // The archive bar is given the same two date edits, so it works on the range shown. It is
    // placed under the status line below.
    archiveBar = addArchiveButton(tools, fromDate, toDate);
    tools->addStretch(1);
    statusLabel = addStatusLine(layout);
    layout->addWidget(archiveBar);

    incomingGrid = new DataGrid(this);
    incomingGrid->setObjectName(u"incomingGrid"_s);
    // The grid keeps a pointer to the member itself. A new listing is therefore assigned into
    // hafizagelen and followed by reload(), never swapped for another table object.
    incomingGrid->setup(&hafizagelen, columns(), {.headerHeight = 30, .indicatorWidth = 20});
    // Default layout file under the program path; restoreGridLayout can point the grid at another.
    incomingGrid->setLayoutFile(DataModule1::instance().programPath(gridLayoutFile()));
    // What an accountant reads first stands in view at 1024 pixels; a saved layout replaces this order.
    incomingGrid->putFirst({u"BELGENO"_s, u"Issuedate"_s, u"Partyname"_s, u"Payableamount"_s,
                            u"TaxTotalAmount"_s, u"CEVAP"_s, u"KALAN_GUN"_s, u"STATUS"_s});
    // A commercial invoice past its 8 days counts as accepted: its days and answer in red.
    incomingGrid->model()->setCellColours([](const MemTable &t, int row, const QString &field) {
        // A null KALAN_GUN, where no count was made, stays uncoloured. A count of -2 turns both
        // KALAN_GUN and CEVAP red; 0 does not, since only values below zero count.
        if ((field == u"KALAN_GUN"_s || field == u"CEVAP"_s) && !t.value(row, u"KALAN_GUN"_s).isNull() &&
            t.value(row, u"KALAN_GUN"_s).toInt() < 0)
            return QColor(0xb0, 0x00, 0x20);
        // No colour of its own for every other cell.
        return QColor();
    });
    incomingGrid->setSumRule(
        [](const MemTable &t, int row) {
            // Each row's sign in the column sums comes from whether its STATUS reads as cancelled
            // and from its FATURA_TIPI; totalRuleNote() is the text given with the rule.
            return totalSign(isCancelledState(t.text(row, u"STATUS"_s)), t.text(row, u"FATURA_TIPI"_s));
        },
        totalRuleNote());
    addChoiceBar(layout, incomingGrid);
    layout->addWidget(incomingGrid, 1);

    messages = new QPlainTextEdit(this);
    messages->setObjectName(u"messages"_s);
    messages->setReadOnly(true);
    messages->setMaximumHeight(90);
    layout->addWidget(messages);

    exitButton = addExitBar(layout, QStringLiteral("exitButton"));

    // The returned task is dropped. The coroutine runs up to its first co_await inside the click,
    // and the rest resumes when the service answers.
    connect(listButton, &QPushButton::clicked, this, [this] { listInvoices(); });
    connect(excelButton, &QPushButton::clicked, this, [this] { exportToExcel(); });
    connect(incomingGrid, &DataGrid::buttonClicked, this,
            [this](const QString &, int row, int button) { rowButtonClicked(row, button); });
    // A double click or Enter on a row shows the document, as "GÖRÜNTÜLE" does.
    connect(incomingGrid, &DataGrid::rowActivated, this,
            [this](int row) { rowButtonClicked(row, Goruntule); });
    listOnF5(listButton);
}

// A layout that cannot be restored is reported in the message area rather than in a dialog; the
// return value says whether it applied.
bool GelenFaturalarPage::restoreGridLayout(const QString &path)
{
    incomingGrid->setLayoutFile(path);
    const Status restored = incomingGrid->restoreLayout();
    if (!restored)
        addMemoLine(restored.error().fullText());
    return restored.ok();
}

// The status text replaces the label's text even when empty, so setBusy(false) with no text clears
// it. Each call with false emits actionFinished once.
void GelenFaturalarPage::setBusy(bool busy, const QString &status)
{
    m_busy = busy;
    listButton->setEnabled(!busy);
    excelButton->setEnabled(!busy);
    statusLabel->setText(status);
    if (!busy)
        emit actionFinished();
}

// Empty lines are dropped, so callers may pass a memo line that may be blank.
void GelenFaturalarPage::addMemoLine(const QString &line)
{
    if (!line.isEmpty())
        messages->appendPlainText(line);
}

void GelenFaturalarPage::showError(const Error &error)
{
    if (integrator::isNoTicket(error))
        Dialogs::message(this, kNoTicket);
    else
        Dialogs::message(this, error.fullText(), u"Hata"_s, MessageIcon::Critical);
}

// Both dates must be valid before anything is saved or sent. A busy page ignores the click without
// a message.
QCoro::Task<> GelenFaturalarPage::listInvoices()
{
    if (m_busy)
        co_return;
    if (!fromDate->date().isValid()) {
        Dialogs::message(this, u"Lütfen Başlangıç Tarihini Giriniz"_s);
        fromDate->setFocus();
        co_return;
    }
    if (!toDate->date().isValid()) {
        Dialogs::message(this, u"Lütfen Bitiş Tarihini Giriniz"_s);
        toDate->setFocus();
        co_return;
    }
    // The range is remembered before the request, so it is kept even when the listing fails.
    UserState::saveRange(u"gelen"_s, fromDate->date(), toDate->date(), Clock::today());
    QPointer<GelenFaturalarPage> self(this);
    setBusy(true, u"Gelen faturalar alınıyor…"_s);
    // A long range comes in parts when the service's answer would be too large.
    const auto progress = [self](const RangeProgress &p) {
        if (self && p.daysDone < p.daysTotal)
            self->statusLabel->setText(u"Gelen faturalar alınıyor… %1"_s.arg(progressText(p)));
    };
    // The Temp folder and AnswerSizes::defaultPath() go to listIncoming together with the range;
    // the progress callback checks `self` itself because it may run after the page is gone.
    auto listing = co_await listIncoming(workingWindow()->webservis(), fromDate->date(), toDate->date(),
                                         DataModule1::instance().programPath(u"Temp"_s), progress,
                                         AnswerSizes::defaultPath());
    // The page was destroyed while waiting: nothing of it may be touched.
    if (!self)
        co_return;
    // The call itself failed: the busy state ends with an empty status and the error goes to a
    // dialog.
    if (!listing) {
        setBusy(false);
        showError(listing.error());
        co_return;
    }
    if (!listing->listed) {
        // The old list stays; say so rather than let it pass for the answer.
        setBusy(false, u"Liste alınamadı."_s);
        const QString said = listing->description;
        addMemoLine(said.isEmpty() ? u"Gelen faturalar alınamadı; liste değiştirilmedi."_s
                                   : u"Gelen faturalar alınamadı: %1"_s.arg(said));
        co_return;
    }
    // Moved into the same member the grid points at. markAnswers runs before reload so the first
    // paint already shows the answers.
    hafizagelen = std::move(listing).value().table;
    markAnswers();
    incomingGrid->reload();
    setBusy(false, u"%1 fatura listelendi."_s.arg(hafizagelen.rowCount()));
}

ExportDialog *GelenFaturalarPage::exportToExcel()
{
    // exportList fills memexcel from hafizagelen and opens the dialog, or returns nullptr after
    // telling the user why. The page does not check m_busy, so an export can start during a
    // listing.
    ExportDialog *dialog = ExportDialog::exportList(this, ExportKind::Incoming, hafizagelen, memexcel);
    // The walk over the list leaves its last row current.
    if (const int shown = incomingGrid->shownRowCount(); shown > 0)
        incomingGrid->view()->selectRow(shown - 1);
    return dialog;
}

// A failure here only adds a memo line; the listing itself stays shown.
void GelenFaturalarPage::markAnswers()
{
    // Accepted here (gelen_uid) or as the integrator's list says; without the database the answers stay
    // empty rather than show an accepted invoice as waiting.
    if (const Status marked = day::markAnswers(hafizagelen, Clock::today(), Database::Baglanti()); !marked)
        addMemoLine(u"Cevap durumları okunamadı: %1"_s.arg(marked.error().fullText()));
}

QCoro::Task<> GelenFaturalarPage::rowButtonClicked(int row, int button)
{
    // A stale row number, for example after a shorter listing replaced the table, is ignored
    // silently.
    if (row < 0 || row >= hafizagelen.rowCount())
        co_return;
    // Unlike the other early exits, this one emits no actionFinished: the running action will emit
    // it.
    if (m_busy) {
        statusLabel->setText(u"Önceki işlem sürüyor; lütfen bitmesini bekleyiniz."_s);
        co_return;
    }
    // The row's values now: a new listing may replace the table while the action runs.
    const QString uid = hafizagelen.text(row, u"UID"_s);
    const QString number = hafizagelen.text(row, u"BELGENO"_s);
    // One line naming the invoice by number, sender, amount and currency; every question, warning
    // and memo line below carries it.
    const QString invoice = invoiceLine(number, hafizagelen.text(row, u"Partyname"_s),
                                        hafizagelen.value(row, u"Payableamount"_s).toDouble(),
                                        hafizagelen.text(row, u"DocumentCurrency"_s));
    // Only accept and reject depend on the scenario; GÖRÜNTÜLE works for every invoice.
    if (button == KabulEt || button == Red) {
        const QString profile = hafizagelen.text(row, u"SENARYO"_s);
        if (!day::takesAnswer(profile)) {
            Dialogs::message(
                this,
                u"Yalnızca ticari faturalar (TICARIFATURA) kabul edilir veya reddedilir; bu fatura "
                "%1 senaryosunda.\n\n%2"_s.arg(profile.isEmpty() ? u"bilinmeyen"_s : profile, invoice),
                u"Uyarı"_s, MessageIcon::Warning);
            // setBusy never ran on this path, so the end of the action is signalled here directly.
            // The same holds for each cancelled question below.
            emit actionFinished();
            co_return;
        }
    }
    // Past the 8 days the invoice counts as accepted already (TTK 21/2): the question says so first.
    const QVariant left = hafizagelen.value(row, u"KALAN_GUN"_s);
    // With KALAN_GUN -3 the question opens with "…süresi 3 gün önce doldu…". A null or
    // non-negative count leaves `late` empty and the question unchanged.
    const QString late =
        !left.isNull() && left.toInt() < 0
            ? u"Bu faturanın 8 günlük itiraz süresi %1 gün önce doldu; fatura kabul edilmiş sayılır.\n\n"_s
                  .arg(-left.toInt())
            : QString();
    switch (button) {
    case Goruntule:
        co_await view(uid, number);
        break;
    case KabulEt:
        if (!Dialogs::question(this,
                               late + u"Şu fatura kabul edilecek:\n\n%1\n\nKabul yanıtı geri alınamaz. "
                                      "Devam edilsin mi?"_s.arg(invoice),
                               u"Kabul Et"_s, MessageIcon::Question)) {
            emit actionFinished();
            co_return;
        }
        co_await accept(uid, invoice);
        break;
    case Red: {
        if (!Dialogs::question(this,
                               late + u"Şu fatura reddedilecek:\n\n%1\n\nRed yanıtı geri alınamaz. "
                                      "Devam edilsin mi?"_s.arg(invoice),
                               u"Red"_s, MessageIcon::Question)) {
            emit actionFinished();
            co_return;
        }
        // std::nullopt means the user cancelled the text dialog, which ends the action like a "no"
        // to the question.
        const std::optional<QString> reason =
            Dialogs::text(this, u"Red nedeni (alıcıya açıklama olarak gider):"_s, u"Red"_s, u"iptal"_s);
        if (!reason) {
            emit actionFinished();
            co_return;
        }
        // simplified() trims and collapses runs of whitespace, so a reason of only spaces counts
        // as empty.
        if (reason->simplified().isEmpty()) {
            Dialogs::message(this, u"Red nedeni boş olamaz; fatura reddedilmedi.\n\n%1"_s.arg(invoice),
                             u"Uyarı"_s, MessageIcon::Warning);
            emit actionFinished();
            co_return;
        }
        // The limit applies to the simplified text, the same text that is sent: "  a   b " counts
        // as 3 characters.
        if (reason->simplified().size() > MaxRejectReason) {
            Dialogs::message(this,
                             u"Red nedeni en çok %1 karakter olabilir; fatura reddedilmedi.\n\n%2"_s.arg(
                                 QString::number(MaxRejectReason), invoice),
                             u"Uyarı"_s, MessageIcon::Warning);
            emit actionFinished();
            co_return;
        }
        co_await reject(uid, invoice, reason->simplified());
        break;
    }
    default:
        break;
    }
}

// The parameters are taken by value so the coroutine keeps its own copies across the co_await;
// references to the row's strings could outlive them.
QCoro::Task<> GelenFaturalarPage::view(QString uid, QString number)
{
    QPointer<GelenFaturalarPage> self(this);
    setBusy(true, u"%1 faturasının PDF'i alınıyor…"_s.arg(number));
    auto pdf = co_await incomingPdf(workingWindow()->webservis(), uid, IncomingOptions::fromSettings());
    if (!self)
        co_return;
    // Busy ends before the viewer opens, so the page is free again while the PDF is on screen.
    setBusy(false);
    if (!pdf) {
        showError(pdf.error());
        co_return;
    }
    // The externalPdf setting chooses how PdfViewerWindow shows it; display errors go through the
    // same showError as service errors.
    const Status shown =
        PdfViewerWindow::display(pdf.value(), u"Gelen Fatura %1"_s.arg(number),
                                 DataModule1::instance().settings.viewer.externalPdf, window());
    if (!shown)
        showError(shown.error());
}

QCoro::Task<> GelenFaturalarPage::accept(QString uid, QString invoice)
{
    QPointer<GelenFaturalarPage> self(this);
    setBusy(true, u"Kabul ediliyor: %1"_s.arg(invoice));
    // Accept options are read from the settings at the moment of the click.
    auto done = co_await acceptIncoming(workingWindow()->webservis(), uid, IncomingOptions::fromSettings());
    if (!self)
        co_return;
    // The status line keeps naming the invoice that failed after busy ends.
    if (!done) {
        setBusy(false, u"Kabul edilemedi: %1"_s.arg(invoice));
        showError(done.error());
        co_return;
    }
    // `o` refers into `done`, which lives in the coroutine frame until the end.
    const AcceptOutcome &o = done.value();
    // Every line of the message area says which invoice it is about.
    const auto memo = [this, &invoice](const QString &line) {
        if (!line.isEmpty())
            addMemoLine(invoice + u": "_s + line);
    };
    QString status;
    switch (o.kind) {
    // The dialog always appears; a memo line only when the outcome carries an archive result.
    case AcceptOutcome::Kind::AlreadyProcessed:
        status = u"Daha önce işlenmiş: %1"_s.arg(invoice);
        Dialogs::message(this, u"Fatura Daha Önceden İşlenmiştir.\n\n"_s + invoice);
        memo(o.archive ? o.memoLine() : QString());
        break;
    case AcceptOutcome::Kind::Refused:
        status = u"Kabul edilmedi: %1"_s.arg(invoice);
        memo(o.memoLine());
        break;
    case AcceptOutcome::Kind::Accepted:
        // Accepted but the XML was not archived: the acceptance stands, and the archive error
        // comes as a warning.
        if (o.archive && o.archive->error) {
            status = u"Kabul edildi; XML arşivlenemedi: %1"_s.arg(invoice);
            memo(o.memoLine());
            Dialogs::message(this, o.archive->error->fullText() + u"\n\n"_s + invoice, u"UYARI"_s,
                             MessageIcon::Warning);
        } else {
            status = u"Kabul edildi: %1"_s.arg(invoice);
            if (o.acceptedEarlier)
                memo(o.memoLine());
        }
        // The list is refreshed while still busy, so the buttons stay disabled until the new rows
        // are in.
        if (self)
            co_await refreshRows(uid);
        break;
    }
    // refreshRows has its own await, after which the page may be gone.
    if (self)
        setBusy(false, status);
}

QCoro::Task<> GelenFaturalarPage::reject(QString uid, QString invoice, QString reason)
{
    QPointer<GelenFaturalarPage> self(this);
    setBusy(true, u"Reddediliyor: %1"_s.arg(invoice));
    // The reason is already simplified and within MaxRejectReason.
    auto done = co_await rejectIncoming(workingWindow()->webservis(), uid, reason);
    if (!self)
        co_return;
    if (!done) {
        setBusy(false, u"Reddedilemedi: %1"_s.arg(invoice));
        showError(done.error());
        co_return;
    }
    // The service's memo line is kept even when the invoice was not rejected.
    if (const QString line = done->memoLine(); !line.isEmpty())
        addMemoLine(invoice + u": "_s + line);
    // Only a successful reject lists again; otherwise the rows stay as they were.
    if (done->rejected)
        co_await refreshRows(uid);
    if (self)
        setBusy(false,
                done->rejected ? u"Reddedildi: %1"_s.arg(invoice) : u"Reddedilmedi: %1"_s.arg(invoice));
}

QCoro::Task<> GelenFaturalarPage::refreshRows(QString uid)
{
    // Without a valid range there is nothing to list again and the old rows stay.
    if (!fromDate->date().isValid() || !toDate->date().isValid())
        co_return;
    QPointer<GelenFaturalarPage> self(this);
    // No progress callback is given: the status line keeps the accept or reject text.
    auto listing =
        co_await listIncoming(workingWindow()->webservis(), fromDate->date(), toDate->date(),
                              DataModule1::instance().programPath(u"Temp"_s), {}, AnswerSizes::defaultPath());
    // Any failure, or an answer that did not list, keeps the old rows without a message.
    if (!self || !listing || !listing->listed)
        co_return;
    hafizagelen = std::move(listing).value().table;
    markAnswers();
    incomingGrid->reload();
    // The answered invoice is found again by UID, because its row number can differ in the new
    // listing.
    const int row = hafizagelen.find(u"UID"_s, uid);
    // shownRows() maps view positions to table rows, so indexOf gives the view row. A row hidden
    // by a filter gives -1 and nothing is selected.
    if (const qsizetype at = incomingGrid->shownRows().indexOf(row); row >= 0 && at >= 0)
        incomingGrid->view()->selectRow(int(at));
}

} // namespace efatura::gui
