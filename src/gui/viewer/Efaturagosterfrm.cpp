/*
 * Builds and runs the viewer dialog for one sent document. A stacked widget holds three pages: the
 * rendered document and two yes/no questions, one for cancelling and one for mailing, and
 * setRequest picks which one shows. evetClick dispatches on `istek` to showRequest, mailRequest or
 * cancelRequest. Each calls a workflow through the dialog's own `webservis`, wraps the wait in
 * setBusy and reports through Dialogs messages. Every coroutine holds a QPointer to the dialog and
 * stops right after an await if the dialog has gone. run creates a dialog per use, fetches first
 * for Goster, then waits for `finished` and schedules deletion.
 */
#include "Efaturagosterfrm.h"

#include "ViewerEngine.h"
#include "common/TurkishFormat.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "mail/SmtpMailer.h"
#include "widgets/Dialogs.h"
#include "widgets/InvoiceText.h"
#include "widgets/ScreenFit.h"

#include <QBoxLayout>
#include <QCoroSignal>
#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

namespace {

// showError puts this text in place of the error's own text whenever the error is a missing
// integrator ticket.
const QString kNoTicket = u"Entegratör Firmadan Onay Bileti Alınamadı"_s;
const QString kMailFailed = u"Hata Oluştu.\nMail Gönderilemedi"_s;

// A bold value label that the mouse can select. It reads "-" until showRequest fills it. The given
// horizontal alignment is always combined with vertical centring.
QLabel *valueLabel(const QString &name, QWidget *parent, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto *label = new QLabel(QStringLiteral("-"), parent);
    label->setObjectName(name);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// Auto-default is turned off, so a button does not become the dialog's Enter target just because
// it has focus.
QPushButton *button(const QString &text, const QString &name, QWidget *parent, int width = 120)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setMinimumWidth(width);
    b->setAutoDefault(false);
    return b;
}

} // namespace

Efaturagosterfrm::Efaturagosterfrm(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"Tefaturagosterfrm"_s);
    setWindowTitle(u"Görünüm"_s);
    setSizeGripEnabled(true);
    // 1090 × 863 where the screen has room; on a smaller one the whole window still shows.
    fitToScreen(this, QSize(1090, 863));
    // kayityol is copied into every SentOptions by options(), so all three requests work against
    // this folder.
    kayityol = DataModule1::instance().programPath(QString());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pages = new QStackedWidget(this);
    pages->setObjectName(u"pages"_s);
    layout->addWidget(pages);

    // Both question pages are always built, whatever the request, because setBusy and setRequest
    // touch widgets from all of them. Pages are switched by pointer, so the insertion order only
    // decides that the document page is current until setRequest runs.
    belgeSayfasi = buildDocumentPage();
    // buildQuestionPage returns the EVET and ÇIKIŞ buttons through the pointer arguments. The
    // connects below rely on these members being set here.
    iptalSayfasi = buildQuestionPage(u"FATURA  İPTAL EDİLECEK. DEVAM ETMEK İSTİYOR MUSUNUZ?"_s, &iptalEvet,
                                     &iptalCikis, false);
    mailSayfasi = buildQuestionPage(u"MAİL GÖNDERMEK İSTİYOR MUSUNUZ?"_s, &mailEvet, &mailCikis, true);
    pages->addWidget(belgeSayfasi);
    pages->addWidget(iptalSayfasi);
    pages->addWidget(mailSayfasi);

    statusLabel = new QLabel(this);
    statusLabel->setObjectName(u"statusLabel"_s);
    statusLabel->setContentsMargins(8, 2, 8, 4);
    layout->addWidget(statusLabel);

    // Both EVET buttons run the same evetClick, which chooses by `istek`, not by which page was
    // clicked. The returned task is not kept.
    connect(iptalEvet, &QPushButton::clicked, this, [this] { evetClick(); });
    connect(mailEvet, &QPushButton::clicked, this, [this] { evetClick(); });
    connect(iptalCikis, &QPushButton::clicked, this, &QDialog::reject);
    connect(mailCikis, &QPushButton::clicked, this, &QDialog::reject);
    connect(cikisButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(yazdirButton, &QPushButton::clicked, this, [this] { yazdirClick(); });
}

Efaturagosterfrm::~Efaturagosterfrm() = default;

