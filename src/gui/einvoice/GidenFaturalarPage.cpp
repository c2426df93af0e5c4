/*
 * Shows the invoices already sent, as the integrator service lists them, and runs the row actions
 * on them. A date range and the kind chosen in "Fatura Türü" drive list, which asks the service
 * once per kind, joins the tables and only then puts the result into hafizagidenfaturalar and
 * reloads sentGrid. Each row's buttons view, mail or cancel the document through Efaturagosterfrm,
 * or save its PDF through saveSentPdf. All these coroutines share m_busy: it is set before any
 * awaited work and cleared through setBusy, and a list or row action started while it is set
 * returns at once. m_current tells whether the shown list is the result of the last query;
 * setStale clears it and shows the reason in red.
 */
#include "GidenFaturalarPage.h"

#include "ArchiveBar.h"
#include "Efaturafrm.h"
#include "ExportDialog.h"
#include "common/Clock.h"
#include "common/TurkishFormat.h"
#include "data/DataModule1.h"
#include "integrator/ServiceRecords.h"
#include "integrator/Ticket.h"
#include "settings/Pdfyolfrm.h"
#include "viewer/Efaturagosterfrm.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/InvoiceText.h"
#include "widgets/UserState.h"
#include "workflows/AnswerSizes.h"
#include "workflows/ExcelExport.h"
#include "workflows/SentInvoices.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

namespace {

// "Tümü" in "Fatura Türü": both lists, one after the other, shown as one.
constexpr int kAllKinds = -1;

// The grid's columns in their default order, each key prefixed with v so that saved layouts still
// find them.
QList<GridColumn> columns()
{
    // The column names are keys of e_gidenfaturalar.INI files users already have: they stay.
    const QString v = u"cxGrid4DBTableView1"_s;
    // The columns of the service's elements take their titles from the record's table.
    const auto field = [&v](const QString &name) {
        // If the name is not in InvoiceInfoResult's fields, or its title is empty, the column is
        // titled with the name itself; Q_ASSERT only catches the missing name in debug builds.
        const integrator::FieldSpec *f = integrator::recordType<integrator::InvoiceInfoResult>().find(name);
        Q_ASSERT(f);
        return GridColumn::data(v + name, f && !f->title.isEmpty() ? f->title.toString() : name, name);
    };
    return {
        GridColumn::rowNumber(v + u"SIRANO"_s).withWidth(30),
        field(u"Partyname"_s).withWidth(240),
        field(u"InvoiceId"_s).withWidth(140),
        field(u"StatusCode"_s).withWidth(80),
        field(u"StatusDescription"_s).withWidth(160),
        field(u"Invoicetypecode"_s).withWidth(75),
        field(u"Sendertaxid"_s).hidden(),
        field(u"Receivertaxid"_s).withWidth(95),
        field(u"Profileid"_s).withWidth(110),
        field(u"Issuedate"_s).withWidth(135),
        field(u"Issuetime"_s).hidden().notCustomizable(),
        field(u"ErrorCode"_s).hidden(),
        field(u"ReceiverPostBoxName"_s).hidden(),
        field(u"SenderPostBoxName"_s).hidden(),
        field(u"DocumentCurrency"_s).withWidth(75),
        field(u"ChargeTotalAmount"_s).currency().sum().withWidth(100),
        field(u"TaxTotalAmount"_s).currency().sum().withWidth(100),
        field(u"AllowanceTotalAmount"_s).currency().sum().withWidth(100),
        field(u"Payableamount"_s).currency().withWidth(100),
        field(u"PaymentDueDate"_s).hidden(),
        field(u"OrderReferenceNo"_s).hidden(),
        field(u"Createdate"_s).withWidth(135),
        field(u"SendingType"_s).hidden(),
        field(u"PaymentMeans"_s).hidden(),
        field(u"UUID"_s).withWidth(290).hidden(),
        field(u"Direction"_s).hidden(),
        // As narrow as its captions allow: pinned at the right, it takes its width from the amounts.
        GridColumn::buttons(v + u"btn"_s, {u"Görüntüle"_s, u"Mail Gönder"_s, u"Pdf"_s, u"İptal Et"_s},
                            GidenFaturalarPage::Goruntule)
            .withWidth(200)
            .pinnedRight(),
    };
}

} // namespace

