#include "GidecekFaturalarPage.h"

#include "common/Clock.h"
#include "common/TurkishFormat.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/InvoiceText.h"
#include "widgets/UserState.h"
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

const QString GridName = u"cxGrid1DBTableView1"_s;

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
        col(u"PERSONEL_ADI"_s, u"Personel Adı"_s),
        col(u"SENARYO"_s, u"Senaryo"_s),
        col(u"BELGENO"_s, u"Belge No"_s).withWidth(130),
        col(u"E_ID"_s, u"ETTN"_s).withWidth(270),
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
        GridColumn::data(GridName + u"Column2"_s, u"PERSONEL_KODU"_s, u"PERSONEL_KODU"_s),
    };
}

} // namespace

GidecekFaturalarPage::GidecekFaturalarPage(Efaturafrm *window)
    : EfaturaPage(window, QStringLiteral("GidecekFaturalarPage")), hafizaliste(queue::listFields())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    QHBoxLayout *tools = nullptr;
    addToolPanel(layout, &tools);

    cxDateEdit1 = createDateEdit(QStringLiteral("cxDateEdit1"));
    cxDateEdit2 = createDateEdit(QStringLiteral("cxDateEdit2"));
    cxComboBox1 = new QComboBox(this);
    cxComboBox1->setObjectName(QStringLiteral("cxComboBox1"));
    cxComboBox1->addItems({QStringLiteral("e-Arşiv"), QStringLiteral("e-Fatura"), QStringLiteral("Tümü")});
    cxComboBox1->setMinimumWidth(100);
    cxButton2 = new QPushButton(u"Faturaları &Listele"_s, this);
    cxButton2->setObjectName(u"cxButton2"_s);
    cxButton8 = new QPushButton(u"&Gönder"_s, this);
    cxButton8->setObjectName(u"cxButton8"_s);
    checkButton = new QPushButton(u"&Kontrol Et"_s, this);
    checkButton->setObjectName(u"checkButton"_s);
    checkButton->setToolTip(
        u"Seçili faturaların belgelerini göndermeden UBL-TR şemasına ve GİB kurallarına göre "
        "denetler"_s);
    for (QPushButton *b : {cxButton2, cxButton8, checkButton})
        b->setMinimumWidth(120);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(u"progressBar"_s);
    progressBar->setFormat(u"%v / %m"_s);
    progressBar->setMinimumWidth(320);
    progressBar->hide();
    cancelButton = new QPushButton(u"İptal"_s, this);
    cancelButton->setObjectName(u"cancelButton"_s);
    cancelButton->setToolTip(u"Gönderimi sıradaki faturadan önce durdurur"_s);
    cancelButton->hide();

    RzToolbarButton1 = new QToolButton(this);
    RzToolbarButton1->setObjectName(u"RzToolbarButton1"_s);
    RzToolbarButton1->setToolTip(u"Tümünü Seç"_s);
    RzToolbarButton1->setIcon(checkIcon(this, true));
    RzToolbarButton1->setAutoRaise(true);
    RzToolbarButton2 = new QToolButton(this);
    RzToolbarButton2->setObjectName(u"RzToolbarButton2"_s);
    RzToolbarButton2->setToolTip(u"Tüm Seçimleri Kaldır"_s);
    RzToolbarButton2->setIcon(checkIcon(this, false));
    RzToolbarButton2->setAutoRaise(true);

    tools->addWidget(new QLabel(QStringLiteral("Başlangıç Tarihi :"), this));
    tools->addWidget(cxDateEdit1);
    tools->addSpacing(8);
    tools->addWidget(new QLabel(QStringLiteral("Bitiş Tarihi :"), this));
    tools->addWidget(cxDateEdit2);
    tools->addSpacing(8);
    tools->addWidget(new QLabel(QStringLiteral("Fatura Türü"), this));
    tools->addWidget(cxComboBox1);
    tools->addSpacing(8);
    tools->addWidget(cxButton2);
    tools->addWidget(cxButton8);
    tools->addStretch(1);
    tools->addWidget(RzToolbarButton1);
    tools->addWidget(RzToolbarButton2);

    // Progress and Cancel on a line of their own, shown only during a run: in the tool row they would
    // widen the page beyond a 1024-pixel screen while a run lasts.
    auto *progressRow = new QHBoxLayout;
    progressRow->setContentsMargins(4, 0, 4, 0);
    progressRow->addWidget(progressBar);
    progressRow->addWidget(cancelButton);
    progressRow->addStretch(1);
    layout->addLayout(progressRow);
    statusLabel = addStatusLine(layout);

    cxGrid1 = new DataGrid(this);
    cxGrid1->setObjectName(u"cxGrid1"_s);
    cxGrid1->setup(&hafizaliste, queueColumns(), {.headerHeight = 30, .indicatorWidth = 20});
    cxGrid1->setLayoutFile(DataModule1::instance().programPath(gridLayoutFile()));
    layout->addWidget(cxGrid1, 1);

    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setObjectName(u"cxMemo1"_s);
    cxMemo1->setReadOnly(true);
    cxMemo1->setFixedHeight(89);
    cxMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(cxMemo1);

    cxButton1 = addExitBar(layout, QStringLiteral("cxButton1"));
    // The check goes on the bottom bar: in the tool row it would widen the page beyond a 1024-pixel
    // screen.
    static_cast<QBoxLayout *>(cxButton1->parentWidget()->layout())->insertWidget(0, checkButton);

    connect(cxButton2, &QPushButton::clicked, this, [this] { cxButton2Click(); });
    connect(cxButton8, &QPushButton::clicked, this, [this] { cxButton8Click(); });
    connect(checkButton, &QPushButton::clicked, this, [this] { checkClick(); });
    connect(RzToolbarButton1, &QToolButton::clicked, this, &GidecekFaturalarPage::RzToolbarButton1Click);
    connect(RzToolbarButton2, &QToolButton::clicked, this, &GidecekFaturalarPage::RzToolbarButton2Click);
    connect(cancelButton, &QPushButton::clicked, this, [this] {
        m_cancel = true;
        cancelButton->setEnabled(false);
        cancelButton->setText(u"Durduruluyor…"_s);
    });
    connect(cxGrid1, &DataGrid::buttonClicked, this, [this](const QString &column, int row, int button) {
        if (column == GridName + u"Column1"_s && button == 0)
            deleteRow(row);
    });
    connect(cxComboBox1, &QComboBox::currentIndexChanged, this, [this] {
        applyKindFilter();
        UserState::setText(u"gidecek/tur"_s, cxComboBox1->currentText());
    });
    // Counts follow every change of the list, the ticks and the filters.
    for (QAbstractItemModel *model : {static_cast<QAbstractItemModel *>(cxGrid1->model()),
                                      static_cast<QAbstractItemModel *>(cxGrid1->proxy())}) {
        connect(model, &QAbstractItemModel::modelReset, this, &GidecekFaturalarPage::updateCounts);
        connect(model, &QAbstractItemModel::dataChanged, this, &GidecekFaturalarPage::updateCounts);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &GidecekFaturalarPage::updateCounts);
        connect(model, &QAbstractItemModel::rowsInserted, this, &GidecekFaturalarPage::updateCounts);
        connect(model, &QAbstractItemModel::layoutChanged, this, &GidecekFaturalarPage::updateCounts);
    }
    listOnF5(cxButton2);
    updateCounts();
}

