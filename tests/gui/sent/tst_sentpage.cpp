// The "Gönderilen Faturalar" page and the viewer against the real database, the integrator sandbox and
// its SMTP sink: the grid, listing both kinds, a failed listing, "Görüntüle" in Qt WebEngine, "Pdf" with
// the "Pdf Kayıt" dialog, "Mail Gönder" and "İptal Et" through the viewer's questions, and printing.
#include "TestAwait.h"
#include "TestDatabase.h"
#include "TestSandbox.h"
#include "common/TurkishFormat.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "demo/DemoCatalog.h"
#include "einvoice/Efaturafrm.h"
#include "einvoice/GidenFaturalarPage.h"
#include "settings/Pdfyolfrm.h"
#include "viewer/Efaturagosterfrm.h"
#include "widgets/ButtonEdit.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/UserState.h"
#include "workflows/ListValues.h"
#include "workflows/SentInvoices.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;
using efatura::test::registeredBuyer;
using efatura::test::TestDatabase;
using efatura::test::TestSandbox;
using efatura::test::unregisteredPerson;
using Sent = TestSandbox::Sent;

namespace {

// Sandbox settings for this suite: plain HTTP, and the SMTP sink switched on, because the mail
// cases point SMTP_PORT at smtpPort() and read what arrived through smtpMails().
TestSandbox::Options sandboxOptions()
{
    TestSandbox::Options o;
    o.https = false;
    o.smtp = true;
    return o;
}

// Scans the top-level widgets and returns the first Efaturagosterfrm that is visible, or nullptr.
// A viewer that was hidden counts as closed, so the checks against nullptr after a task ends tell
// whether the viewer was dismissed.
Efaturagosterfrm *openViewer()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<Efaturagosterfrm *>(w); v && v->isVisible())
            return v;
    return nullptr;
}

// Screenshots are optional. An unset or empty EFATURA_SCREENSHOTS turns them off.
QString screenshotFolder()
{
    const QString folder = qEnvironmentVariable("EFATURA_SCREENSHOTS");
    return folder;
}

// Grabs the widget and saves it under the folder from EFATURA_SCREENSHOTS. When that variable is
// unset, nothing is written, so test results never depend on it.
void screenshot(QWidget *w, const QString &name)
{
    if (!screenshotFolder().isEmpty())
        w->grab().save(QDir(screenshotFolder()).filePath(name));
}

} // namespace

// The invoices are sent to the sandbox once in initTestCase. Every case then refills the company
// database, rebuilds the main window and starts on the sent-invoices page, so cases do not see
// each other's listings, files or faults.
class TestSentPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void gridColumns();
    void listsBothKinds_data();
    void listsBothKinds();
    void failedListingSaysSo();
    void noTicketIsReported();
    void viewShowsDocument();
    void viewRefusedShowsNoWindow();
    void printWithoutPrinter();
    void pdfWithDialog_data();
    void pdfWithDialog();
    void mailEFatura();
    void mailEArsiv();
    void mailToAnotherAddress_data();
    void mailToAnotherAddress();
    void mailSmtpDown();
    void cancelRefusedThenExit();
    void cancelEArsiv();
    void cancelEFaturaThroughGEtt();

private:
    // Sends one sample document of the chosen kind to the sandbox. It returns the recorded Sent,
    // whose uuid, envelope and id the cases use to find rows and to check calls.
    Sent send(bool earsiv);
    // Looks up the row in the page's in-memory table by its UUID field. The callers treat a
    // negative result as "not listed".
    int rowOf(const QString &uuid) const;
    // Selects the kind first and then awaits the listing, so the listing uses that kind. Indexes
    // follow the combo: 0 e-Arşiv, 1 e-Fatura, 2 Tümü.
    QCoro::Task<> listKind(int index);

    // Test database named "sentpage", created in initTestCase and cleared in every init.
    TestDatabase m_db{u"sentpage"_s};
    TestSandbox m_sandbox{sandboxOptions()};
    // Recreated for each case and used as inianayol. Grid layouts, HTML and PDF files therefore
    // land in a fresh folder and vanish in cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Efaturafrm> m_window;
    // Non-owning pointer into m_window. It is nulled in cleanup together with the window.
    GidenFaturalarPage *m_page = nullptr;
    // Filled once in initTestCase with three documents each. Cases pick documents by position
    // (first, at(1), at(2)), so the cases that cancel do not touch the same document.
    QList<Sent> m_efatura;
    QList<Sent> m_earsiv;
};

Sent TestSentPage::send(bool earsiv)
{
    return m_sandbox.sendSample(earsiv, 4);
}

int TestSentPage::rowOf(const QString &uuid) const
{
    return m_page->hafizagidenfaturalar.find(u"UUID"_s, uuid);
}

QCoro::Task<> TestSentPage::listKind(int index)
{
    m_page->kindCombo->setCurrentIndex(index);
    co_await m_page->listInvoices();
}

// Skips the whole suite when the database is absent. Otherwise it sends three e-Fatura and three
// e-Arşiv documents, interleaved.
void TestSentPage::initTestCase()
{
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    QVERIFY(m_db.create().ok());
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
    for (int i = 0; i < 3; ++i) {
        m_efatura.append(send(false));
        m_earsiv.append(send(true));
        // Rows are later found only by UUID, so an empty UUID would make every lookup meaningless.
        QVERIFY(!m_efatura.last().uuid.isEmpty() && !m_earsiv.last().uuid.isEmpty());
    }
}

