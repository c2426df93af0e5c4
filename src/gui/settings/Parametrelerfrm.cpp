/*
 * Edits the parameter record held by DataModule1 in a dialog with three pages: the e-invoice
 * settings with the supplier firm's data, a flag page, and the mail account. The constructor
 * builds every box and registers it under the column it edits in m_texts or m_paths. It then calls
 * load, which fills the boxes from the record and keeps the result in m_saved. values reads the
 * boxes back into a column-to-value map: kaydet writes that map and reads the record afresh, and
 * reject compares it with m_saved before throwing edits away. The test mail uses the account as
 * the boxes show it, without saving.
 */
#include "Parametrelerfrm.h"

#include "data/DataModule1.h"
#include "data/ParameterUpdate.h"
#include "mail/SmtpMailer.h"
#include "widgets/ButtonEdit.h"
#include "widgets/Dialogs.h"
#include "widgets/PasswordMask.h"
#include "widgets/ScreenFit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <array>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

namespace {

// Tabs 30 pixels high, as the window always had them.
class TallTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // The base hint keeps its text-derived width plus 16 pixels of padding, so a tab hinted 100
    // wide becomes 116 × 30.
    QSize tabSizeHint(int index) const override
    {
        QSize size = QTabBar::tabSizeHint(index);
        size.setHeight(30);
        size.setWidth(size.width() + 16);
        return size;
    }
};

class TallTabWidget : public QTabWidget {
public:
    // The tall bar is installed in the constructor, so every tab added afterwards uses it.
    explicit TallTabWidget(QWidget *parent) : QTabWidget(parent) { setTabBar(new TallTabBar(this)); }
};

// Columns of the integrator account; a save that changes any of them emits
// integratorAccountChanged.
const QStringList integratorAccount = {u"E_KULLANICIKODU"_s, u"E_KULLANICIADI"_s, u"E_PAROLA"_s};

// Linear search of the record's field definitions; a column not defined there gives 0, which the
// callers read as "no width known".
int columnWidth(const QString &column)
{
    for (const FieldDef &field : ParameterRecord::fieldDefs())
        if (field.name == column)
            return field.width;
    return 0;
}

// A page whose content scrolls when the window is smaller than it.
QScrollArea *scrolled(QWidget *page)
{
    // The scroll area's name is derived from the page's name, e.g. "epostaPage" gives
    // "epostaPageScroll".
    auto *area = new QScrollArea;
    area->setObjectName(page->objectName() + u"Scroll"_s);
    // A resizable widget makes the page follow the area's width, so only its height can overflow.
    area->setWidgetResizable(true);
    // The pages are laid out for the width; only a short screen needs them to scroll.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(page);
    return area;
}

// Shared look for every form on the pages: right-aligned captions and fields that take the
// remaining width.
QFormLayout *newForm()
{
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(5);
    return form;
}

} // namespace

