/*
 * Keeps the queue of outgoing invoices waiting to be sent, listed by listQueue for a date range
 * into hafizaliste. The user ticks rows through the SECIM field ("True" or "False"), then checks
 * them with runDocumentCheck, sends them with runSend, or deletes one from the queue in the
 * database. setBusy disables the inputs, shows the progress bar and sets a busy cursor.
 * startStoppable also shows Cancel, whose requestStop sets m_cancel, and each run polls that flag
 * through its `cancelled` callback. Runs work on copies of the table and write results back by
 * E_ID or BELGENO. updateCounts keeps the status line in step with the list, the ticks and the
 * filters.
 */
#include "GidecekFaturalarPage.h"

#include "common/Clock.h"
#include "common/TurkishFormat.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/InvoiceText.h"
#include "widgets/UserState.h"
#include "workflows/DayFigures.h"
#include "workflows/DocumentCheck.h"
#include "workflows/QueueListing.h"
#include "workflows/QueueStore.h"
#include "workflows/RegistrationCache.h"
#include "workflows/SendRun.h"

#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QToolButton>

#include <numeric>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

namespace {

// The select-all and clear-all glyphs: the style's own check box, ticked or not.
QIcon checkIcon(QWidget *w, bool ticked)
{
    // The pixmap is 32 device pixels square at ratio 2.0, so 16 logical pixels. The box is drawn
    // in a 14×14 rectangle at (1,1), leaving a one-pixel margin.
    const int size = 16;
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    QStyleOptionButton option;
    option.initFrom(w);
    option.rect = QRect(1, 1, size - 2, size - 2);
    option.state = QStyle::State_Enabled | (ticked ? QStyle::State_On : QStyle::State_Off);
    w->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p, w);
    return QIcon(pixmap);
}

// The columns keep the names they have in the saved layout files users already have
// (e_gidecekfaturalar.INI), so a layout saved by an older version still applies.
const QString GridName = u"cxGrid1DBTableView1"_s;

// `col` names each column GridName plus its field and shows that field. The delete column is
// GridName + "Column1", the name the buttonClicked handler in the constructor compares against.
QList<GridColumn> queueColumns()
{
    const auto col = [](const QString &field, const QString &caption) {
        return GridColumn::data(GridName + field, caption, field);
    };
    return {
        GridColumn::rowNumber(GridName + u"SIRANO"_s),
        GridColumn::check(GridName + u"SECIM"_s, u"SECIM"_s).withWidth(28),
        col(u"SUBE_ADI"_s, u"Şube Adı"_s).withWidth(170),
        col(u"FATURA_TIPI"_s, u"Tipi"_s).withWidth(70),
        col(u"TARIH"_s, u"Fatura Tarihi"_s).withWidth(90),
        col(u"OLUSTURMA_TARIH"_s, u"Oluşturma Tarihi"_s).withWidth(105),
        col(u"PERSONEL_ADI"_s, u"Personel Adı"_s).hidden(),
        col(u"SENARYO"_s, u"Senaryo"_s),
        col(u"BELGENO"_s, u"Belge No"_s).withWidth(130),
        col(u"E_ID"_s, u"ETTN"_s).withWidth(270).hidden(),
        col(u"MUSTERI_NO"_s, u"Müşteri No"_s).hidden(),
        col(u"MUSTERI_ADI"_s, u"Müşteri Adı"_s).withWidth(220),
        col(u"VKN"_s, u"Vergi No"_s).withWidth(85),
        col(u"TCKN"_s, u"Kimlik No"_s).withWidth(95),
        col(u"DURUM"_s, u"Durum"_s),
        col(u"KONTROL"_s, u"Kontrol Sonucu"_s).withWidth(260),
        col(u"TOPLAM"_s, u"Toplam Tutar"_s).currency().sum(),
        col(u"KDV"_s, u"Kdv Tutar"_s).currency().sum(),
        col(u"GENELTOPLAM"_s, u"Genel Toplam"_s).currency().sum(),
        col(u"EMAIL"_s, u"E-Mail"_s),
        GridColumn::buttons(GridName + u"Column1"_s, {u"SİL"_s}).withWidth(50),
        GridColumn::data(GridName + u"Column2"_s, u"PERSONEL_KODU"_s, u"PERSONEL_KODU"_s).hidden(),
    };
}

} // namespace