void TestSentPage::init()
{
    // Each case starts as a user who has not listed anything yet.
    QFile::remove(UserState::filePath());
    // A fresh folder per case, so a layout file or a saved PDF from an earlier case cannot be
    // found.
    m_dir = std::make_unique<QTemporaryDir>();
    // Faults, the call log, received mails and the SMTP fault are all reset. A fault injected by
    // one case must not hit the next, and call counts such as in cancelRefusedThenExit start from
    // zero.
    m_sandbox.clearFaults();
    m_sandbox.clearCalls();
    m_sandbox.clearSmtpMails();
    m_sandbox.setSmtpFault(u"none"_s);
    QVERIFY(m_db.clear().ok());
    // The company database as the send run leaves it: header with the integrator's UUID, queue row with
    // the envelope identifier and the customer's address.
    int n = 0;
    // One counter runs across both lists, so the E_IDs stay unique: the e-Fatura documents get E-1
    // to E-3 and the e-Arşiv ones E-4 to E-6.
    for (const QList<Sent> *list : {&m_efatura, &m_earsiv}) {
        // The kind is decided by which list is being walked, compared by address.
        const bool earsiv = list == &m_earsiv;
        for (const Sent &s : *list) {
            const QString eid = u"E-%1"_s.arg(++n);
            QVERIFY(
                TestDatabase::exec(
                    u"INSERT INTO fatura_ust (REFNO, FATURANO, SAAT, E_ID, HESAP_KODU, HESAP_ADI, ADRES, "
                    u"POSTAKODU, VDAIRE, VNO, ACIKLAMA, TOPLAMTUTAR, ISKTUTAR, KDVTUTAR, GENELTOPLAM, "
                    u"F_EPOSTA, GIB_UUID) VALUES (:e, :e, '10:00:00', :e, '120.1', :name, 'Adres', '34000', "
                    u"'Kadıköy', '1', '', 100, 0, 20, 120, :mail, :uuid)"_s,
                    {{u":e"_s, eid},
                     {u":name"_s, (earsiv ? unregisteredPerson() : registeredBuyer()).name},
                     {u":mail"_s, u"kisi@ornek.com.tr"_s},
                     {u":uuid"_s, s.uuid}})
                    .ok());
            QVERIFY(TestDatabase::exec(
                        u"INSERT INTO e_fatura (E_ID, EMAIL, G_ETT, DURUM_KODU) "
                        u"VALUES (:e, :mail, :g, '4')"_s,
                        {{u":e"_s, eid}, {u":mail"_s, u"muhasebe@isikli.com.tr"_s}, {u":g"_s, s.envelope}})
                        .ok());
        }
    }

    DataModule1 &dm = DataModule1::instance();
    // Starts from the sandbox's own settings, then overrides a few of them.
    dm.settings = m_sandbox.settings();
    // Zero waits keep the view and PDF steps from pausing.
    dm.settings.waits.viewMs = 0;
    dm.settings.waits.pdfMs = 0;
    // A 10-second mail timeout bounds how long mailSmtpDown waits for the refused connection.
    dm.settings.mail.timeoutS = 10;
    // The trailing slash matters: paths are built by appending to it. For example, gridColumns
    // expects the file m_dir/e_gidenfaturalar.INI.
    dm.inianayol = m_dir->path() + u'/';
    const auto c = TestSandbox::demoCredentials();
    // Integrator credentials and sender data that the page and the viewer read. noTicketIsReported
    // later replaces E_PAROLA.
    ParameterRecord &p = dm.sqlbilgiler;
    p.set(u"E_KULLANICIKODU"_s, c.CorporateCode);
    p.set(u"E_KULLANICIADI"_s, c.LoginName);
    p.set(u"E_PAROLA"_s, c.Password);
    p.set(u"E_FIRMA_ADI"_s, demo::firm().name);
    p.set(u"E_FIRMAMAIL"_s, u"fatura@ornekfilo.com.tr"_s);
    p.set(u"EPOSTA"_s, u"fatura@ornekfilo.com.tr"_s);
    // Mail goes to the local SMTP sink without SSL. mailSmtpDown redirects SMTP_PORT to a closed
    // port.
    p.set(u"SMTP_HOST"_s, u"127.0.0.1"_s);
    p.set(u"SMTP_PORT"_s, m_sandbox.smtpPort());
    p.set(u"MAIL_SSL"_s, u"false"_s);

    // A new window per case, opened on the sent-invoices page and shown at a fixed size so the
    // screenshots are comparable.
    m_window = std::make_unique<Efaturafrm>();
    m_window->presetForFirstOpening(QDate::currentDate());
    m_window->resize(1280, 760);
    m_window->pages->setCurrentWidget(m_window->gidenFaturalar);
    m_window->show();
    m_page = m_window->gidenFaturalar;
}

// The window goes before the folder, and m_page is nulled because the window owned that page.
void TestSentPage::cleanup()
{
    m_window.reset();
    m_page = nullptr;
    m_dir.reset();
}