// Widgets are built first and load runs last, because load and values go through every registered
// box and combo.
Parametrelerfrm::Parametrelerfrm(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"Tparametrelerfrm"_s);
    setWindowTitle(u"Parametreler"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    // 910 × 651 where the screen has room; each page scrolls when the window is smaller than its content.
    fitToScreen(this, QSize(910, 651));

    // Each box is named after the column it edits.
    const auto text = [this](const QString &column, int maxLength = 0) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(column);
        const int width = columnWidth(column);
        // The length limit is chosen in order: an explicit maxLength, then the column's defined
        // width, then 32767. For example, prefix passes 3, so a prefix box takes at most 3
        // characters whatever the column width.
        edit->setMaxLength(maxLength > 0 ? maxLength : (width > 0 ? width : 32767));
        // Registration by column name is all that load, values and hasChanges need, so a new text
        // column needs only a call of this lambda.
        m_texts.insert(column, edit);
        return edit;
    };
    const auto path = [this](const QString &column) {
        auto *box = new ButtonEdit(this);
        box->setObjectName(column);
        box->setMaxLength(columnWidth(column));
        // Path boxes get the column width unchanged, with no fallback when it is 0.
        m_paths.insert(column, box);
        return box;
    };

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    pages = new TallTabWidget(this);
    pages->setObjectName(u"pages"_s);
    layout->addWidget(pages, 1);

    // Page "E-Fatura İşlemleri": the integrator account and the document settings at the left, the
    // firm's own data as supplier at the right.
    auto *islemler = new QWidget;
    islemler->setObjectName(u"islemlerPage"_s);
    auto *columns = new QHBoxLayout(islemler);
    columns->setContentsMargins(8, 10, 8, 8);
    columns->setSpacing(12);
    auto *left = new QVBoxLayout;
    left->setSpacing(10);
    columns->addLayout(left, 1);

    auto *entegrator = new QGroupBox(u"E-Fatura Entegrator Bilgileri"_s, islemler);
    entegrator->setObjectName(u"entegratorGroup"_s);
    auto *entegratorLayout = new QVBoxLayout(entegrator);
    auto *account = newForm();
    account->addRow(u"Kullanıcı Kodu :"_s, text(u"E_KULLANICIKODU"_s));
    account->addRow(u"Kullanıcı Adı :"_s, text(u"E_KULLANICIADI"_s));
    QLineEdit *parola = text(u"E_PAROLA"_s);
    // The integrator password is shown masked, as is the mail password further down.
    maskWithStars(parola);
    account->addRow(u"Parola :"_s, parola);
    entegratorLayout->addLayout(account);
    auto *prefixes = new QGridLayout;
    prefixes->setHorizontalSpacing(8);
    prefixes->setVerticalSpacing(5);
    prefixes->addWidget(new QLabel(u"Prefix Kodları"_s, entegrator), 0, 1, Qt::AlignHCenter);
    prefixes->addWidget(new QLabel(u"Sırasız Kodları"_s, entegrator), 0, 2, Qt::AlignHCenter);
    prefixes->addWidget(new QLabel(u"E-Arşiv :"_s, entegrator), 1, 0, Qt::AlignRight);
    prefixes->addWidget(new QLabel(u"E-Fatura :"_s, entegrator), 2, 0, Qt::AlignRight);
    // Prefix boxes are fixed at 90 pixels and 3 characters and sit in the grid under their column
    // caption.
    const auto prefix = [&](const QString &column, int row, int col) {
        QLineEdit *edit = text(column, 3);
        edit->setFixedWidth(90);
        edit->setAlignment(Qt::AlignHCenter);
        prefixes->addWidget(edit, row, col, Qt::AlignHCenter);
    };
    prefix(u"PREFIX_EARSIV"_s, 1, 1);
    prefix(u"PREFIX_EFATURA"_s, 2, 1);
    prefix(u"PREFIX_EARSIV_G"_s, 1, 2);
    prefix(u"PREFIX_EFATURA_G"_s, 2, 2);
    // The empty stretching column keeps the prefix boxes packed at the left.
    prefixes->setColumnStretch(3, 1);
    prefixes->setColumnMinimumWidth(0, 90);
    entegratorLayout->addLayout(prefixes);
    left->addWidget(entegrator);

    auto *belge = new QGroupBox(islemler);
    belge->setObjectName(u"belgeGroup"_s);
    auto *belgeForm = newForm();
    belge->setLayout(belgeForm);
    auto *sema = path(u"E_SEMA"_s);
    auto *faturaSema = path(u"E_FATURA_SEMA"_s);
    auto *muhursuz = path(u"E_FATURA_MUHURSUZ"_s);
    auto *gib = path(u"E_FATURA_GIB"_s);
    belgeForm->addRow(u"E-Arşiv Şema :"_s, sema);
    belgeForm->addRow(u"E-Fatura Şema :"_s, faturaSema);
    belgeForm->addRow(u"Giden Mühürsüz :"_s, muhursuz);
    belgeForm->addRow(u"Giden GIB :"_s, gib);
    belgeForm->addRow(u"UBL Versiyon :"_s, text(u"E_UBL_VERSIYON"_s));
    belgeForm->addRow(u"UBL Özel No :"_s, text(u"E_UBL_OZEL"_s));
    scenarioCombo = new QComboBox(belge);
    scenarioCombo->setObjectName(u"scenarioCombo"_s);
    // Free text is allowed, but NoInsert keeps it out of the list. values stores currentText, so a
    // typed scenario is saved as typed.
    scenarioCombo->setEditable(true);
    scenarioCombo->setInsertPolicy(QComboBox::NoInsert);
    scenarioCombo->addItems({u"Temel Fatura"_s, u"Ticari Fatura"_s});
    // The typed scenario is limited to the defined width of E_SENARYO.
    scenarioCombo->lineEdit()->setMaxLength(columnWidth(u"E_SENARYO"_s));
    belgeForm->addRow(u"Belge Senaryo :"_s, scenarioCombo);
    belgeForm->addRow(u"Para Birim Kodu :"_s, text(u"E_PARABIRIMI"_s));
    pastDateCombo = new QComboBox(belge);
    pastDateCombo->setObjectName(u"pastDateCombo"_s);
    // The item order is the stored GECMISFATURA_ONAY value: 0 "Onay İste", 1 "İzin Verme", 2 "İzin
    // Ver".
    pastDateCombo->addItems({u"Onay İste"_s, u"İzin Verme"_s, u"İzin Ver"_s});
    // The long caption gets a row of its own width, so it does not widen the captions above it.
    auto *gecmis = new QHBoxLayout;
    gecmis->addWidget(new QLabel(u"Geri veya İleri Tarihli Fatura Kesilmesine :"_s, belge));
    gecmis->addWidget(pastDateCombo, 1);
    belgeForm->addRow(gecmis);
    left->addWidget(belge);
    left->addStretch(1);

    auto *firma = new QGroupBox(u"Fatura Düzenleyen Firma Bilgileri"_s, islemler);
    firma->setObjectName(u"firmaGroup"_s);
    auto *firmaForm = newForm();
    firma->setLayout(firmaForm);
    const QList<std::array<QString, 2>> firmRows = {
        {u"Firma Adı :"_s, u"E_FIRMA_ADI"_s},
        {u"Adres :"_s, u"E_ADRES"_s},
        {u"Vergi No :"_s, u"E_VERGI_N"_s},
        {u"Vergi Dairesi :"_s, u"E_VERGI_D"_s},
        {u"Posta Kodu :"_s, u"E_POSTA_KODU"_s},
        {u"Ülke :"_s, u"E_ULKE"_s},
        {u"Şehir :"_s, u"E_SEHIR"_s},
        {u"İlçe :"_s, u"E_ILCE"_s},
        {u"Telefon :"_s, u"E_FIRMATEL"_s},
        {u"Faks :"_s, u"E_FIRMAFAKS"_s},
        {u"E-Posta :"_s, u"E_FIRMAMAIL"_s},
        {u"Web :"_s, u"E_FIRMAWEB"_s},
        {u"Yetkili Adı :"_s, u"YETKILI_ADI"_s},
        {u"Yetkili Soyadı :"_s, u"YETKILI_SOYADI"_s},
        {u"Yetkili Ünvanı :"_s, u"YETKILI_UNVAN"_s},
        {u"IBAN :"_s, u"IBAN"_s},
    };
    for (const auto &[label, column] : firmRows)
        firmaForm->addRow(label, text(column));
    // AlignTop keeps the firm box at its natural height instead of stretching it to the left
    // column's height.
    columns->addWidget(firma, 1, Qt::AlignTop);
    pages->addTab(scrolled(islemler), u"E-Fatura İşlemleri"_s);

    auto *parametreler = new QWidget;
    parametreler->setObjectName(u"parametrelerPage"_s);
    auto *parametrelerLayout = new QVBoxLayout(parametreler);
    parametrelerLayout->setContentsMargins(16, 16, 16, 16);
    serialNumberCheck = new QCheckBox(u"E-Fatura'da Stok Kodu Yerine Seri No Kullan"_s, parametreler);
    serialNumberCheck->setObjectName(u"serialNumberCheck"_s);
    parametrelerLayout->addWidget(serialNumberCheck);
    parametrelerLayout->addStretch(1);
    pages->addTab(scrolled(parametreler), u"Parametreler"_s);

    // The mail account that e-Fatura PDFs go out with, on a page of its own.
    auto *eposta = new QWidget;
    eposta->setObjectName(u"epostaPage"_s);
    auto *epostaLayout = new QVBoxLayout(eposta);
    epostaLayout->setContentsMargins(8, 10, 8, 8);
    auto *hesap = new QGroupBox(u"E-Posta Hesabı"_s, eposta);
    hesap->setObjectName(u"epostaGroup"_s);
    auto *hesapForm = newForm();
    hesap->setLayout(hesapForm);
    hesapForm->addRow(u"E-Posta Adresi :"_s, text(u"EPOSTA"_s));
    QLineEdit *mailParola = text(u"PAROLA"_s);
    maskWithStars(mailParola);
    hesapForm->addRow(u"Parola :"_s, mailParola);
    hesapForm->addRow(u"SMTP Sunucusu :"_s, text(u"SMTP_HOST"_s));
    smtpPort = new QSpinBox(hesap);
    smtpPort->setObjectName(u"smtpPortSpin"_s);
    smtpPort->setRange(0, 65535);
    // 0: the usual port of the chosen security (25, 587 or 465).
    smtpPort->setSpecialValueText(u"Varsayılan"_s);
    smtpPort->setMaximumWidth(140);
    hesapForm->addRow(u"SMTP Portu :"_s, smtpPort);
    mailSsl = new QComboBox(hesap);
    mailSsl->setObjectName(u"mailSslCombo"_s);
    // The item data, not the caption, is what values stores in MAIL_SSL.
    mailSsl->addItem(u"Yok"_s, u"false"_s);
    mailSsl->addItem(u"SSL/TLS (465 portunda doğrudan, diğerlerinde STARTTLS)"_s, u"true"_s);
    mailSsl->addItem(u"STARTTLS"_s, u"STARTTLS"_s);
    hesapForm->addRow(u"Güvenli Bağlantı :"_s, mailSsl);
    denemeButton = new QPushButton(u"&Deneme Postası Gönder"_s, hesap);
    denemeButton->setObjectName(u"denemePostasiButton"_s);
    // Without auto default, Enter in a box of this page does not send a test mail.
    denemeButton->setAutoDefault(false);
    denemeButton->setToolTip(u"Kutulardaki hesapla, hesabın kendi adresine bir deneme postası gönderir"_s);
    auto *denemeRow = new QHBoxLayout;
    denemeRow->addWidget(denemeButton);
    denemeRow->addStretch(1);
    hesapForm->addRow(QString(), denemeRow);
    denemeSonuc = new QLabel(hesap);
    denemeSonuc->setObjectName(u"denemeSonucLabel"_s);
    denemeSonuc->setWordWrap(true);
    denemeSonuc->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hesapForm->addRow(QString(), denemeSonuc);
    epostaLayout->addWidget(hesap);
    epostaLayout->addStretch(1);
    pages->addTab(scrolled(eposta), u"E-Posta Hesabı"_s);

    auto *bar = new QHBoxLayout;
    bar->addStretch(1);
    kaydetButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), u"&Kaydet"_s, this);
    kaydetButton->setObjectName(u"kaydetButton"_s);
    cikisButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), u"&Çıkış"_s, this);
    cikisButton->setObjectName(u"cikisButton"_s);
    // Neither button is auto default, so Enter in a box neither saves nor closes the window.
    for (QPushButton *button : {kaydetButton, cikisButton}) {
        button->setMinimumSize(120, 32);
        button->setAutoDefault(false);
        bar->addWidget(button);
    }
    layout->addLayout(bar);

    connect(kaydetButton, &QPushButton::clicked, this, &Parametrelerfrm::kaydet);
    connect(cikisButton, &QPushButton::clicked, this, &QDialog::close);
    // Each lambda captures its own box, so one picker slot serves both schema boxes and one serves
    // both folder boxes.
    connect(sema, &ButtonEdit::buttonClicked, this, [this, sema] { pickStyleSheet(sema); });
    connect(faturaSema, &ButtonEdit::buttonClicked, this, [this, faturaSema] { pickStyleSheet(faturaSema); });
    connect(muhursuz, &ButtonEdit::buttonClicked, this, [this, muhursuz] { pickFolder(muhursuz); });
    connect(gib, &ButtonEdit::buttonClicked, this, [this, gib] { pickFolder(gib); });
    connect(denemeButton, &QPushButton::clicked, this, [this] { denemePostasiGonder(); });

    load();
}