void GidecekFaturalarPage::applyKindFilter()
{
    // "Tümü" (the last item) shows both kinds; the others are the listed FATURA_TIPI texts themselves.
    const bool all =
        cxComboBox1->currentIndex() < 0 || cxComboBox1->currentIndex() == cxComboBox1->count() - 1;
    cxGrid1->setFixedFilter(u"FATURA_TIPI"_s, all ? QString() : cxComboBox1->currentText());
}

void GidecekFaturalarPage::updateCounts()
{
    if (m_busy)
        return;
    const int listed = hafizaliste.rowCount();
    if (listed == 0) {
        statusLabel->clear();
        return;
    }
    const int shown = cxGrid1->shownRowCount();
    QList<bool> visible(listed, false);
    for (int r : cxGrid1->shownRows())
        visible[r] = true;
    int ticked = 0;
    int tickedHidden = 0;
    double total = 0;
    for (int r = 0; r < listed; ++r) {
        if (hafizaliste.text(r, u"SECIM"_s) != u"True"_s)
            continue;
        ++ticked;
        tickedHidden += visible.at(r) ? 0 : 1;
        total += hafizaliste.value(r, u"GENELTOPLAM"_s).toDouble();
    }
    QString text = u"Listede %1 fatura"_s.arg(listed);
    if (shown != listed)
        text += u", gösterilen %1"_s.arg(shown);
    text += u" · Seçili: %1 fatura, Genel Toplam %2 TL"_s.arg(ticked).arg(formatAmount(total));
    if (tickedHidden > 0)
        text += u" (%1 seçili fatura süzgeç nedeniyle görünmüyor)"_s.arg(tickedHidden);
    statusLabel->setText(text);
}