// Checks the buttons, the kind combo with e-Arşiv selected by default, and all 27 grid columns.
// For each column it compares the field, the header caption and the default visibility.
void TestSentPage::gridColumns()
{
    QCOMPARE(m_page->listButton->text().remove(u'&'), u"Faturaları Listele"_s);
    QCOMPARE(m_page->excelButton->text().remove(u'&'), u"Excel' Gönder"_s);
    QCOMPARE(m_page->exitButton->text().remove(u'&'), u"Çıkış"_s);
    QCOMPARE(m_page->kindCombo->count(), 3);
    QCOMPARE(m_page->kindCombo->itemText(0), u"e-Arşiv"_s);
    QCOMPARE(m_page->kindCombo->itemText(1), u"e-Fatura"_s);
    QCOMPARE(m_page->kindCombo->itemText(2), u"Tümü"_s);
    QCOMPARE(m_page->kindCombo->currentIndex(), 0);

    const MemTableModel *model = m_page->sentGrid->model();
    QCOMPARE(model->columnCount(), 27);
    struct Expected {
        QString field;
        QString caption;
        bool visible;
    };
    const QList<Expected> expected{
        {QString(), QString(), true},
        {u"Partyname"_s, u"Firma Ünvanı"_s, true},
        {u"InvoiceId"_s, u"Fatura No"_s, true},
        {u"StatusCode"_s, u"Statü Kodu"_s, true},
        {u"StatusDescription"_s, u"Statü"_s, true},
        {u"Invoicetypecode"_s, u"Fatura Tipi"_s, true},
        {u"Sendertaxid"_s, u"Gönderen VKN"_s, false},
        {u"Receivertaxid"_s, u"Alan VKN"_s, true},
        {u"Profileid"_s, u"Fatura Senaryo"_s, true},
        {u"Issuedate"_s, u"Düzenleme Tarihi"_s, true},
        {u"Issuetime"_s, u"Issuetime"_s, false},
        {u"ErrorCode"_s, u"Hata Kodu"_s, false},
        {u"ReceiverPostBoxName"_s, u"ReceiverPostBoxName"_s, false},
        {u"SenderPostBoxName"_s, u"SenderPostBoxName"_s, false},
        {u"DocumentCurrency"_s, u"Para Birimi"_s, true},
        {u"ChargeTotalAmount"_s, u"Fatura Tutarı"_s, true},
        {u"TaxTotalAmount"_s, u"Toplam Vergi"_s, true},
        {u"AllowanceTotalAmount"_s, u"İskonto Tutarı"_s, true},
        {u"Payableamount"_s, u"Artırım Tutarı"_s, true},
        {u"PaymentDueDate"_s, u"Son Ödeme Tarihi"_s, false},
        {u"OrderReferenceNo"_s, u"Sipariş No"_s, false},
        {u"Createdate"_s, u"Oluşturma Tarihi"_s, true},
        {u"SendingType"_s, u"SendingType"_s, false},
        {u"PaymentMeans"_s, u"PaymentMeans"_s, false},
        {u"UUID"_s, u"ETTN"_s, false}, // technical: shown from the column menu
        {u"Direction"_s, u"Direction"_s, false},
        {QString(), QString(), true},
    };
    // Visibility is queried by the column's name, not by its field. The first and last columns
    // have no field.
    for (int c = 0; c < expected.size(); ++c) {
        const GridColumn &col = model->column(c);
        QCOMPARE(col.field, expected.at(c).field);
        QCOMPARE(model->headerData(c, Qt::Horizontal).toString(), expected.at(c).caption);
        QCOMPARE(m_page->sentGrid->isColumnVisible(col.name), expected.at(c).visible);
    }
    // The first column numbers the rows, and its hint names the layout save.
    QCOMPARE(model->column(0).kind, ColumnKind::RowNumber);
    QCOMPARE(model->column(0).hint, u"Liste Görünümünü Kaydet"_s);
    QVERIFY(!model->column(10).customizable); // Issuetime
    // The last column holds the four row actions. Button 0, "Görüntüle", is the default one.
    QCOMPARE(model->column(26).kind, ColumnKind::Buttons);
    QCOMPARE(model->column(26).buttonTexts,
             (QStringList{u"Görüntüle"_s, u"Mail Gönder"_s, u"Pdf"_s, u"İptal Et"_s}));
    QCOMPARE(model->column(26).defaultButton, 0);
    // Columns 15 to 17 are the charge, tax and allowance totals, the ones with footer sums.
    for (int c : {15, 16, 17})
        QVERIFY(model->column(c).footerSum);
    // The layout file sits in inianayol, which init points at m_dir.
    QCOMPARE(m_page->sentGrid->layoutFile(), m_dir->filePath(u"e_gidenfaturalar.INI"_s));
}

void TestSentPage::listsBothKinds_data()
{
    // Combo index to list. Row names match the combo texts.
    QTest::addColumn<int>("index");
    QTest::newRow("e-Arşiv") << 0;
    QTest::newRow("e-Fatura") << 1;
    QTest::newRow("Tümü") << 2;
}