// hafizaliste starts with queue::listFields(), so the grid has its fields before the first
// listing.
GidecekFaturalarPage::GidecekFaturalarPage(Efaturafrm *window)
    : EfaturaPage(window, QStringLiteral("GidecekFaturalarPage")), hafizaliste(queue::listFields())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    QHBoxLayout *tools = nullptr;
    addToolPanel(layout, &tools);

    fromDate = createDateEdit(QStringLiteral("fromDate"));
    toDate = createDateEdit(QStringLiteral("toDate"));
    kindCombo = new QComboBox(this);
    kindCombo->setObjectName(QStringLiteral("kindCombo"));
    // The first two texts are the FATURA_TIPI values themselves, and "Tümü" must stay last:
    // applyKindFilter relies on both.
    kindCombo->addItems({QStringLiteral("e-Arşiv"), QStringLiteral("e-Fatura"), QStringLiteral("Tümü")});
    kindCombo->setMinimumWidth(100);
    listButton = new QPushButton(u"Faturaları &Listele"_s, this);
    listButton->setObjectName(u"listButton"_s);
    sendButton = new QPushButton(u"&Gönder"_s, this);
    sendButton->setObjectName(u"sendButton"_s);
    checkButton = new QPushButton(u"Kon&trol Et"_s, this);
    checkButton->setObjectName(u"checkButton"_s);
    checkButton->setToolTip(
        u"Seçili faturaların belgelerini göndermeden UBL-TR şemasına ve GİB kurallarına göre "
        "denetler"_s);
    for (QPushButton *b : {listButton, sendButton, checkButton})
        b->setMinimumWidth(120);

    // "%v / %m" shows, for example, "3 / 10" once a count has arrived.
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(u"progressBar"_s);
    progressBar->setFormat(u"%v / %m"_s);
    progressBar->setMinimumWidth(320);
    progressBar->hide();
    cancelButton = new QPushButton(u"İptal"_s, this);
    cancelButton->setObjectName(u"cancelButton"_s);
    cancelButton->setToolTip(u"Gönderimi sıradaki faturadan önce durdurur"_s);
    cancelButton->hide();

    selectAllButton = new QToolButton(this);
    selectAllButton->setObjectName(u"selectAllButton"_s);
    selectAllButton->setToolTip(u"Tümünü Seç"_s);
    selectAllButton->setIcon(checkIcon(this, true));
    selectAllButton->setAutoRaise(true);
    unselectAllButton = new QToolButton(this);
    unselectAllButton->setObjectName(u"unselectAllButton"_s);
    unselectAllButton->setToolTip(u"Tüm Seçimleri Kaldır"_s);
    unselectAllButton->setIcon(checkIcon(this, false));
    unselectAllButton->setAutoRaise(true);

    tools->addWidget(new QLabel(QStringLiteral("Başlangıç Tarihi :"), this));
    tools->addWidget(fromDate);
    tools->addSpacing(8);
    tools->addWidget(new QLabel(QStringLiteral("Bitiş Tarihi :"), this));
    tools->addWidget(toDate);
    tools->addSpacing(8);
    tools->addWidget(new QLabel(QStringLiteral("Fatura Türü"), this));
    tools->addWidget(kindCombo);
    tools->addSpacing(8);
    tools->addWidget(listButton);
    tools->addWidget(sendButton);
    tools->addStretch(1);
    tools->addWidget(selectAllButton);
    tools->addWidget(unselectAllButton);

    // Progress and Cancel on a line of their own, shown only during a run: in the tool row they would
    // widen the page beyond a 1024-pixel screen while a run lasts.
    auto *progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(4, 0, 4, 0);
    progressRow->addWidget(progressBar);
    progressRow->addWidget(cancelButton);
    progressRow->addStretch(1);
    layout->addLayout(progressRow);
    statusLabel = addStatusLine(layout);
    // The tooltip gives the same sign rule that the selected total in updateCounts follows.
    statusLabel->setToolTip(totalRuleNote());

    queueGrid = new DataGrid(this);
    queueGrid->setObjectName(u"queueGrid"_s);
    // The grid holds a pointer to hafizaliste, so listings assign into it and call reload().
    queueGrid->setup(&hafizaliste, queueColumns(), {.headerHeight = 30, .indicatorWidth = 20});
    queueGrid->setLayoutFile(DataModule1::instance().programPath(gridLayoutFile()));
    // What an accountant reads first stands in view at 1024 pixels; a saved layout replaces this order.
    queueGrid->putFirst({u"BELGENO"_s, u"TARIH"_s, u"MUSTERI_ADI"_s, u"TOPLAM"_s, u"KDV"_s, u"GENELTOPLAM"_s,
                         u"DURUM"_s, u"KONTROL"_s});
    // The check's verdict in colour: green when the invoice would be accepted, red when not. The date of
    // an invoice past the 7 days it may wait after the sale is red too.
    queueGrid->model()->setCellColours([](const MemTable &t, int row, const QString &field) {
        // TARIH is decided before the KONTROL test, so a late date is red whatever the check said.
        if (field == u"TARIH"_s)
            return day::isLate(t.value(row, field).toDate(), Clock::today()) ? QColor(0xb0, 0x00, 0x20)
                                                                             : QColor();
        // An empty KONTROL, never checked or cleared by a new check, stays uncoloured. Any text
        // but "Uygun", including markFailed's "Gönderilemedi: …", is red.
        if (field != u"KONTROL"_s || t.text(row, field).isEmpty())
            return QColor();
        return t.text(row, field) == u"Uygun"_s ? QColor(0x1b, 0x7f, 0x3b) : QColor(0xb0, 0x00, 0x20);
    });
    queueGrid->setSumRule(
        [](const MemTable &t, int row) { return totalSign(false, t.text(row, u"FATURA_TURU"_s)); },
        totalRuleNote());
    addChoiceBar(layout, queueGrid);
    layout->addWidget(queueGrid, 1);

    messages = new QPlainTextEdit(this);
    messages->setObjectName(u"messages"_s);
    messages->setReadOnly(true);
    messages->setFixedHeight(89);
    messages->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(messages);

    exitButton = addExitBar(layout, QStringLiteral("exitButton"));
    // The check goes on the bottom bar: in the tool row it would widen the page beyond a 1024-pixel
    // screen.
    static_cast<QBoxLayout *>(exitButton->parentWidget()->layout())->insertWidget(0, checkButton);

    connect(listButton, &QPushButton::clicked, this, [this] { listInvoices(); });
    connect(sendButton, &QPushButton::clicked, this, [this] { sendInvoices(); });
    connect(checkButton, &QPushButton::clicked, this, [this] { checkClick(); });
    connect(selectAllButton, &QToolButton::clicked, this, &GidecekFaturalarPage::selectAll);
    connect(unselectAllButton, &QToolButton::clicked, this, &GidecekFaturalarPage::unselectAll);
    connect(cancelButton, &QPushButton::clicked, this, &GidecekFaturalarPage::requestStop);
    // The column name is compared as well, so only the SİL button (index 0) of that column
    // deletes.
    connect(queueGrid, &DataGrid::buttonClicked, this, [this](const QString &column, int row, int button) {
        if (column == GridName + u"Column1"_s && button == 0)
            deleteRow(row);
    });
    // The filter changes first; the chosen text is then remembered under "gidecek/tur".
    connect(kindCombo, &QComboBox::currentIndexChanged, this, [this] {
        applyKindFilter();
        UserState::setText(u"gidecek/tur"_s, kindCombo->currentText());
    });
    // Counts follow every change of the list, the ticks and the filters.
    for (QAbstractItemModel *model : {static_cast<QAbstractItemModel *>(queueGrid->model()),
                                      static_cast<QAbstractItemModel *>(queueGrid->proxy())}) {
        connect(model, &QAbstractItemModel::modelReset, this, &GidecekFaturalarPage::updateCounts);
        connect(model, &QAbstractItemModel::dataChanged, this, &GidecekFaturalarPage::updateCounts);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &GidecekFaturalarPage::updateCounts);
        connect(model, &QAbstractItemModel::rowsInserted, this, &GidecekFaturalarPage::updateCounts);
        connect(model, &QAbstractItemModel::layoutChanged, this, &GidecekFaturalarPage::updateCounts);
    }
    listOnF5(listButton);
    // With the empty starting list this clears the status line.
    updateCounts();
}