GidecekFaturalarPage::~GidecekFaturalarPage() = default;

bool GidecekFaturalarPage::restoreGridLayout(const QString &path)
{
    cxGrid1->setLayoutFile(path);
    const Status restored = cxGrid1->restoreLayout();
    if (!restored)
        Dialogs::message(this, restored.error().fullText(), u"Uyarı"_s, MessageIcon::Warning);
    return restored.ok();
}

SendJournal GidecekFaturalarPage::journal() const
{
    return SendJournal(SendJournal::defaultPath(DataModule1::instance().settings.database));
}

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
    cxMemo1->appendPlainText(line);
}

void GidecekFaturalarPage::startStoppable(const QString &what)
{
    m_cancel = false;
    setBusy(true, what);
    cancelButton->setText(u"İptal"_s);
    cancelButton->setEnabled(true);
    cancelButton->show();
}

void GidecekFaturalarPage::setBusy(bool busy, const QString &what)
{
    m_busy = busy;
    for (QWidget *w : {static_cast<QWidget *>(cxButton2), static_cast<QWidget *>(cxButton8),
                       static_cast<QWidget *>(checkButton), static_cast<QWidget *>(RzToolbarButton1),
                       static_cast<QWidget *>(RzToolbarButton2), static_cast<QWidget *>(cxDateEdit1),
                       static_cast<QWidget *>(cxDateEdit2)})
        w->setEnabled(!busy);
    progressBar->setVisible(busy);
    if (!busy)
        updateCounts();
    if (busy) {
        progressBar->setRange(0, 0); // moving until the first count arrives
        progressBar->setFormat(what.isEmpty() ? u"%v / %m"_s : what);
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        cancelButton->hide();
        QApplication::restoreOverrideCursor();
    }
}

QCoro::Task<> GidecekFaturalarPage::cxButton2Click()
{
    if (m_busy)
        co_return;
    QPointer<GidecekFaturalarPage> self(this);
    setBusy(true, u"Listeleniyor…"_s);
    SendJournal sent = journal();
    QueueListingRequest request;
    request.from = cxDateEdit1->date();
    request.to = cxDateEdit2->date();
    request.maxInFlight = DataModule1::instance().settings.integrator.maxInFlight;
    request.releaseUnfoundS = DataModule1::instance().settings.integrator.releaseUnfoundS;
    request.db = Database::Baglanti();
    request.journal = &sent;
    request.registrationCache = RegistrationCache::defaultPath();
    UserState::saveRange(u"gidecek"_s, request.from, request.to, Clock::today());
    QueueListing listing = co_await listQueue(request);
    if (!self)
        co_return;
    setBusy(false);
    for (const QString &note : std::as_const(listing.notes))
        addMemoLine(note);
    if (listing.replaced) {
        hafizaliste = std::move(listing.rows);
        cxGrid1->reload();
    }
    if (listing.error)
        Dialogs::message(this, listing.error->fullText());
}

void GidecekFaturalarPage::RzToolbarButton1Click()
{
    if (hafizaliste.isEmpty())
        return;
    // Only what the user can see: a row the filter hides is never ticked behind their back.
    cxGrid1->setFieldValue(cxGrid1->shownRows(), u"SECIM"_s, u"True"_s);
}

void GidecekFaturalarPage::RzToolbarButton2Click()
{
    if (hafizaliste.isEmpty())
        return;
    QList<int> all(hafizaliste.rowCount());
    std::iota(all.begin(), all.end(), 0);
    cxGrid1->setFieldValue(all, u"SECIM"_s, u"False"_s);
}