void TestSentPage::listsBothKinds()
{
    QFETCH(int, index);
    const bool earsiv = index == 0;
    const bool all = index == 2;
    // A workstation with the point as its decimal separator reads the same amounts.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QCoro::waitFor(listKind(index));
    QLocale::setDefault(QLocale::c());
    QVERIFY(m_page->listIsCurrent());
    // "Tümü" expects both lists together. Otherwise it expects the list of the selected kind.
    const QList<Sent> sent = all ? m_efatura + m_earsiv : earsiv ? m_earsiv : m_efatura;
    QCOMPARE(m_page->sentGrid->shownRowCount(), sent.size());
    // Every document of the kinds asked for, once, each with its own scenario for the row actions.
    for (const Sent &s : sent) {
        const int row = rowOf(s.uuid);
        QVERIFY2(row >= 0, qPrintable(s.uuid));
        // The kind is known from which list the UUID was sent in, and the row must report the same
        // kind.
        const bool isEArsiv =
            std::any_of(m_earsiv.cbegin(), m_earsiv.cend(), [&s](const Sent &e) { return e.uuid == s.uuid; });
        QCOMPARE(SentDocument::fromRow(m_page->hafizagidenfaturalar, row).isEArsiv(), isEArsiv);
    }
    // The status line starts with the count and the kind's words, e.g. "3 fatura listelendi
    // (e-Arşiv, ".
    const QString kindText = all ? u"e-Fatura ve e-Arşiv"_s : earsiv ? u"e-Arşiv"_s : u"e-Fatura"_s;
    QVERIFY2(m_page->statusLabel->text().startsWith(
                 u"%1 fatura listelendi (%2, "_s.arg(sent.size()).arg(kindText)),
             qPrintable(m_page->statusLabel->text()));
    // The e-Arşiv listing call is made only for indexes 0 and 2. The e-Fatura sent-invoices call
    // is made only for indexes 1 and 2.
    QCOMPARE(m_sandbox.calls(u"GetEArchiveInvoicesByDate"_s).isEmpty(), !earsiv && !all);
    QCOMPARE(m_sandbox.calls(u"GetAvailableSentInvoicesByDate"_s).isEmpty(), earsiv);

    // Sums and amounts in Turkish form, dates in the list's display form.
    double charge = 0, tax = 0, allowance = 0;
    const MemTable &t = m_page->hafizagidenfaturalar;
    // Sums every row of the table, not only the shown rows, and compares them with the footers in
    // formatAmount form.
    for (int r = 0; r < t.rowCount(); ++r) {
        charge += t.real(r, u"ChargeTotalAmount"_s);
        tax += t.real(r, u"TaxTotalAmount"_s);
        allowance += t.real(r, u"AllowanceTotalAmount"_s);
    }
    QVERIFY(tax > 0);
    QCOMPARE(m_page->sentGrid->footerText(u"TaxTotalAmount"_s), formatAmount(tax));
    QCOMPARE(m_page->sentGrid->footerText(u"ChargeTotalAmount"_s), formatAmount(charge));
    QCOMPARE(m_page->sentGrid->footerText(u"AllowanceTotalAmount"_s), formatAmount(allowance));
    // Cells are read by their view column name. tableRow(0) maps the first shown row to its table
    // row, whose raw service text must parse as a decimal.
    const QString payable = m_page->sentGrid->displayText(0, u"cxGrid4DBTableView1Payableamount"_s);
    QCOMPARE(payable,
             formatAmount(*serviceDecimal(t.text(m_page->sentGrid->tableRow(0), u"Payableamount"_s))));
    // A comma decimal separator, even though the list was fetched under an English locale.
    QVERIFY2(payable.contains(u','), qPrintable(payable));
    // Creation date shown as dd.MM.yyyy hh:mm:ss.
    QVERIFY(QRegularExpression(u"^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"_s)
                .match(m_page->sentGrid->displayText(0, u"cxGrid4DBTableView1Createdate"_s))
                .hasMatch());
    screenshot(m_window.get(), all      ? u"sent-list-all.png"_s
                               : earsiv ? u"sent-list-earsiv.png"_s
                                        : u"sent-list-efatura.png"_s);
}

// Starts from a good e-Fatura listing, so there are rows that a failed listing must keep.
void TestSentPage::failedListingSaysSo()
{
    QCoro::waitFor(listKind(1));
    const int rows = m_page->sentGrid->shownRowCount();
    QVERIFY(rows > 0);
    // An error result from the service is reported only on the status line, without a dialog. The
    // old rows stay, and listIsCurrent turns false.
    QVERIFY(m_sandbox.injectFault(u"GetAvailableSentInvoicesByDate"_s, TestSandbox::Fault::ErrorResult, 1, 0,
                                  u"Servis bakımda"_s, 9001));
    // Collects the dialogs shown while it exists, so the count here covers the rest of this case.
    Dialogs::Hook hook;
    QCoro::waitFor(m_page->listInvoices());
    QVERIFY(!m_page->listIsCurrent());
    QCOMPARE(m_page->sentGrid->shownRowCount(), rows);
    QVERIFY2(m_page->statusLabel->text().contains(u"Liste yenilenmedi"_s),
             qPrintable(m_page->statusLabel->text()));
    QVERIFY(m_page->statusLabel->text().contains(u"Servis bakımda"_s));
    QVERIFY(hook.shown.isEmpty());

    // A dead service: a message, and the rows still marked as old.
    QVERIFY(m_sandbox.injectFault(u"GetAvailableSentInvoicesByDate"_s, TestSandbox::Fault::Drop));
    QCoro::waitFor(m_page->listInvoices());
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(hook.last().caption, u"Hata"_s);
    QVERIFY(!m_page->listIsCurrent());
    QCOMPARE(m_page->sentGrid->shownRowCount(), rows);
    // Once the faults are cleared, the same call lists again, and the list counts as current.
    m_sandbox.clearFaults();

    QCoro::waitFor(m_page->listInvoices());
    QVERIFY(m_page->listIsCurrent());
    QVERIFY(m_page->statusLabel->text().contains(u"listelendi"_s));

    // "Tümü" whose second list is refused shows nothing of the first: half a list would pass for the whole.
    m_page->kindCombo->setCurrentIndex(2);
    // For "Tümü" the e-Fatura call still happens, but the e-Arşiv refusal leaves the grid at the
    // earlier e-Fatura count. The status line names which list failed.
    QVERIFY(m_sandbox.injectFault(u"GetEArchiveInvoicesByDate"_s, TestSandbox::Fault::ErrorResult, 1, 0,
                                  u"Servis bakımda"_s, 9001));
    QCoro::waitFor(m_page->listInvoices());
    QVERIFY(!m_sandbox.calls(u"GetAvailableSentInvoicesByDate"_s).isEmpty());
    QVERIFY(!m_page->listIsCurrent());
    QCOMPARE(m_page->sentGrid->shownRowCount(), rows);
    QVERIFY2(m_page->statusLabel->text().contains(u"e-Arşiv listesi: Servis bakımda"_s),
             qPrintable(m_page->statusLabel->text()));
}