GidenFaturalarPage::GidenFaturalarPage(Efaturafrm *window)
    : EfaturaPage(window, QStringLiteral("GidenFaturalarPage")),
      hafizagidenfaturalar(makeHafizagidenfaturalar()), memexcel(makeMemexcel())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    QHBoxLayout *tools = nullptr;
    addToolPanel(layout, &tools);

    fromDate = createDateEdit(u"fromDate"_s);
    toDate = createDateEdit(u"toDate"_s);
    kindCombo = new QComboBox(this);
    kindCombo->setObjectName(u"kindCombo"_s);
    kindCombo->addItems({u"e-Arşiv"_s, u"e-Fatura"_s, u"Tümü"_s});
    kindCombo->setMinimumWidth(100);

    tools->addWidget(new QLabel(u"Başlangıç Tarihi :"_s, this));
    tools->addWidget(fromDate);
    tools->addSpacing(8);
    tools->addWidget(new QLabel(u"Bitiş Tarihi :"_s, this));
    tools->addWidget(toDate);
    tools->addSpacing(8);
    tools->addWidget(new QLabel(u"Fatura Türü"_s, this));
    tools->addWidget(kindCombo);
    tools->addSpacing(12);
    listButton = createButton(u"Faturaları &Listele"_s, u"listButton"_s, 130);
    tools->addWidget(listButton);
    excelButton = createButton(u"&Excel' Gönder"_s, u"excelButton"_s, 110);
    tools->addWidget(excelButton);
    archiveBar = addArchiveButton(tools, fromDate, toDate);
    tools->addStretch(1);
    statusLabel = addStatusLine(layout);
    layout->addWidget(archiveBar);

    sentGrid = new DataGrid(this);
    sentGrid->setObjectName(u"sentGrid"_s);
    // The grid is given this member's address, which is why list moves the new table into this
    // same member and calls reload instead of handing the grid another table.
    sentGrid->setup(&hafizagidenfaturalar, columns(), {.headerHeight = 30, .indicatorWidth = 0});
    sentGrid->setLayoutFile(DataModule1::instance().programPath(gridLayoutFile()));
    // What an accountant reads first stands in view at 1024 pixels; a saved layout replaces this order.
    sentGrid->putFirst({u"InvoiceId"_s, u"Issuedate"_s, u"Partyname"_s, u"Payableamount"_s,
                        u"ChargeTotalAmount"_s, u"TaxTotalAmount"_s, u"StatusDescription"_s});
    layout->addWidget(sentGrid, 1);

    exitButton = addExitBar(layout, u"exitButton"_s);

    connect(listButton, &QPushButton::clicked, this, [this] { listInvoices(); });
    connect(excelButton, &QPushButton::clicked, this, [this] { exportToExcel(); });
    connect(sentGrid, &DataGrid::buttonClicked, this,
            [this](const QString &, int row, int button) { rowButtonClicked(row, button); });
    // A double click or Enter on a row shows the document, as "Görüntüle" does.
    connect(sentGrid, &DataGrid::rowActivated, this, [this](int row) { rowButtonClicked(row, Goruntule); });
    // Rows whose StatusDescription reads as cancelled are drawn muted.
    sentGrid->setMutedRows(
        [](const MemTable &t, int row) { return isCancelledState(t.text(row, u"StatusDescription"_s)); });
    // A cancelled document cannot be cancelled again.
    sentGrid->setButtonEnabled([](const MemTable &t, int row, const QString &, int button) {
        return button != IptalEt || !isCancelledState(t.text(row, u"StatusDescription"_s));
    });
    // Each row's sign in the column sums comes from totalSign, given whether the row is cancelled
    // and its invoice type code.
    sentGrid->setSumRule(
        [](const MemTable &t, int row) {
            return totalSign(isCancelledState(t.text(row, u"StatusDescription"_s)),
                             t.text(row, u"Invoicetypecode"_s));
        },
        totalRuleNote());
    // Only the kind's text is stored on each change; changing the kind does not list again.
    connect(kindCombo, &QComboBox::currentIndexChanged, this,
            [this] { UserState::setText(u"giden/tur"_s, kindCombo->currentText()); });
    listOnF5(listButton);
}

// Points the grid at the given layout file and applies it; on failure the error text takes the
// status line and false is returned.
bool GidenFaturalarPage::restoreGridLayout(const QString &path)
{
    sentGrid->setLayoutFile(path);
    const Status restored = sentGrid->restoreLayout();
    if (!restored)
        statusLabel->setText(restored.error().fullText());
    return restored.ok();
}

// Both going busy and going idle reset the status line's style, so a red stale message lasts only
// until the next call. When busy is false and no status is given, the line is emptied.
void GidenFaturalarPage::setBusy(bool busy, const QString &status)
{
    m_busy = busy;
    listButton->setEnabled(!busy);
    excelButton->setEnabled(!busy);
    statusLabel->setStyleSheet(QString());
    statusLabel->setText(status);
    if (!busy)
        emit actionFinished();
}

void GidenFaturalarPage::setStale(const QString &why)
{
    m_current = false;
    statusLabel->setStyleSheet(u"color: #b00020; font-weight: bold;"_s);
    statusLabel->setText(why);
}