// An index of -1 (an empty combo) also counts as all. For "e-Fatura" the grid keeps only rows
// whose FATURA_TIPI is exactly that text; for all it gets an empty text.
void GidecekFaturalarPage::applyKindFilter()
{
    // "Tümü" (the last item) shows both kinds; the others are the listed FATURA_TIPI texts themselves.
    const bool all = kindCombo->currentIndex() < 0 || kindCombo->currentIndex() == kindCombo->count() - 1;
    queueGrid->setFixedFilter(u"FATURA_TIPI"_s, all ? QString() : kindCombo->currentText());
}

// Returns while busy, so runs do not overwrite their progress text; setBusy(false) calls it again
// afterwards.
void GidecekFaturalarPage::updateCounts()
{
    if (m_busy)
        return;
    const int listed = hafizaliste.rowCount();
    if (listed == 0) {
        statusLabel->clear();
        return;
    }
    const int shown = queueGrid->shownRowCount();
    // Flags indexed by table row: true where the row is currently shown.
    QList<bool> visible(listed, false);
    for (int r : queueGrid->shownRows())
        visible[r] = true;
    int ticked = 0;
    int tickedHidden = 0;
    int late = 0;
    double total = 0;
    const QDate today = Clock::today();
    for (int r = 0; r < listed; ++r) {
        // Late dates are counted over every listed row, ticked or not, shown or not.
        late += day::isLate(hafizaliste.value(r, u"TARIH"_s).toDate(), today) ? 1 : 0;
        if (hafizaliste.text(r, u"SECIM"_s) != u"True"_s)
            continue;
        ++ticked;
        tickedHidden += visible.at(r) ? 0 : 1;
        // The total is signed per row. Two ticked rows of 100 and 30, where totalSign gives 1 and
        // -1, total 70.
        total += totalSign(false, hafizaliste.text(r, u"FATURA_TURU"_s)) *
                 hafizaliste.value(r, u"GENELTOPLAM"_s).toDouble();
    }
    QString text = u"Listede %1 fatura"_s.arg(listed);
    // For example: "Listede 12 fatura, gösterilen 8 · Seçili: 3 fatura, Genel Toplam … TL".
    if (shown != listed)
        text += u", gösterilen %1"_s.arg(shown);
    text += u" · Seçili: %1 fatura, Genel Toplam %2 TL"_s.arg(ticked).arg(formatAmount(total));
    if (tickedHidden > 0)
        text += u" (%1 seçili fatura süzgeç nedeniyle görünmüyor)"_s.arg(tickedHidden);
    if (late > 0)
        text += u" · %1 fatura satıştan 7 günü geçmiş (tarihi kırmızı)"_s.arg(late);
    statusLabel->setText(text);
}