// Fills every box from DataModule1's parameter record and records the result in m_saved as the
// unchanged state.
void Parametrelerfrm::load()
{
    const ParameterRecord &record = DataModule1::instance().sqlbilgiler;
    // Each box shows the beginning of its text.
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it) {
        it.value()->setText(record.text(it.key()));
        // The cursor is put back at 0 so that a long text shows its start.
        it.value()->setCursorPosition(0);
    }
    for (auto it = m_paths.cbegin(); it != m_paths.cend(); ++it) {
        it.value()->setText(record.text(it.key()));
        it.value()->edit()->setCursorPosition(0);
    }
    scenarioCombo->setEditText(record.text(u"E_SENARYO"_s));
    const qint64 onay = record.integer(u"GECMISFATURA_ONAY"_s);
    // A stored value outside 0..2 leaves no item selected, e.g. 5 gives index -1, and values then
    // reports -1.
    pastDateCombo->setCurrentIndex(onay >= 0 && onay <= 2 ? int(onay) : -1);
    // Any text other than "false" in any letter case, an empty one included, checks the box.
    serialNumberCheck->setChecked(record.text(u"SERINO_KULLAN"_s).toLower() != u"false"_s);
    const qint64 port = record.integer(u"SMTP_PORT"_s);
    // A missing or out-of-range port shows 0, "Varsayılan"; 70000 therefore appears as 0.
    smtpPort->setValue(port > 0 && port <= 65535 ? int(port) : 0);
    // A value the list does not hold is kept as it stands, so saving never changes it unasked.
    const QString ssl = record.text(u"MAIL_SSL"_s).trimmed();
    // An empty value selects item 0, "false". Otherwise the item data is searched
    // case-insensitively: "starttls" finds item 2, while "TLS" is found nowhere and is appended as
    // a new item with caption and data "TLS".
    int sslIndex = ssl.isEmpty() ? 0 : -1;
    for (int i = 0; i < mailSsl->count() && sslIndex < 0; ++i)
        if (mailSsl->itemData(i).toString().compare(ssl, Qt::CaseInsensitive) == 0)
            sslIndex = i;
    if (sslIndex < 0) {
        mailSsl->addItem(ssl, ssl);
        sslIndex = mailSsl->count() - 1;
    }
    mailSsl->setCurrentIndex(sslIndex);
    // m_saved is taken from the boxes, not from the record, so the baseline already includes the
    // clamping and defaults above and hasChanges is false right after loading.
    m_saved = values();
}