void GidenFaturalarPage::showError(const Error &error)
{
    // A failure to get the integrator's ticket gets a fixed message instead of the error's own
    // text.
    if (integrator::isNoTicket(error))
        Dialogs::message(this, u"Entegratör Firmadan Onay Bileti Alınamadı"_s, u"Hata"_s,
                         MessageIcon::Critical);
    else
        Dialogs::message(this, error.fullText(), u"Hata"_s, MessageIcon::Critical);
}

QCoro::Task<> GidenFaturalarPage::listInvoices()
{
    const int index = kindCombo->currentIndex();
    // Index 0 is e-Arşiv and 1 is e-Fatura; "Tümü" at 2, or -1 when nothing is chosen, asks for
    // both.
    co_await list(index == 0 ? int(SentKind::EArsiv) : index == 1 ? int(SentKind::EFatura) : kAllKinds);
}

QCoro::Task<> GidenFaturalarPage::Gonderilen_EArsivFaturalar()
{
    co_await list(int(SentKind::EArsiv));
}

QCoro::Task<> GidenFaturalarPage::Gonderilen_EFaturalar()
{
    co_await list(int(SentKind::EFatura));
}

QCoro::Task<> GidenFaturalarPage::list(int kindValue)
{
    // Keeps a second listing, or a listing during a row action, from running over the first.
    if (m_busy)
        co_return;
    const QDate start = fromDate->date();
    const QDate end = toDate->date();
    // A range that ends before it starts, or has an invalid date, only warns; the list and its
    // state stay as they were.
    if (!start.isValid() || !end.isValid() || end < start) {
        Dialogs::message(this, u"Lütfen geçerli bir tarih aralığı giriniz."_s, u"UYARI"_s,
                         MessageIcon::Warning);
        co_return;
    }
    // For "Tümü" e-Fatura is asked first, so its rows come before the e-Arşiv rows in the joined
    // table.
    const QList<SentKind> kinds = kindValue == kAllKinds
                                      ? QList<SentKind>{SentKind::EFatura, SentKind::EArsiv}
                                      : QList{SentKind(kindValue)};
    const auto textOf = [](SentKind kind) { return kind == SentKind::EArsiv ? u"e-Arşiv"_s : u"e-Fatura"_s; };
    const QString allText = kinds.size() > 1 ? u"e-Fatura ve e-Arşiv"_s : textOf(kinds.first());
    // The range is saved before the query, so it is kept even when the query fails.
    UserState::saveRange(u"giden"_s, start, end, Clock::today());
    // The page may be destroyed while a call is awaited; self is checked after every co_await
    // before any member is used.
    QPointer<GidenFaturalarPage> self(this);
    setBusy(true, u"Gönderilen %1 faturaları alınıyor…"_s.arg(allText));
    // Chosen before the query: with rows already on screen the message says they are the earlier
    // result, not that nothing came.
    const QString notRefreshed = hafizagidenfaturalar.isEmpty()
                                     ? u"Liste alınamadı"_s
                                     : u"Liste yenilenmedi; ekrandakiler önceki sorgunun sonucudur"_s;
    // Shown only when every kind asked for has come: half a list would read as the whole.
    std::optional<MemTable> table;
    for (const SentKind kind : kinds) {
        const QString kindText = textOf(kind);
        // A long range comes in parts when the service's answer would be too large.
        const auto progress = [self, kindText](const RangeProgress &p) {
            // Progress is shown only while days remain; the last part leaves the text as it was.
            if (self && p.daysDone < p.daysTotal)
                self->statusLabel->setText(
                    u"Gönderilen %1 faturaları alınıyor… %2"_s.arg(kindText, progressText(p)));
        };
        if (kinds.size() > 1)
            statusLabel->setText(u"Gönderilen %1 faturaları alınıyor…"_s.arg(kindText));
        auto listing = co_await listSent(workingWindow()->webservis(), kind, start, end, progress,
                                         AnswerSizes::defaultPath());
        if (!self)
            co_return;
        // A failure for any kind throws away the kinds already gathered: the earlier list stays on
        // screen, marked stale, and the error is also shown in a dialog.
        if (!listing) {
            setBusy(false);
            setStale(u"%1: %2"_s.arg(notRefreshed, listing.error().fullText()));
            showError(listing.error());
            co_return;
        }
        // The service answered but gave no list; its description is shown, or a fixed text when it
        // is empty.
        if (!listing->listed) {
            // setBusy comes before setStale so that the red message is not wiped by setBusy's
            // empty status.
            setBusy(false);
            const QString said =
                listing->description.isEmpty() ? u"entegratör listeyi vermedi"_s : listing->description;
            setStale(kinds.size() > 1 ? u"%1: %2 listesi: %3"_s.arg(notRefreshed, kindText, said)
                                      : u"%1: %2"_s.arg(notRefreshed, said));
            co_return;
        }
        // The first kind's table is moved in whole; each later one is appended to it.
        if (table)
            table->appendRows(std::move(listing).value().table);
        else
            table = std::move(listing).value().table;
    }
    setBusy(false);
    // table always holds a value here: kinds has at least one entry, and each pass either returns
    // or fills table.
    hafizagidenfaturalar = std::move(*table);
    sentGrid->reload();
    m_current = true;
    // The count is of the joined table, so "Tümü" reports the e-Fatura and e-Arşiv rows together.
    statusLabel->setText(u"%1 fatura listelendi (%2, %3 - %4)."_s.arg(hafizagidenfaturalar.rowCount())
                             .arg(allText, start.toString(u"dd.MM.yyyy"_s), end.toString(u"dd.MM.yyyy"_s)));
}