GidecekFaturalarPage::~GidecekFaturalarPage() = default;

// Only raises the flag; the run stops when it next polls `cancelled`. The button is disabled so
// the request is made once, and startStoppable restores its text.
void GidecekFaturalarPage::requestStop()
{
    if (!m_busy)
        return;
    m_cancel = true;
    cancelButton->setEnabled(false);
    cancelButton->setText(u"Durduruluyor…"_s);
}

// True only for these two exact DURUM texts.
bool GidecekFaturalarPage::isUnderWay(const QString &durum)
{
    return durum == u"Gönderim sonucu bekleniyor"_s || durum == u"Gönderildi, kaydedilmedi"_s;
}

// Keys are E_IDs. An invoice no longer in the list is skipped.
void GidecekFaturalarPage::markFailed(const QHash<QString, QString> &reasons)
{
    for (auto it = reasons.cbegin(); it != reasons.cend(); ++it)
        if (const int row = hafizaliste.find(u"E_ID"_s, it.key()); row >= 0)
            queueGrid->setFieldValue(row, u"KONTROL"_s, u"Gönderilemedi: "_s + it.value());
}

// Unlike the incoming page, a layout that cannot be restored is reported in a warning dialog.
bool GidecekFaturalarPage::restoreGridLayout(const QString &path)
{
    queueGrid->setLayoutFile(path);
    const Status restored = queueGrid->restoreLayout();
    if (!restored)
        Dialogs::message(this, restored.error().fullText(), u"Uyarı"_s, MessageIcon::Warning);
    return restored.ok();
}