QWidget *Efaturagosterfrm::buildDocumentPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(u"belgeSayfasi"_s);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // If the viewer plugin cannot be loaded, a centred label with the reason takes the browser's
    // place and m_engine stays null. showRequest and yazdirClick check for that case.
    if (auto engine = viewerEngine()) {
        m_engine = engine.value();
        // The callback fires for every load of the view. Because `this` is the context, it stops
        // when the dialog is destroyed.
        browser = m_engine->createHtmlView(page, this, [this](bool ok) { emit documentLoaded(ok); });
    } else {
        m_engineError = engine.error().fullText();
        auto *missing = new QLabel(m_engineError, page);
        missing->setAlignment(Qt::AlignCenter);
        missing->setWordWrap(true);
        browser = missing;
    }
    browser->setObjectName(u"browser"_s);
    layout->addWidget(browser, 1);

    auto *panel = new QFrame(page);
    panel->setObjectName(u"bilgiPaneli"_s);
    panel->setFrameShape(QFrame::StyledPanel);
    auto *grid = new QGridLayout(panel);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    const auto caption = [panel](const QString &text) { return new QLabel(text, panel); };
    lbl_dosyaadi2 = valueLabel(u"lbl_dosyaadi2"_s, panel);
    lbl_dosyaboyutu2 = valueLabel(u"lbl_dosyaboyutu2"_s, panel);
    lbl_faturasahibi2 = valueLabel(u"lbl_faturasahibi2"_s, panel);
    lbl_musteriadi2 = valueLabel(u"lbl_musteriadi2"_s, panel);
    lbl_faturano2 = valueLabel(u"lbl_faturano2"_s, panel, Qt::AlignRight);
    lbl_faturatutari2 = valueLabel(u"lbl_faturatutari2"_s, panel, Qt::AlignRight);
    // The four left rows take columns 0 to 2. Column 2 stretches, so the left values get any spare
    // width. The right block uses columns 3 to 5 on rows 0 and 1, and the two buttons span those
    // columns on rows 2 and 3.
    const QList<std::pair<QString, QLabel *>> left{{u"Dosya Adı"_s, lbl_dosyaadi2},
                                                   {u"Dosya Boyutu"_s, lbl_dosyaboyutu2},
                                                   {u"Fatura Sahibi"_s, lbl_faturasahibi2},
                                                   {u"Müşteri Adı"_s, lbl_musteriadi2}};
    for (int r = 0; r < left.size(); ++r) {
        grid->addWidget(caption(left.at(r).first), r, 0);
        grid->addWidget(caption(u":"_s), r, 1);
        grid->addWidget(left.at(r).second, r, 2);
    }
    grid->setColumnStretch(2, 1);
    grid->addWidget(caption(u"Fatura No"_s), 0, 3);
    grid->addWidget(caption(u":"_s), 0, 4);
    grid->addWidget(lbl_faturano2, 0, 5);
    grid->addWidget(caption(u"Fatura Tutarı"_s), 1, 3);
    grid->addWidget(caption(u":"_s), 1, 4);
    grid->addWidget(lbl_faturatutari2, 1, 5);
    lbl_faturano2->setMinimumWidth(150);
    yazdirButton = button(u"&Yazdır"_s, u"yazdirButton"_s, panel);
    cikisButton = button(u"Çı&kış"_s, u"cikisButton"_s, panel);
    grid->addWidget(yazdirButton, 2, 3, 1, 3, Qt::AlignRight);
    grid->addWidget(cikisButton, 3, 3, 1, 3, Qt::AlignRight);
    layout->addWidget(panel);
    return page;
}