void TestSentPage::noTicketIsReported()
{
    QCoro::waitFor(listKind(0));
    const int rows = m_page->sentGrid->shownRowCount();
    QVERIFY(rows > 0);
    // The account's password changed: the integrator grants no ticket.
    DataModule1::instance().sqlbilgiler.set(u"E_PAROLA"_s, u"yanlis-parola"_s);
    m_window->dropTicket();
    Dialogs::Hook hook;
    QCoro::waitFor(m_page->listInvoices());
    // A missing ticket is reported in a dialog, unlike an error result from the listing.
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(hook.last().text, u"Entegratör Firmadan Onay Bileti Alınamadı"_s);
    QVERIFY(!m_page->listIsCurrent());
    QCOMPARE(m_page->sentGrid->shownRowCount(), rows);

    // The viewer asks for its own ticket and says the same, without opening.
    QCoro::waitFor(m_page->rowButtonClicked(0, GidenFaturalarPage::Goruntule));
    QCOMPARE(hook.shown.size(), 2);
    QCOMPARE(hook.last().text, u"Entegratör Firmadan Onay Bileti Alınamadı"_s);
    QVERIFY(openViewer() == nullptr);
    QVERIFY(m_sandbox.calls(u"GetInvoiceHTML"_s).isEmpty());
}

void TestSentPage::viewShowsDocument()
{
    QCoro::waitFor(listKind(1));
    const Sent &s = m_efatura.first();
    const int row = rowOf(s.uuid);
    QVERIFY(row >= 0);
    // The task is kept, not awaited: it ends only when the viewer is closed with Çıkış below.
    auto task = m_page->rowButtonClicked(row, GidenFaturalarPage::Goruntule);
    QTRY_VERIFY_WITH_TIMEOUT(openViewer() != nullptr, 20000);
    Efaturagosterfrm *viewer = openViewer();
    QCOMPARE(viewer->objectName(), u"Tefaturagosterfrm"_s);
    QCOMPARE(viewer->windowTitle(), u"Görünüm"_s);
    QCOMPARE(viewer->pages->currentWidget(), viewer->belgeSayfasi);
    // The spy is created after the viewer opened. The check passes when the signal arrives within
    // 20 seconds or is already recorded, and its first argument must be true.
    QSignalSpy loaded(viewer, &Efaturagosterfrm::documentLoaded);
    QVERIFY(loaded.wait(20000) || !loaded.isEmpty());
    QCOMPARE(loaded.first().first().toBool(), true);

    // The HTML is saved under inianayol in the kind's GIDEN/HTML folder, named by the UUID. The
    // browser loads that local file.
    const QString html = m_dir->filePath(u"EFATURA/ZELMAR/GIDEN/HTML/"_s + s.uuid + u".html"_s);
    QVERIFY(QFile::exists(html));
    auto *browser = qobject_cast<QWebEngineView *>(viewer->browser);
    QVERIFY(browser);
    QCOMPARE(browser->url(), QUrl::fromLocalFile(html));
    QCOMPARE(viewer->lbl_dosyaadi2->text(), s.uuid + u".html"_s);
    QVERIFY(viewer->lbl_dosyaboyutu2->text().endsWith(u" KB"_s));
    const QString party = m_page->hafizagidenfaturalar.text(row, u"Partyname"_s);
    // Both the owner label and the customer label show the row's Partyname.
    QCOMPARE(viewer->lbl_faturasahibi2->text(), party);
    QCOMPARE(viewer->lbl_musteriadi2->text(), party);
    QCOMPARE(viewer->lbl_faturano2->text(), s.id);
    QCOMPARE(viewer->lbl_faturatutari2->text(),
             formatAmount(m_page->hafizagidenfaturalar.real(row, u"ChargeTotalAmount"_s)));
    // The document's own words reached the browser.
    QString text;
    // toPlainText answers through a callback, so the text is polled until it arrives.
    browser->page()->toPlainText([&text](const QString &t) { text = t; });
    QTRY_VERIFY_WITH_TIMEOUT(!text.isEmpty(), 10000);
    QVERIFY2(text.contains(s.id), qPrintable(text.left(300)));
    QTest::qWait(500); // the QR code's script
    screenshot(viewer, u"viewer-efatura.png"_s);

    // Closing the viewer ends the task, and the page must no longer be busy.
    viewer->cikisButton->click();
    QCoro::waitFor(std::move(task));
    QVERIFY(openViewer() == nullptr);
    QVERIFY(!m_page->busy());
}

void TestSentPage::viewRefusedShowsNoWindow()
{
    QCoro::waitFor(listKind(0));
    // The refused HTML request must end in one dialog carrying the service's message. No viewer
    // opens and no file is written in the e-Arşiv HTML folder.
    QVERIFY(m_sandbox.injectFault(u"GetInvoiceHTML"_s, TestSandbox::Fault::ErrorResult, 1, 0,
                                  u"Belge hazırlanamadı"_s, 3003));
    Dialogs::Hook hook;
    QCoro::waitFor(m_page->rowButtonClicked(rowOf(m_earsiv.first().uuid), GidenFaturalarPage::Goruntule));
    QCOMPARE(hook.shown.size(), 1);
    QVERIFY2(hook.last().text.contains(u"Belge hazırlanamadı"_s), qPrintable(hook.last().text));
    QVERIFY(openViewer() == nullptr);
    QVERIFY(QDir(m_dir->filePath(u"EARSIV/ZELMAR/GIDEN/HTML"_s)).entryList(QDir::Files).isEmpty());
}

void TestSentPage::printWithoutPrinter()
{
    // A viewer built directly and never shown, with only the UUID set, in Goster mode. The case
    // expects a machine without a default printer and a single UYARI dialog.
    Efaturagosterfrm viewer;
    SentDocument d;
    d.UUID = m_efatura.first().uuid;
    viewer.setRequest(d, Efaturagosterfrm::Goster);
    Dialogs::Hook hook;
    QCoro::waitFor(viewer.yazdirClick());
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(hook.last().caption, u"UYARI"_s);
    QVERIFY(hook.last().text.startsWith(u"Varsayılan yazıcı bulunamadı."_s));
}