// Each call builds a new SendJournal at the default path derived from the database settings.
SendJournal GidecekFaturalarPage::journal() const
{
    return SendJournal(SendJournal::defaultPath(DataModule1::instance().settings.database));
}

// The callback holds only a QPointer and does nothing once the page is gone. Setting the range on
// each call replaces the 0..0 busy range at the first count; `format` is the text shown, such as
// "Kontrol %v / %m", and the tooltip names the invoice in hand.
std::function<void(int, int, const QString &)> GidecekFaturalarPage::progressUpdates(const QString &format)
{
    QPointer<GidecekFaturalarPage> self(this);
    return [self, format](int done, int total, const QString &belgeno) {
        if (!self)
            return;
        self->progressBar->setRange(0, total);
        self->progressBar->setValue(done);
        self->progressBar->setFormat(format);
        self->progressBar->setToolTip(belgeno);
    };
}

void GidecekFaturalarPage::addMemoLine(const QString &line)
{
    messages->appendPlainText(line);
}

// m_cancel is cleared before the run starts, so a stop left over from an earlier run does not end
// this one.
void GidecekFaturalarPage::startStoppable(const QString &what)
{
    m_cancel = false;
    setBusy(true, what);
    cancelButton->setText(u"İptal"_s);
    cancelButton->setEnabled(true);
    cancelButton->show();
}

// m_busy is set first so that updateCounts, called on the way out, does not return early.
void GidecekFaturalarPage::setBusy(bool busy, const QString &what)
{
    m_busy = busy;
    for (QWidget *w : {static_cast<QWidget *>(listButton), static_cast<QWidget *>(sendButton),
                       static_cast<QWidget *>(checkButton), static_cast<QWidget *>(selectAllButton),
                       static_cast<QWidget *>(unselectAllButton), static_cast<QWidget *>(fromDate),
                       static_cast<QWidget *>(toDate)})
        w->setEnabled(!busy);
    progressBar->setVisible(busy);
    if (!busy)
        updateCounts();
    if (busy) {
        progressBar->setRange(0, 0); // moving until the first count arrives
        progressBar->setFormat(what.isEmpty() ? u"%v / %m"_s : what);
        // Qt keeps override cursors on a stack, so each setBusy(true) must be paired with one
        // setBusy(false) to restore it.
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        cancelButton->hide();
        QApplication::restoreOverrideCursor();
    }
}

// `sent` is a local of the coroutine frame; its address stays valid for the whole co_await on
// listQueue.
QCoro::Task<> GidecekFaturalarPage::listInvoices()
{
    if (m_busy)
        co_return;
    QPointer<GidecekFaturalarPage> self(this);
    setBusy(true, u"Listeleniyor…"_s);
    SendJournal sent = journal();
    QueueListingRequest request;
    request.from = fromDate->date();
    request.to = toDate->date();
    request.maxInFlight = DataModule1::instance().settings.integrator.maxInFlight;
    request.releaseUnfoundS = DataModule1::instance().settings.integrator.releaseUnfoundS;
    request.db = Database::Baglanti();
    request.journal = &sent;
    request.registrationCache = RegistrationCache::defaultPath();
    UserState::saveRange(u"gidecek"_s, request.from, request.to, Clock::today());
    QueueListing listing = co_await listQueue(request);
    if (!self)
        co_return;
    // Busy ends before the notes are added, even when the listing failed.
    setBusy(false);
    for (const QString &note : std::as_const(listing.notes))
        addMemoLine(note);
    // When the listing did not replace the rows, the old ones stay and the notes and error say
    // why.
    if (listing.replaced) {
        hafizaliste = std::move(listing.rows);
        queueGrid->reload();
    }
    if (listing.error)
        Dialogs::message(this, listing.error->fullText());
}