// The `mail` flag picks the object names and which extra widgets are made. The cancel page gets
// only iptalFatura. The mail page gets mailInvoice and the editable recipient.
QWidget *Efaturagosterfrm::buildQuestionPage(const QString &question, QPushButton **yes, QPushButton **no,
                                             bool mail)
{
    auto *page = new QWidget(this);
    page->setObjectName(mail ? u"mailSayfasi"_s : u"iptalSayfasi"_s);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch(2);
    auto *text = new QLabel(question, page);
    text->setObjectName(mail ? u"mailSorusu"_s : u"iptalSorusu"_s);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QFont big = text->font();
    // The question is drawn at 1.8 times the default size, for example 9 pt becomes 16.2 pt.
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    text->setFont(big);
    layout->addWidget(text);
    layout->addSpacing(16);
    if (!mail) {
        // Which invoice is to be cancelled: number, buyer and amount.
        iptalFatura = new QLabel(u"-"_s, page);
        iptalFatura->setObjectName(u"iptalFatura"_s);
        iptalFatura->setAlignment(Qt::AlignCenter);
        iptalFatura->setWordWrap(true);
        iptalFatura->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont f = iptalFatura->font();
        f.setPointSizeF(f.pointSizeF() * 1.3);
        iptalFatura->setFont(f);
        layout->addWidget(iptalFatura);
        layout->addSpacing(16);
    }
    if (mail) {
        mailInvoice = new QLabel(u"-"_s, page);
        mailInvoice->setObjectName(u"mailInvoice"_s);
        mailInvoice->setAlignment(Qt::AlignCenter);
        mailInvoice->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont f = mailInvoice->font();
        f.setPointSizeF(f.pointSizeF() * 1.3);
        mailInvoice->setFont(f);
        layout->addWidget(mailInvoice);
        layout->addSpacing(8);
        // The customer's address stands ready; another (the accountant's, a colleague's) can be typed over.
        auto *to = new QHBoxLayout;
        auto *caption = new QLabel(u"&Alıcı e-posta:"_s, page);
        caption->setObjectName(u"mailRecipientCaption"_s);
        caption->setFont(f);
        mailRecipient = new QLineEdit(page);
        mailRecipient->setObjectName(u"mailRecipient"_s);
        mailRecipient->setFont(f);
        mailRecipient->setMinimumWidth(360);
        mailRecipient->setClearButtonEnabled(true);
        mailRecipient->setToolTip(
            u"Müşterinin kayıtlı adresi; başka bir adrese göndermek için değiştiriniz"_s);
        // With the "&A" mnemonic, Alt+A moves focus into the address field.
        caption->setBuddy(mailRecipient);
        to->addStretch(1);
        to->addWidget(caption);
        to->addWidget(mailRecipient);
        to->addStretch(1);
        layout->addLayout(to);
        layout->addSpacing(16);
    }
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    *yes = button(u"&EVET"_s, mail ? u"mailEvet"_s : u"iptalEvet"_s, page, 160);
    *no = button(u"ÇI&KIŞ"_s, mail ? u"mailCikis"_s : u"iptalCikis"_s, page, 160);
    for (QPushButton *b : {*yes, *no}) {
        b->setMinimumHeight(40);
        row->addWidget(b);
    }
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(3);
    return page;
}

// The document's fields are copied as texts. TaxTotalAmount is filled only for a cancel request
// and left empty otherwise. ChargeTotalAmount is formatted for display, while invoice() reads the
// raw amount from m_document.
void Efaturagosterfrm::setRequest(const SentDocument &document, Istek request)
{
    m_document = document;
    istek = request;
    Profileid = document.Profileid;
    UUID = document.UUID;
    Partyname = document.Partyname;
    InvoiceId = document.InvoiceId;
    ChargeTotalAmount = formatAmount(document.ChargeTotalAmount);
    TaxTotalAmount = request == Iptal ? formatAmount(document.TaxTotalAmount) : QString();
    switch (request) {
    case Goster:
        pages->setCurrentWidget(belgeSayfasi);
        break;
    case Iptal:
        pages->setCurrentWidget(iptalSayfasi);
        iptalFatura->setText(invoice());
        iptalEvet->setFocus();
        break;
    case Mail: {
        pages->setCurrentWidget(mailSayfasi);
        mailInvoice->setText(invoice());
        // Whom the mail goes to, before the user says yes: the customer's address, which may be changed.
        auto recipient = findMailRecipient(m_document, Database::Baglanti());
        mailRecipient->setText(recipient ? recipient.value() : QString());
        mailRecipient->setPlaceholderText(u"(müşterinin e-posta adresi kayıtlı değil)"_s);
        if (!recipient)
            statusLabel->setText(
                u"Müşterinin e-posta adresi okunamadı: %1"_s.arg(recipient.error().fullText()));
        if (mailRecipient->text().isEmpty())
            mailRecipient->setFocus();
        else
            mailEvet->setFocus();
        break;
    }
    }
}

// The number shown is InvoiceId, or the UUID when there is none. The busy texts in showRequest and
// cancelRequest use the same fallback.
QString Efaturagosterfrm::invoice() const
{
    return invoiceLine(InvoiceId.isEmpty() ? UUID : InvoiceId, Partyname, m_document.ChargeTotalAmount);
}

// Settings are read again on each call; only the program folder is overridden with this dialog's
// kayityol.
SentOptions Efaturagosterfrm::options() const
{
    SentOptions o = SentOptions::fromSettings();
    o.programFolder = kayityol;
    return o;
}