void TestSentPage::pdfWithDialog_data()
{
    // "action" is how the Pdf Kayıt dialog is closed, and "saved" is whether a file must appear.
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Kaydet") << u"kaydet"_s << true;
    QTest::newRow("Vazgeç") << u"vazgec"_s << false;
    QTest::newRow("Esc after an earlier Kaydet") << u"esc"_s << false;
}

void TestSentPage::pdfWithDialog()
{
    QFETCH(QString, action);
    QFETCH(bool, saved);
    QCoro::waitFor(listKind(1));
    const Sent &s = m_efatura.at(1);
    QTemporaryDir target;
    // For Esc, an earlier "Kaydet" into the same folder is preset. Escaping must still save
    // nothing rather than reuse that earlier choice.
    if (action == u"esc"_s)
        m_window->setPdfKayit(Efaturafrm::PdfKayit::Kaydet, target.path()); // an earlier "Kaydet"
    auto task = m_page->rowButtonClicked(rowOf(s.uuid), GidenFaturalarPage::Pdf);
    QPointer<Pdfyolfrm> dialog;
    // The dialog is a child of the main window. QPointer guards against it being deleted once
    // closed.
    QTRY_VERIFY((dialog = m_window->findChild<Pdfyolfrm *>()) && dialog->isVisible());
    dialog->folderEdit->setText(target.path());
    if (action == u"kaydet"_s)
        dialog->saveButton->click();
    else if (action == u"vazgec"_s)
        dialog->cancelButton->click();
    else
        QTest::keyClick(dialog, Qt::Key_Escape);
    // The row action finishes only after the dialog is closed.
    QCoro::waitFor(std::move(task));
    const QStringList files = QDir(target.path()).entryList(QDir::Files);
    if (saved) {
        // Exactly one file, named by the invoice number rather than the UUID, holding real PDF
        // data.
        QCOMPARE(files, QStringList{s.id + u".pdf"_s});
        QVERIFY(m_page->statusLabel->text().startsWith(u"PDF kaydedildi"_s));
        QFile f(target.filePath(files.first()));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("%PDF-"));
    } else {
        QVERIFY(files.isEmpty());
        // Cancelling also means the PDF is never fetched from the integrator.
        QVERIFY(m_sandbox.calls(u"GetInvoicePDF"_s).isEmpty());
    }
}

void TestSentPage::mailEFatura()
{
    QCoro::waitFor(listKind(1));
    const Sent &s = m_efatura.first();
    // The mail action opens the viewer on its mail page. The task stays open until the question is
    // answered.
    auto task = m_page->rowButtonClicked(rowOf(s.uuid), GidenFaturalarPage::MailGonder);
    QTRY_VERIFY(openViewer() != nullptr);
    QPointer<Efaturagosterfrm> viewer = openViewer();
    QCOMPARE(viewer->pages->currentWidget(), viewer->mailSayfasi);
    QCOMPARE(viewer->mailRecipient->text(), u"muhasebe@isikli.com.tr"_s);
    QVERIFY(viewer->mailInvoice->text().startsWith(s.id + u" – "_s));
    screenshot(viewer, u"viewer-mail.png"_s);
    const QString invoice = viewer->mailInvoice->text();
    QString pdfyol;
    // pdfyol is captured when the request finishes, while the viewer still exists. QPointer covers
    // the viewer going away afterwards.
    connect(viewer.data(), &Efaturagosterfrm::requestFinished, this, [&] { pdfyol = viewer->pdfyol; });
    {
        Dialogs::Hook hook;
        // "Evet" sends the mail. The single confirmation repeats the invoice text and the
        // recipient.
        test::await(viewer->evetClick());
        QCOMPARE(hook.shown.size(), 1);
        QCOMPARE(hook.last().text, u"Mail Gönderildi\n%1\nAlıcı: muhasebe@isikli.com.tr"_s.arg(invoice));
    }
    // Sent: the question is gone, a second mail is not one click away.
    QCoro::waitFor(std::move(task));
    QVERIFY(openViewer() == nullptr);
    QCOMPARE(QFileInfo(pdfyol).fileName(), s.uuid + u".pdf"_s);
    // The e-Fatura mail goes through the SMTP sink, and its attachment decodes to exactly the PDF
    // saved at pdfyol, which is named by the UUID.
    const QJsonArray mails = m_sandbox.smtpMails();
    QCOMPARE(mails.size(), 1);
    const QJsonObject attachment =
        mails.first().toObject().value(u"attachments"_s).toArray().first().toObject();
    QFile pdf(pdfyol);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QCOMPARE(QByteArray::fromBase64(attachment.value(u"base64"_s).toString().toLatin1()), pdf.readAll());
}