// The ticks go to the shown rows only; hidden rows keep whatever tick they had.
void GidecekFaturalarPage::selectAll()
{
    if (hafizaliste.isEmpty())
        return;
    // Only what the user can see: a row the filter hides is never ticked behind their back.
    queueGrid->setFieldValue(queueGrid->shownRows(), u"SECIM"_s, u"True"_s);
}

// Clears the tick on every row, including those a filter hides.
void GidecekFaturalarPage::unselectAll()
{
    if (hafizaliste.isEmpty())
        return;
    QList<int> all(hafizaliste.rowCount());
    std::iota(all.begin(), all.end(), 0);
    queueGrid->setFieldValue(all, u"SECIM"_s, u"False"_s);
}

void GidecekFaturalarPage::deleteRow(int row)
{
    if (m_busy || row < 0 || row >= hafizaliste.rowCount())
        return;
    // The question names the invoice: the row under the mouse is not always the one the user means.
    const QString invoice =
        invoiceLine(hafizaliste.text(row, u"BELGENO"_s), hafizaliste.text(row, u"MUSTERI_ADI"_s),
                    hafizaliste.value(row, u"GENELTOPLAM"_s).toDouble());
    // The key is read before the question; the row number may not point at the same invoice
    // afterwards.
    const QString eid = hafizaliste.text(row, u"E_ID"_s);
    if (!Dialogs::question(
            this,
            u"Fatura Gönderilecek Faturalar Listesinden Silinecek Devam Etmek İstiyormusunuz?\n\n"_s +
                invoice,
            u"Uyarı"_s, MessageIcon::Question))
        return;
    // The queue entry is deleted in the database first; on failure the row stays in the grid.
    const Status deleted = queue::deleteQueued(eid, Database::Baglanti());
    if (!deleted) {
        Dialogs::message(this, deleted.error().fullText() + u"\n\n"_s + invoice, u"Hata"_s,
                         MessageIcon::Critical);
        return;
    }
    // The question is modal, but the list may have been replaced meanwhile: the row goes by its key.
    const int current = hafizaliste.find(u"E_ID"_s, eid);
    if (current >= 0)
        queueGrid->removeRow(current);
    addMemoLine(u"Gönderilecek faturalar listesinden silindi: %1"_s.arg(invoice));
}