// Every action control is locked, but the three ÇIKIŞ/Çıkış buttons stay enabled. The dialog can
// therefore be closed while a request waits, which is why each coroutine rechecks its QPointer.
// m_busy also turns away repeated EVET and Yazdır clicks.
void Efaturagosterfrm::setBusy(bool busy, const QString &status)
{
    m_busy = busy;
    iptalEvet->setEnabled(!busy);
    mailEvet->setEnabled(!busy);
    mailRecipient->setReadOnly(busy);
    yazdirButton->setEnabled(!busy);
    statusLabel->setText(status);
    if (busy)
        setCursor(Qt::BusyCursor);
    else
        unsetCursor();
}

// A missing-ticket error always gets the fixed kNoTicket text, and `opening` is dropped. Otherwise
// `opening`, if given, comes first, then a newline, then the error's full text.
void Efaturagosterfrm::showError(const Error &error, const QString &opening)
{
    if (integrator::isNoTicket(error)) {
        Dialogs::message(this, kNoTicket, u"Hata"_s, MessageIcon::Critical);
        return;
    }
    const QString text = opening.isEmpty() ? error.fullText() : opening + u'\n' + error.fullText();
    Dialogs::message(this, text, u"Hata"_s, MessageIcon::Critical);
}

// Shows one message per entry, in list order.
void Efaturagosterfrm::showFolderFailures(const QStringList &failures)
{
    for (const QString &f : failures)
        Dialogs::message(this, f);
}

// Returns false at once while another request runs. Only the Goster branch produces a result; mail
// and cancel always return false.
QCoro::Task<bool> Efaturagosterfrm::evetClick()
{
    if (m_busy)
        co_return false;
    QPointer<Efaturagosterfrm> self(this);
    bool shown = false;
    switch (istek) {
    case Goster:
        shown = co_await showRequest();
        break;
    case Mail:
        co_await mailRequest();
        break;
    case Iptal:
        co_await cancelRequest();
        break;
    }
    if (self)
        emit requestFinished();
    co_return shown;
}

QCoro::Task<bool> Efaturagosterfrm::showRequest()
{
    // Without the plugin nothing is fetched. run sees false and deletes the viewer without ever
    // opening it.
    if (!m_engine) {
        Dialogs::message(this, m_engineError, u"Hata"_s, MessageIcon::Critical);
        co_return false;
    }
    QPointer<Efaturagosterfrm> self(this);
    const QString number = InvoiceId.isEmpty() ? UUID : InvoiceId;
    setBusy(true, u"%1 numaralı fatura alınıyor…"_s.arg(number));
    auto shown = co_await showSentDocument(webservis, m_document, options());
    // The dialog may have been closed or deleted during the fetch; touching members then would use
    // freed widgets.
    if (!self)
        co_return false;
    setBusy(false);
    if (!shown) {
        showError(shown.error());
        co_return false;
    }
    // Folder failures are reported even though the document was fetched. The page is then switched
    // and the local file given by the workflow is loaded into the view.
    showFolderFailures(shown->folderFailures);
    pages->setCurrentWidget(belgeSayfasi);
    m_engine->loadHtml(browser, QUrl::fromLocalFile(shown->path));
    lbl_dosyaadi2->setText(shown->fileName);
    lbl_dosyaboyutu2->setText(shown->sizeText);
    // Both the owner and customer labels show Partyname, the only party name this dialog holds.
    lbl_faturasahibi2->setText(Partyname);
    lbl_musteriadi2->setText(Partyname);
    lbl_faturano2->setText(InvoiceId);
    lbl_faturatutari2->setText(ChargeTotalAmount);
    co_return true;
}

// There are three outcomes. A workflow error is shown with "İptal Başarısız" and the invoice line.
// A cancellation, new or earlier, is reported and closes the dialog. A refusal shows the
// integrator's description, if any, as a warning.
QCoro::Task<> Efaturagosterfrm::cancelRequest()
{
    QPointer<Efaturagosterfrm> self(this);
    const QString number = InvoiceId.isEmpty() ? UUID : InvoiceId;
    setBusy(true, u"%1 numaralı fatura için iptal isteniyor…"_s.arg(number));
    auto outcome = co_await cancelSent(webservis, m_document, options());
    if (!self)
        co_return;
    setBusy(false);
    if (!outcome) {
        showError(outcome.error(), u"İptal Başarısız\n"_s + invoice());
        co_return;
    }
    if (outcome->cancelled) {
        Dialogs::message(this, (outcome->cancelledEarlier ? u"Fatura daha önce iptal edilmiş\n"_s
                                                          : u"Fatura İptal Edildi\n"_s) +
                                   invoice());
        // accept closes the dialog with success, which ends run's wait on `finished`.
        if (self)
            accept();
        co_return;
    }
    const QString said = outcome->description;
    Dialogs::message(this, u"İptal Başarısız\n"_s + invoice() + (said.isEmpty() ? QString() : u"\n"_s + said),
                     u"Hata"_s, MessageIcon::Warning);
}