// Keys are column names, and the values are in the form hasChanges compares and the update
// function receives.
QHash<QString, QVariant> Parametrelerfrm::values() const
{
    QHash<QString, QVariant> v;
    for (auto it = m_texts.cbegin(); it != m_texts.cend(); ++it)
        v.insert(it.key(), it.value()->text());
    for (auto it = m_paths.cbegin(); it != m_paths.cend(); ++it)
        v.insert(it.key(), it.value()->text());
    v.insert(u"E_SENARYO"_s, scenarioCombo->currentText());
    v.insert(u"GECMISFATURA_ONAY"_s, pastDateCombo->currentIndex());
    v.insert(u"SERINO_KULLAN"_s, serialNumberCheck->isChecked() ? u"true"_s : u"false"_s);
    // No port stored means the usual one of the security chosen.
    v.insert(u"SMTP_PORT"_s,
             smtpPort->value() > 0 ? QVariant(smtpPort->value()) : QVariant(QMetaType::fromType<int>()));
    v.insert(u"MAIL_SSL"_s, mailSsl->currentData().toString());
    return v;
}

// m_mailBusy stops a second send while one is awaited.
QCoro::Task<> Parametrelerfrm::denemePostasiGonder()
{
    if (m_mailBusy)
        co_return;
    // The account as the boxes show it now, saved or not: the user tries before saving.
    ParameterRecord record = DataModule1::instance().sqlbilgiler;
    // Only the five mail columns are taken from the boxes; the rest of the copied record stays as
    // it was read.
    const QHash<QString, QVariant> shown = values();
    for (const QString &column : {u"EPOSTA"_s, u"PAROLA"_s, u"SMTP_HOST"_s, u"SMTP_PORT"_s, u"MAIL_SSL"_s})
        record.set(column, shown.value(column));
    // The account is built from the record; when that fails, the error is shown both under the
    // button and in a warning box, and nothing is sent.
    auto account = mail::SmtpAccount::fromParameters(record);
    if (!account) {
        denemeSonuc->setText(account.error().fullText());
        Dialogs::message(this, account.error().fullText(), u"UYARI"_s, MessageIcon::Warning);
        co_return;
    }
    const Settings &settings = DataModule1::instance().settings;
    // The setting is in seconds, e.g. 30 gives a 30000 ms timeout.
    account->timeoutMs = settings.mail.timeoutS * 1000;
    account->caFile = settings.mail.caFile;
    // The dialog can be closed and destroyed during the await; the guarded pointer tells the code
    // afterwards whether any member may still be touched.
    QPointer<Parametrelerfrm> self(this);
    m_mailBusy = true;
    denemeButton->setEnabled(false);
    denemeSonuc->setText(u"Deneme postası gönderiliyor: %1 (%2)…"_s.arg(account->address, account->url()));
    const Status sent = co_await mail::sendMail(
        account.value(), mail::testMessage(account.value(), shown.value(u"E_FIRMA_ADI"_s).toString()));
    // When the window is gone nothing is reset or shown, since the flag and the widgets went with
    // it.
    if (!self)
        co_return;
    m_mailBusy = false;
    denemeButton->setEnabled(true);
    if (!sent) {
        denemeSonuc->setText(u"Deneme postası gönderilemedi."_s);
        Dialogs::message(this, u"Deneme postası gönderilemedi.\n\n"_s + sent.error().fullText(), u"Hata"_s,
                         MessageIcon::Critical);
        co_return;
    }
    denemeSonuc->setText(
        u"Deneme postası gönderildi: %1. Gelen kutusunu kontrol ediniz."_s.arg(account->address));
    Dialogs::message(
        this, u"Deneme postası gönderildi: %1\nGelen kutusunu kontrol ediniz."_s.arg(account->address));
}