void TestSentPage::mailEArsiv()
{
    QCoro::waitFor(listKind(0));
    const Sent &s = m_earsiv.first();
    auto task = m_page->rowButtonClicked(rowOf(s.uuid), GidenFaturalarPage::MailGonder);
    QTRY_VERIFY(openViewer() != nullptr);
    Efaturagosterfrm *viewer = openViewer();
    // The e-Arşiv recipient comes from the header's F_EPOSTA, not from the queue row.
    QCOMPARE(viewer->mailRecipient->text(), u"kisi@ornek.com.tr"_s);
    const int before = m_sandbox.outbox().size();
    {
        Dialogs::Hook hook;
        test::await(viewer->evetClick());
        QVERIFY2(hook.last().text.startsWith(u"Mail Gönderildi\n"_s + s.id), qPrintable(hook.last().text));
        QVERIFY(hook.last().text.endsWith(u"\nAlıcı: kisi@ornek.com.tr"_s));
    }
    // The e-Arşiv mail is handed to the integrator's outbox with the recipient as receiver, so
    // nothing reaches the SMTP sink.
    QCOMPARE(m_sandbox.outbox().size(), before + 1);
    QCOMPARE(m_sandbox.outbox().last().toObject().value(u"receiver"_s).toString(), u"kisi@ornek.com.tr"_s);
    // A file named by the UUID with an .html extension is left in the e-Arşiv PDF folder.
    QVERIFY(QFile::exists(m_dir->filePath(u"EARSIV/ZELMAR/GIDEN/PDF/"_s + s.uuid + u".html"_s)));
    QVERIFY(m_sandbox.smtpMails().isEmpty());
    QCoro::waitFor(std::move(task));
    QVERIFY(openViewer() == nullptr);
}

void TestSentPage::mailToAnotherAddress_data()
{
    QTest::addColumn<bool>("earsiv");
    QTest::newRow("e-Fatura") << false;
    QTest::newRow("e-Arşiv") << true;
}

// The address is the customer's at first and can be changed on the question page: a wrong or empty one is
// said before anything is asked of the integrator or the mail server, and the question stays for another
// try; a good one is where the mail goes.
void TestSentPage::mailToAnotherAddress()
{
    QFETCH(bool, earsiv);
    // Index 0 lists e-Arşiv, 1 lists e-Fatura.
    QCoro::waitFor(listKind(earsiv ? 0 : 1));
    const Sent &s = earsiv ? m_earsiv.at(1) : m_efatura.at(1);
    auto task = m_page->rowButtonClicked(rowOf(s.uuid), GidenFaturalarPage::MailGonder);
    QTRY_VERIFY(openViewer() != nullptr);
    QPointer<Efaturagosterfrm> viewer = openViewer();
    QCOMPARE(viewer->mailRecipient->text(), earsiv ? u"kisi@ornek.com.tr"_s : u"muhasebe@isikli.com.tr"_s);
    QVERIFY(!viewer->mailRecipient->isReadOnly());
    const int outbox = int(m_sandbox.outbox().size());
    // The call log is cleared after the listing, so the emptiness check below covers only the
    // rejected addresses.
    m_sandbox.clearCalls();
    // Rejected inputs: empty, blank, no domain, a space inside, and one carrying a line break with
    // an extra header.
    for (const QString &wrong : {QString(), u"   "_s, u"baska@"_s, u"baska ornek.com.tr"_s,
                                 u"a@ornek.com.tr\r\nBcc: x@ornek.com.tr"_s}) {
        viewer->mailRecipient->setText(wrong);
        Dialogs::Hook hook;
        test::await(viewer->evetClick());
        QCOMPARE(hook.shown.size(), 1);
        QCOMPARE(hook.last().caption, u"UYARI"_s);
        // Blank after trimming asks for an address. Anything else non-empty is called invalid. For
        // every input the viewer stays open on the same question.
        QVERIFY2(hook.last().text.contains(wrong.trimmed().isEmpty() ? u"adresini giriniz"_s
                                                                     : u"geçerli bir e-posta adresi değil"_s),
                 qPrintable(hook.last().text));
        QVERIFY(openViewer() == viewer);
    }
    QVERIFY(m_sandbox.calls().isEmpty());
    QVERIFY(m_sandbox.smtpMails().isEmpty());

    viewer->mailRecipient->clear();
    // Typed with spaces around it. The confirmation and the delivery use the trimmed address.
    QTest::keyClicks(viewer->mailRecipient, u"  baska@ornek.com.tr "_s);
    {
        Dialogs::Hook hook;
        test::await(viewer->evetClick());
        QCOMPARE(hook.shown.size(), 1);
        QVERIFY2(hook.last().text.endsWith(u"\nAlıcı: baska@ornek.com.tr"_s), qPrintable(hook.last().text));
    }
    QCoro::waitFor(std::move(task));
    QVERIFY(openViewer() == nullptr);
    // The changed address reaches the outbox receiver for e-Arşiv and the SMTP envelope recipient
    // for e-Fatura.
    if (earsiv) {
        QCOMPARE(m_sandbox.outbox().size(), outbox + 1);
        QCOMPARE(m_sandbox.outbox().last().toObject().value(u"receiver"_s).toString(),
                 u"baska@ornek.com.tr"_s);
    } else {
        const QJsonArray mails = m_sandbox.smtpMails();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails.first().toObject().value(u"rcptTo"_s).toArray(), QJsonArray{u"baska@ornek.com.tr"_s});
    }
}

void TestSentPage::mailSmtpDown()
{
    QTcpServer probe; // a port nobody answers on once it closes
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 dead = probe.serverPort();
    probe.close();
    // The viewer reads the port from the parameters when it sends, so the SMTP connection is
    // refused.
    DataModule1::instance().sqlbilgiler.set(u"SMTP_PORT"_s, dead);
    QCoro::waitFor(listKind(1));
    auto task = m_page->rowButtonClicked(rowOf(m_efatura.first().uuid), GidenFaturalarPage::MailGonder);
    QTRY_VERIFY(openViewer() != nullptr);
    Efaturagosterfrm *viewer = openViewer();
    {
        Dialogs::Hook hook;
        test::await(viewer->evetClick());
        // One error dialog. Its text starts with the failure lines and includes the connection
        // message.
        QCOMPARE(hook.shown.size(), 1);
        QVERIFY2(hook.last().text.startsWith(u"Hata Oluştu.\nMail Gönderilemedi\n"_s),
                 qPrintable(hook.last().text));
        QVERIFY(hook.last().text.contains(u"Posta sunucusuna bağlanılamadı"_s));
    }
    // After a failed send the viewer is still open, so it is closed through its mail page's exit
    // to end the task.
    viewer->mailCikis->click();
    QCoro::waitFor(std::move(task));
}