// `chosen` is a copy: ticks cleared in it for hidden rows leave the grid's own ticks as they were.
QCoro::Task<> GidecekFaturalarPage::sendInvoices()
{
    if (m_busy || hafizaliste.isEmpty())
        co_return;
    // Ticked rows that the filter hides go only when the user says so.
    MemTable chosen = hafizaliste;
    const QList<int> shown = queueGrid->shownRows();
    QList<bool> visible(hafizaliste.rowCount(), false);
    for (int r : shown)
        visible[r] = true;
    QList<int> hiddenTicked;
    for (int r = 0; r < hafizaliste.rowCount(); ++r)
        if (!visible.at(r) && hafizaliste.text(r, u"SECIM"_s) == u"True"_s)
            hiddenTicked.append(r);
    // Answering "no" unticks the hidden rows in the copy only; "yes", or no hidden ticked rows,
    // sends every ticked row.
    if (!hiddenTicked.isEmpty() &&
        !Dialogs::question(
            this,
            u"Süzgeç nedeniyle listede görünmeyen %1 seçili fatura var. Bunlar da gönderilsin mi?"_s.arg(
                hiddenTicked.size()),
            u"Uyarı"_s, MessageIcon::Question))
        for (int r : std::as_const(hiddenTicked))
            chosen.set(r, u"SECIM"_s, u"False"_s);

    // What goes cannot be called back: the question names it.
    QStringList lines;
    int count = 0;
    double total = 0;
    QStringList eids;
    // Collects the count, the signed total, the E_IDs for the failure lookup after the run, and up
    // to five invoice lines for the question.
    for (int r = 0; r < chosen.rowCount(); ++r) {
        if (chosen.text(r, u"SECIM"_s) != u"True"_s)
            continue;
        ++count;
        const double amount = chosen.value(r, u"GENELTOPLAM"_s).toDouble();
        total += totalSign(false, chosen.text(r, u"FATURA_TURU"_s)) * amount;
        eids.append(chosen.text(r, u"E_ID"_s));
        if (lines.size() < 5)
            lines.append(invoiceLine(chosen.text(r, u"BELGENO"_s), chosen.text(r, u"MUSTERI_ADI"_s), amount));
    }
    // With no ticked row the question is skipped and the run goes ahead on the copy.
    if (count > 0) {
        QString text = count == 1
                           ? u"Şu fatura entegratöre gönderilecek:\n\n"_s
                           : u"%1 fatura entegratöre gönderilecek, Genel Toplam %2 TL:\n\n"_s.arg(count).arg(
                                 formatAmount(total));
        text += lines.join(u'\n');
        // With 8 ticked, five lines are listed, followed by "… ve 3 fatura daha".
        if (count > lines.size())
            text += u"\n… ve %1 fatura daha"_s.arg(count - lines.size());
        text += u"\n\nGönderilen fatura geri alınamaz. Gönderilsin mi?"_s;
        if (!Dialogs::question(this, text, u"Fatura Gönder"_s, MessageIcon::Question))
            co_return;
        // Busy is tested again because another action may have started while the question was
        // open.
        if (m_busy)
            co_return;
    }

    QPointer<GidecekFaturalarPage> self(this);
    startStoppable(u"Hazırlanıyor…"_s);
    m_sending = true;
    // Failures stamped from one second before this moment onward count as this run's.
    const QDateTime runStart = QDateTime::currentDateTime();

    SendJournal sent = journal();
    const DataModule1 &dm = DataModule1::instance();
    SendRunRequest request;
    // Points at the local copy, which lives in the coroutine frame for the whole run.
    request.queue = &chosen;
    request.parameters = dm.sqlbilgiler;
    request.db = Database::Baglanti();
    request.journal = &sent;
    request.waitMs = dm.settings.waits.sendMs;
    request.releaseUnfoundS = dm.settings.integrator.releaseUnfoundS;
    request.progress = progressUpdates(u"%v / %m"_s);
    request.memo = [self](const QString &line) {
        if (self)
            self->addMemoLine(line);
    };
    request.invoiceFailed = [self](const QString &, const Error &) {
        if (self)
            Dialogs::message(self, sendtext::failedBox());
    };
    // A destroyed page also stops the run.
    request.cancelled = [self] { return !self || self->m_cancel; };
    const SendRunResult result = co_await runSend(request);
    if (!self)
        co_return;
    // Busy ends before the relisting below, since listInvoices refuses to start while busy.
    setBusy(false);
    m_sending = false;
    // A stopped run reports only its message: no relisting and no failure marks.
    if (result.stopped) {
        Dialogs::message(this, result.stopped->message);
        emit sendFinished();
        co_return;
    }
    if (!result.unrecorded.isEmpty())
        Dialogs::message(
            this,
            u"Şu faturalar entegratöre gönderildi fakat henüz veritabanına kaydedilemedi: %1.\n"
            "Tekrar gönderilmeyecekler; veritabanına erişilebildiğinde kayıtları tamamlanacak."_s.arg(
                result.unrecorded.join(u", "_s)),
            u"Uyarı"_s, MessageIcon::Warning);
    if (!result.unresolved.isEmpty())
        Dialogs::message(
            this,
            u"Şu faturaların gönderim sonucu belli değil: %1.\nEntegratörün gönderilen faturalar listesinden "
            "kontrol edilene kadar tekrar gönderilmeyecekler; nedeni mesaj alanında yazıyor."_s.arg(
                result.unresolved.join(u", "_s)),
            u"Uyarı"_s, MessageIcon::Warning);
    // The sent invoices leave the list and nothing stays ticked that was already sent.
    if (result.relist)
        co_await listInvoices();
    // listInvoices has its own await, after which the page may be gone.
    if (!self)
        co_return;
    // The rows this run could not send say why, until the next listing.
    QHash<QString, QString> reasons;
    // Failures come from the journal and the database, limited to this run's E_IDs and start time.
    // If the query fails no row is marked. Marking after the relisting puts the reasons on the new
    // rows by E_ID.
    if (auto failed = day::failedSends(sent, Database::Baglanti())) {
        for (const day::FailedSend &f : failed.value())
            if (eids.contains(f.eId) && f.at >= runStart.addSecs(-1))
                reasons.insert(f.eId, f.reason);
    }
    markFailed(reasons);
    // The same account goes to the message area and to a dialog, as a warning unless every invoice
    // was sent.
    const QString account = sendtext::account(result);
    addMemoLine(account);
    Dialogs::message(this, account, u"Gönderim"_s,
                     result.allSent() ? MessageIcon::Information : MessageIcon::Warning);
    emit sendFinished();
}