// Writes values through the connection and then reads the record afresh. When the write fails,
// m_saved is not moved, so hasChanges stays true and closing still asks.
void Parametrelerfrm::kaydet()
{
    DataModule1 &dm = DataModule1::instance();
    const QHash<QString, QVariant> saved = values();
    if (const Status done = updateParameters(saved, dm.Baglanti()); !done) {
        Dialogs::message(this, done.error().message, QString(), MessageIcon::Critical);
        return;
    }
    bool accountChanged = false;
    // The comparison runs before reloadParameters, while the record still holds the account as it
    // was before this save; the loop stops comparing at the first difference.
    for (const QString &column : integratorAccount)
        accountChanged = accountChanged || dm.sqlbilgiler.text(column) != saved.value(column).toString();
    // m_saved moves on before the reload, so a failed reload does not make the saved edits look
    // unsaved.
    m_saved = saved;
    const Status reloaded = dm.reloadParameters();
    // The signal is sent after the reload, so receivers see the new account in the record.
    if (accountChanged)
        emit integratorAccountChanged();
    Dialogs::message(this, u"Kayıt Tamamlandı"_s);
    // A reload error is shown after the success message, because the write itself has already
    // succeeded.
    if (!reloaded)
        Dialogs::message(this, reloaded.error().message, QString(), MessageIcon::Critical);
}