void TestSentPage::cancelRefusedThenExit()
{
    QCoro::waitFor(listKind(0));
    const Sent &s = m_earsiv.at(2);
    QVERIFY(m_sandbox.injectFault(u"CancelEArchiveInvoice"_s, TestSandbox::Fault::ErrorResult, 0, 0,
                                  u"İptal süresi doldu"_s, 1201));
    // Cleared after the first listing, so the listing count below counts only the listing after
    // exit.
    m_sandbox.clearCalls();
    auto task = m_page->rowButtonClicked(rowOf(s.uuid), GidenFaturalarPage::IptalEt);
    QTRY_VERIFY(openViewer() != nullptr);
    Efaturagosterfrm *viewer = openViewer();
    // The cancel action opens the viewer on its cancel page.
    QCOMPARE(viewer->pages->currentWidget(), viewer->iptalSayfasi);
    screenshot(viewer, u"viewer-cancel.png"_s);
    {
        Dialogs::Hook hook;
        test::await(viewer->evetClick());
        // The refusal shows the invoice text and the service's message. The invoice text starts
        // with the number and " – ".
        QCOMPARE(hook.last().text,
                 u"İptal Başarısız\n%1\nİptal süresi doldu"_s.arg(viewer->iptalFatura->text()));
        QVERIFY(viewer->iptalFatura->text().startsWith(s.id + u" – "_s));
        // Refused: the question stays and may be answered again.
        test::await(viewer->evetClick());
        QCOMPARE(hook.shown.size(), 2);
    }
    QVERIFY(viewer->isVisible());
    // Leaving through the cancel page's exit also lists again, and the document stays uncancelled
    // in the sandbox.
    viewer->iptalCikis->click();
    QCoro::waitFor(std::move(task));
    // "ÇIKIŞ" too lists again.
    QCOMPARE(m_sandbox.calls(u"GetEArchiveInvoicesByDate"_s).size(), 1);
    QVERIFY(!m_sandbox.document(s.uuid).value(u"cancelled"_s).toBool());
}

void TestSentPage::cancelEArsiv()
{
    QCoro::waitFor(listKind(0));
    const Sent &s = m_earsiv.at(1);
    const int row = rowOf(s.uuid);
    // The tax is read before cancelling. The viewer, running under the Turkish locale, must show
    // it as formatAmount gives it.
    const double tax = m_page->hafizagidenfaturalar.real(row, u"TaxTotalAmount"_s);
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    auto task = m_page->rowButtonClicked(row, GidenFaturalarPage::IptalEt);
    QTRY_VERIFY(openViewer() != nullptr);
    Efaturagosterfrm *viewer = openViewer();
    QCOMPARE(viewer->TaxTotalAmount, formatAmount(tax));
    {
        Dialogs::Hook hook;
        const QString invoice = viewer->iptalFatura->text();
        test::await(viewer->evetClick());
        QCOMPARE(hook.last().text, u"Fatura İptal Edildi\n"_s + invoice);
    }
    QCoro::waitFor(std::move(task));
    QLocale::setDefault(QLocale::c());
    QVERIFY(openViewer() == nullptr);
    QVERIFY(m_sandbox.document(s.uuid).value(u"cancelled"_s).toBool());
    QJsonObject cancel;
    // Takes the last CancelEArchiveInvoice call in the log. Its TotalAmount must be the tax in
    // cancelAmountText form.
    for (const QJsonValue &c : m_sandbox.calls())
        if (c.toObject().value(u"operation"_s).toString() == u"CancelEArchiveInvoice"_s)
            cancel = c.toObject().value(u"parameters"_s).toObject();
    QCOMPARE(cancel.value(u"TotalAmount"_s).toString(), cancelAmountText(tax));
    // Listed again: the row shows the new state.
    QCOMPARE(m_page->hafizagidenfaturalar.text(rowOf(s.uuid), u"StatusDescription"_s), u"İptal edildi"_s);
}

void TestSentPage::cancelEFaturaThroughGEtt()
{
    QCoro::waitFor(listKind(1));
    const Sent &s = m_efatura.at(2);
    auto task = m_page->rowButtonClicked(rowOf(s.uuid), GidenFaturalarPage::IptalEt);
    QTRY_VERIFY(openViewer() != nullptr);
    {
        Dialogs::Hook hook;
        const QString invoice = openViewer()->iptalFatura->text();
        QVERIFY(invoice.startsWith(s.id + u" – "_s));
        test::await(openViewer()->evetClick());
        QCOMPARE(hook.last().text, u"Fatura İptal Edildi\n"_s + invoice);
    }
    QCoro::waitFor(std::move(task));
    QJsonObject cancel;
    // For e-Fatura, CancelInvoice receives the envelope that init stored in G_ETT, not the
    // document's own UUID.
    for (const QJsonValue &c : m_sandbox.calls())
        if (c.toObject().value(u"operation"_s).toString() == u"CancelInvoice"_s)
            cancel = c.toObject().value(u"parameters"_s).toObject();
    QCOMPARE(cancel.value(u"UUID"_s).toString(), s.envelope);
    QVERIFY(m_sandbox.document(s.uuid).value(u"cancelled"_s).toBool());
}

int main(int argc, char *argv[])
{
    // Qt WebEngine needs shared OpenGL contexts, and this attribute only takes effect when set
    // before the QApplication is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestSentPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sentpage.moc"