ExportDialog *GidenFaturalarPage::exportToExcel()
{
    // The dialog is returned to the caller, which can then reach the export while it runs.
    ExportDialog *dialog = ExportDialog::exportList(this, ExportKind::Sent, hafizagidenfaturalar, memexcel);
    // The walk over the list leaves its last row current.
    if (const int shown = sentGrid->shownRowCount(); shown > 0)
        sentGrid->view()->selectRow(shown - 1);
    return dialog;
}

QCoro::Task<> GidenFaturalarPage::rowButtonClicked(int row, int button)
{
    // A row outside the table, such as one left from a grid event after the list changed, is
    // ignored.
    if (row < 0 || row >= hafizagidenfaturalar.rowCount())
        co_return;
    if (m_busy) {
        statusLabel->setText(u"Önceki işlem sürüyor; lütfen bitmesini bekleyiniz."_s);
        co_return;
    }
    QPointer<GidenFaturalarPage> self(this);
    // The row's values now: a new listing may replace the table while the action runs.
    const SentDocument document = SentDocument::fromRow(hafizagidenfaturalar, row);
    switch (button) {
    case Goruntule:
        // m_busy is set directly, so the list and Excel buttons stay enabled, but list and any
        // other row action return at once until setBusy(false) runs.
        m_busy = true;
        statusLabel->setText(u"%1 numaralı fatura alınıyor…"_s.arg(document.InvoiceId));
        co_await Efaturagosterfrm::run(window(), document, Efaturagosterfrm::Goster);
        if (self)
            setBusy(false);
        break;
    case MailGonder:
        m_busy = true;
        co_await Efaturagosterfrm::run(window(), document, Efaturagosterfrm::Mail);
        if (self)
            setBusy(false);
        break;
    case Pdf:
        // savePdf sets and clears the busy state itself.
        co_await savePdf(row);
        break;
    case IptalEt:
        m_busy = true;
        co_await Efaturagosterfrm::run(window(), document, Efaturagosterfrm::Iptal);
        // If the page is gone, nothing is cleared and no listing is started.
        if (!self)
            co_return;
        // Busy must be cleared first: list returns at once while m_busy is set, so the relisting
        // would do nothing.
        setBusy(false);
        // Listed again whatever happened in the viewer: the state may have changed.
        co_await listInvoices();
        break;
    default:
        break;
    }
}

QCoro::Task<> GidenFaturalarPage::savePdf(int row)
{
    QPointer<GidenFaturalarPage> self(this);
    const SentDocument document = SentDocument::fromRow(hafizagidenfaturalar, row);
    QPointer<Efaturafrm> window = workingWindow();
    m_busy = true;
    // The dialog leaves its choice and folder on the window, read below; the window may close
    // while it is open, hence the check of both pointers.
    co_await Pdfyolfrm::ask(window, this);
    if (!self || !window)
        co_return;
    // Any choice other than Kaydet ends the action with nothing saved and the busy state cleared.
    if (window->pdfkayitdurum() != Efaturafrm::PdfKayit::Kaydet) {
        setBusy(false);
        co_return;
    }
    const QString folder = window->pdfkayityol();
    setBusy(true, u"%1 numaralı faturanın PDF'i alınıyor…"_s.arg(document.InvoiceId));
    // The options are read from the settings at each save, so a change to the settings applies to
    // the next PDF.
    auto saved = co_await saveSentPdf(window->webservis(), document, folder, SentOptions::fromSettings());
    if (!self)
        co_return;
    if (!saved) {
        setBusy(false);
        showError(saved.error());
        co_return;
    }
    // The saved value is the file's path, shown with the platform's separators.
    setBusy(false, u"PDF kaydedildi: %1"_s.arg(QDir::toNativeSeparators(saved.value())));
}

} // namespace efatura::gui