void Parametrelerfrm::pickStyleSheet(ButtonEdit *box)
{
    // The file dialog opens in the program's schema folder, whatever the box already holds.
    const QString start = DataModule1::instance().programPath(u"EFATURA/Teknik/Sema/"_s);
    const QString file = Dialogs::openFile(this, u"Aç"_s, start, u"Şablon Dosyaları (*.XSLT *.xslt)"_s);
    if (!file.isEmpty())
        box->setText(QDir::toNativeSeparators(file));
}

void Parametrelerfrm::pickFolder(ButtonEdit *box)
{
    // The folder dialog opens at the box's current folder.
    const QString folder = Dialogs::existingFolder(this, u"Klasör Seç"_s, box->text());
    if (!folder.isEmpty())
        box->setText(QDir::toNativeSeparators(folder));
}

// Returning without calling the base keeps the window open when the user answers no; with no
// changes, it closes without asking.
void Parametrelerfrm::reject()
{
    if (hasChanges() &&
        !Dialogs::question(this,
                           u"Parametrelerde kaydedilmemiş değişiklikler var. Kaydetmeden çıkılsın mı?"_s,
                           u"Uyarı"_s, MessageIcon::Question))
        return;
    QDialog::reject();
}

void Parametrelerfrm::keyPressEvent(QKeyEvent *event)
{
    // Esc does not close this window; only "Çıkış" and the close box do.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // Every key but Esc keeps the dialog's normal handling.
    QDialog::keyPressEvent(event);
}

} // namespace efatura::gui