QCoro::Task<> GidecekFaturalarPage::checkClick()
{
    if (m_busy || hafizaliste.isEmpty())
        co_return;
    // Every ticked row is checked, including rows a filter hides.
    QList<int> ticked;
    for (int r = 0; r < hafizaliste.rowCount(); ++r)
        if (hafizaliste.text(r, u"SECIM"_s) == u"True"_s)
            ticked.append(r);
    if (ticked.isEmpty()) {
        Dialogs::message(this, sendtext::nothingTicked());
        co_return;
    }
    QPointer<GidecekFaturalarPage> self(this);
    startStoppable(u"Kontrol ediliyor…"_s);
    // Old verdicts of the ticked rows are cleared first, so an empty KONTROL means not yet
    // checked.
    queueGrid->setFieldValue(ticked, u"KONTROL"_s, QString());

    const MemTable checked = hafizaliste; // the grid may be relisted while the check runs
    DocumentCheckRequest request;
    request.queue = &checked;
    request.parameters = DataModule1::instance().sqlbilgiler;
    request.db = Database::Baglanti();
    request.progress = progressUpdates(u"Kontrol %v / %m"_s);
    request.cancelled = [self] { return !self || self->m_cancel; };
    const DocumentCheckResult result = co_await runDocumentCheck(request);
    if (!self)
        co_return;
    setBusy(false);
    if (!result.notice.isEmpty())
        addMemoLine(result.notice);
    // Results come back by row number and are applied only where that row still has the same
    // BELGENO; the failure memo is written either way.
    for (const DocumentCheckOutcome &o : result.outcomes) {
        // The row by its number: the list is the same one unless the user relisted meanwhile.
        if (o.row < hafizaliste.rowCount() && hafizaliste.text(o.row, u"BELGENO"_s) == o.belgeno)
            queueGrid->setFieldValue(o.row, u"KONTROL"_s, o.passed ? u"Uygun"_s : o.message);
        if (!o.passed)
            addMemoLine(u"Fatura No : %1 Kontrol: %2"_s.arg(o.belgeno, o.message));
    }
    // With 10 outcomes of which 2 failed: "Kontrol: 10 faturadan 8 uygun, 2 uygun değil." A
    // stopped check adds " (kontrol durduruldu)".
    addMemoLine(u"Kontrol: %1 faturadan %2 uygun, %3 uygun değil%4."_s.arg(result.outcomes.size())
                    .arg(result.outcomes.size() - result.failed())
                    .arg(result.failed())
                    .arg(result.cancelled ? u" (kontrol durduruldu)"_s : QString()));
}

} // namespace efatura::gui