void GidecekFaturalarPage::deleteRow(int row)
{
    if (m_busy || row < 0 || row >= hafizaliste.rowCount())
        return;
    // The question names the invoice: the row under the mouse is not always the one the user means.
    const QString invoice =
        invoiceLine(hafizaliste.text(row, u"BELGENO"_s), hafizaliste.text(row, u"MUSTERI_ADI"_s),
                    hafizaliste.value(row, u"GENELTOPLAM"_s).toDouble());
    const QString eid = hafizaliste.text(row, u"E_ID"_s);
    if (!Dialogs::question(
            this,
            u"Fatura Gönderilecek Faturalar Listesinden Silinecek Devam Etmek İstiyormusunuz?\n\n"_s +
                invoice,
            u"Uyarı"_s, MessageIcon::Question))
        return;
    const Status deleted = queue::deleteQueued(eid, Database::Baglanti());
    if (!deleted) {
        Dialogs::message(this, deleted.error().fullText() + u"\n\n"_s + invoice, u"Hata"_s,
                         MessageIcon::Critical);
        return;
    }
    // The question is modal, but the list may have been replaced meanwhile: the row goes by its key.
    const int current = hafizaliste.find(u"E_ID"_s, eid);
    if (current >= 0)
        cxGrid1->removeRow(current);
    addMemoLine(u"Gönderilecek faturalar listesinden silindi: %1"_s.arg(invoice));
}

QCoro::Task<> GidecekFaturalarPage::cxButton8Click()
{
    if (m_busy || hafizaliste.isEmpty())
        co_return;
    // Ticked rows that the filter hides go only when the user says so.
    MemTable chosen = hafizaliste;
    const QList<int> shown = cxGrid1->shownRows();
    QList<bool> visible(hafizaliste.rowCount(), false);
    for (int r : shown)
        visible[r] = true;
    QList<int> hiddenTicked;
    for (int r = 0; r < hafizaliste.rowCount(); ++r)
        if (!visible.at(r) && hafizaliste.text(r, u"SECIM"_s) == u"True"_s)
            hiddenTicked.append(r);
    if (!hiddenTicked.isEmpty() &&
        !Dialogs::question(
            this,
            u"Süzgeç nedeniyle listede görünmeyen %1 seçili fatura var. Bunlar da gönderilsin mi?"_s.arg(
                hiddenTicked.size()),
            u"Uyarı"_s, MessageIcon::Question))
        for (int r : std::as_const(hiddenTicked))
            chosen.set(r, u"SECIM"_s, u"False"_s);

    QPointer<GidecekFaturalarPage> self(this);
    startStoppable(u"Hazırlanıyor…"_s);

    SendJournal sent = journal();
    const DataModule1 &dm = DataModule1::instance();
    SendRunRequest request;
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
    request.cancelled = [self] { return !self || self->m_cancel; };
    const SendRunResult result = co_await runSend(request);
    if (!self)
        co_return;
    setBusy(false);
    if (result.stopped)
        Dialogs::message(this, result.stopped->message);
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
        co_await cxButton2Click();
}

QCoro::Task<> GidecekFaturalarPage::checkClick()
{
    if (m_busy || hafizaliste.isEmpty())
        co_return;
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
    cxGrid1->setFieldValue(ticked, u"KONTROL"_s, QString());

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
    for (const DocumentCheckOutcome &o : result.outcomes) {
        // The row by its number: the list is the same one unless the user relisted meanwhile.
        if (o.row < hafizaliste.rowCount() && hafizaliste.text(o.row, u"BELGENO"_s) == o.belgeno)
            cxGrid1->setFieldValue(o.row, u"KONTROL"_s, o.passed ? u"Uygun"_s : o.message);
        if (!o.passed)
            addMemoLine(u"Fatura No : %1 Kontrol: %2"_s.arg(o.belgeno, o.message));
    }
    addMemoLine(u"Kontrol: %1 faturadan %2 uygun, %3 uygun değil%4."_s.arg(result.outcomes.size())
                    .arg(result.outcomes.size() - result.failed())
                    .arg(result.failed())
                    .arg(result.cancelled ? u" (kontrol durduruldu)"_s : QString()));
}

} // namespace efatura::gui