QCoro::Task<> Efaturagosterfrm::mailRequest()
{
    QPointer<Efaturagosterfrm> self(this);
    // The address on the page, as the user left it; a wrong one is said here and nothing is sent.
    const QString recipient = mailRecipient->text().trimmed();
    if (recipient.isEmpty() || !mail::isValidAddress(recipient)) {
        Dialogs::message(
            this,
            recipient.isEmpty()
                ? u"Mailin gönderileceği e-posta adresini giriniz."_s
                : u"\"%1\" geçerli bir e-posta adresi değil. Lütfen adresi düzeltiniz."_s.arg(recipient),
            u"UYARI"_s, MessageIcon::Warning);
        if (self) {
            mailRecipient->setFocus();
            mailRecipient->selectAll();
        }
        co_return;
    }
    setBusy(true, u"Mail gönderiliyor: %1"_s.arg(recipient));
    auto outcome = co_await mailSent(webservis, m_document, recipient, options());
    if (!self)
        co_return;
    setBusy(false);
    if (!outcome) {
        showError(outcome.error(), kMailFailed + u'\n' + invoice());
        co_return;
    }
    showFolderFailures(outcome->folderFailures);
    // The PDF path and attachment name are kept whenever the workflow returned an outcome, even
    // when the mail itself was not sent.
    pdfyol = outcome->pdfyol;
    dosyaadi = outcome->dosyaadi;
    if (outcome->sent) {
        // The status line names the recipient reported by the outcome, not the text typed in the
        // field.
        statusLabel->setText(u"Mail gönderildi: %1"_s.arg(outcome->recipient));
        Dialogs::message(this, u"Mail Gönderildi\n%1\nAlıcı: %2"_s.arg(invoice(), outcome->recipient));
        // Done: the question goes, so that a second mail is not one click away.
        if (self)
            accept();
    } else {
        const QString said = outcome->description;
        Dialogs::message(this, kMailFailed + u'\n' + invoice() + (said.isEmpty() ? QString() : u'\n' + said),
                         u"Hata"_s, MessageIcon::Critical);
    }
}

QCoro::Task<> Efaturagosterfrm::yazdirClick()
{
    if (m_busy)
        co_return;
    // No engine and no default printer both give an empty name, so both end in the same warning
    // without entering the busy state.
    const QString printer = m_engine ? m_engine->defaultPrinter() : QString();
    if (printer.isEmpty()) {
        Dialogs::message(
            this, u"Varsayılan yazıcı bulunamadı. Lütfen sistemde bir yazıcı tanımlayıp tekrar deneyiniz."_s,
            u"UYARI"_s, MessageIcon::Warning);
        co_return;
    }
    QPointer<Efaturagosterfrm> self(this);
    setBusy(true, u"Yazdırılıyor: %1"_s.arg(printer));
    // The outcome always comes later, so the signal is awaited before it can be sent.
    m_engine->printHtml(browser, this, [this](bool ok) { emit printFinished(ok); });
    const bool printed = co_await qCoro(this, &Efaturagosterfrm::printFinished);
    if (!self)
        co_return;
    // A failed print clears the status line and shows an error naming the printer.
    setBusy(false, printed ? u"Yazıcıya gönderildi: %1"_s.arg(printer) : QString());
    if (!printed)
        Dialogs::message(this, u"Fatura yazdırılamadı (%1)."_s.arg(printer), u"Hata"_s,
                         MessageIcon::Critical);
}

// The QPointer lets run notice when the dialog has been deleted, for example with its parent,
// during either await.
QCoro::Task<> Efaturagosterfrm::run(QWidget *parent, SentDocument document, Istek request)
{
    QPointer<Efaturagosterfrm> viewer = new Efaturagosterfrm(parent);
    viewer->setWindowModality(Qt::WindowModal);
    viewer->setRequest(document, request);
    if (request == Goster) {
        // Fetched first: a document that cannot be had is a message, not an empty window.
        const bool shown = co_await viewer->evetClick();
        if (!viewer)
            co_return;
        if (!shown) {
            viewer->deleteLater();
            co_return;
        }
    }
    // open() shows the window-modal dialog without blocking. The coroutine then waits for
    // `finished`, which every close (accept or reject) emits.
    viewer->open();
    co_await qCoro(viewer.data(), &QDialog::finished);
    if (viewer)
        viewer->deleteLater();
}

} // namespace efatura::gui
