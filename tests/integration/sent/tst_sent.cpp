// The sent documents' workflow against the real database, the integrator sandbox and its SMTP sink:
// the lists of both kinds, showing, cancelling, saving the PDF and mailing, and which queue row and
// which address belong to a document the integrator lists.
#include "TestAwait.h"
#include "TestDatabase.h"
#include "TestSandbox.h"
#include "common/Routines.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "demo/DemoCatalog.h"
#include "workflows/IncomingInvoices.h"
#include "workflows/ListValues.h"
#include "workflows/SentInvoices.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using efatura::test::registeredBuyer;
using efatura::test::TestDatabase;
using efatura::test::TestSandbox;
using efatura::test::unregisteredPerson;
using integrator::IntegrationClient;
using integrator::TicketCache;

namespace {

// Writes one fatura_ust header with a fixed buyer and fixed totals (100 + 20 tax = 120), tying the
// program's key `eid` to the integrator's UUID and an optional F_EPOSTA. REFNO and FATURANO both
// come from the one `:ref` binding, which is the first 20 characters of `eid`. A short key such as
// "EF-1" is kept whole. Every value is bound by name, so a key with a quote in it, such as "E-'5",
// is stored as plain data.
Status insertHeader(const QString &eid, const QString &gibUuid, const QString &email)
{
    return TestDatabase::exec(
        u"INSERT INTO fatura_ust (REFNO, FATURANO, SAAT, E_ID, HESAP_KODU, HESAP_ADI, ADRES, POSTAKODU, "
        u"VDAIRE, "
        u"VNO, ACIKLAMA, TOPLAMTUTAR, ISKTUTAR, KDVTUTAR, GENELTOPLAM, F_EPOSTA, GIB_UUID) VALUES (:ref, "
        u":ref, "
        u"'10:00:00', :eid, '120.001', 'Işıklı Gıda', 'Adres', '34000', 'Kadıköy', '1234567890', '', 100, 0, "
        u"20, "
        u"120, :mail, :uuid)"_s,
        {{u":ref"_s, eid.left(20)}, {u":eid"_s, eid}, {u":mail"_s, email}, {u":uuid"_s, gibUuid}});
}

// Writes one e_fatura queue row of type SATIS with DURUM_KODU 4. EMAIL is the address an e-Fatura
// is mailed to, and G_ETT is the sending's envelope identifier that an e-Fatura cancel sends.
// findsQueueRow checks that FATURA_TIPI comes back as SATIS.
Status insertQueueRow(const QString &eid, const QString &email, const QString &gett)
{
    return TestDatabase::exec(u"INSERT INTO e_fatura (E_ID, EMAIL, G_ETT, FATURA_TIPI, DURUM_KODU) "
                              u"VALUES (:eid, :mail, :gett, 'SATIS', '4')"_s,
                              {{u":eid"_s, eid}, {u":mail"_s, email}, {u":gett"_s, gett}});
}

// What the tests keep of one document the sandbox sent. `uuid` is the integrator's key, `id` is
// the invoice number that names saved PDFs, and `envelope` is what insertLinks stores as G_ETT.
struct Sent {
    QString uuid;
    QString id;
    QString envelope;
    // Kept as text so that each test parses it itself with serviceDecimal. It is empty when the
    // XML had no such element, and initTestCase refuses that case.
    QString taxTotal; // the document's tax total as its XML writes it
};

// The error's full text, used as the failure message of QVERIFY2 when an awaited result is not ok.
QString why(const Error &e)
{
    return e.fullText();
}

// The calls of one operation the sandbox saw since the last clearCalls().
QList<QJsonObject> callsOf(TestSandbox &sandbox, const QString &operation)
{
    // Only each call's "parameters" object is kept. A call logged without one adds an empty
    // object, which still counts toward the size checks.
    QList<QJsonObject> out;
    for (const QJsonValue &v : sandbox.calls(operation))
        out.append(v.toObject().value(u"parameters"_s).toObject());
    return out;
}

// Text of the first element with that name. The name is escaped, so "cbc:TaxAmount" matches
// literally, and `[^>]*` skips attributes: `<cbc:TaxAmount currencyID="TRY">20.00</cbc:TaxAmount>`
// gives "20.00". The result is empty when the element is missing or holds child elements.
QString xmlText(const QByteArray &xml, const QString &element)
{
    const QRegularExpression re(u"<%1[^>]*>([^<]*)</%1>"_s.arg(QRegularExpression::escape(element)));
    return re.match(QString::fromUtf8(xml)).captured(1);
}

// Plain HTTP with the SMTP sink switched on. initTestCase points the mail parameters at the sink
// through smtpPort().
TestSandbox::Options sandboxOptions()
{
    TestSandbox::Options o;
    o.https = false;
    o.smtp = true;
    return o;
}

} // namespace

// Lets Fault be a QTest data column and a QFETCH type in cancelAnswerLost_data and
// cancelAnswerLost.
Q_DECLARE_METATYPE(efatura::test::TestSandbox::Fault)

class TestSent : public QObject {
    Q_OBJECT

private slots:
    // initTestCase runs once and sends the sandbox documents. init runs before every test and
    // rebuilds the database rows and the program folder.
    void initTestCase();
    void init();
    void listsBothKinds_data();
    void listsBothKinds();
    void listErrors_data();
    void listErrors();
    void expiredTicketIsRenewedOnce();
    void showsDocument_data();
    void showsDocument();
    void showRefusedWritesNothing();
    void cancelEFaturaThroughGEtt();
    void cancelEFaturaWithoutQueueRowCallsNothing();
    void cancelEArsivRefusedThenRetried();
    void cancelAnswerLost_data();
    void cancelAnswerLost();
    void savesPdf_data();
    void savesPdf();
    void pdfNameStaysInFolder();
    void pdfRefusedWritesNothing_data();
    void pdfRefusedWritesNothing();
    void mailsEArsivThroughIntegrator();
    void mailsEFaturaOverSmtp();
    void mailFailures_data();
    void mailFailures();
    void findsQueueRow_data();
    void findsQueueRow();
    void mailRecipient_data();
    void mailRecipient();

private:
    // Builds a new ticket cache from the demo credentials on every call.
    // expiredTicketIsRenewedOnce holds on to one cache instead, so that its ticket is reused
    // across listings and its renewals can be counted.
    TicketCache cache() const { return TicketCache(m_sandbox.client(), TestSandbox::demoCredentials()); }
    SentOptions options() const;
    Sent send(bool earsiv);
    void insertLinks();
    SentDocument document(const Sent &sent, bool earsiv) const;

    // The test database, created once in initTestCase and emptied and refilled in every init.
    TestDatabase m_db{u"sent"_s};
    // Integrator sandbox with its SMTP sink. Its fault, call and mail logs are cleared in init,
    // but the documents it holds and their cancelled flags stay for the whole run.
    TestSandbox m_sandbox{sandboxOptions()};
    // A new temporary folder for every test, used as the program folder in options(). Earlier HTML
    // and PDF files therefore never leak into another test.
    std::unique_ptr<QTemporaryDir> m_folder;
    // Two of each kind are sent in initTestCase. List tests expect exactly these, in this order.
    QList<Sent> m_efatura;
    QList<Sent> m_earsiv;
};

// Built on every call from the global parameter record, so a change made to that record before the
// call, as in mailFailures, reaches the workflow. Both waits are zero so that showing and saving
// do not pause, and mail gives up after 10 s.
SentOptions TestSent::options() const
{
    SentOptions o;
    o.programFolder = m_folder->path();
    o.viewWaitMs = 0;
    o.pdfWaitMs = 0;
    o.mailTimeoutMs = 10000;
    o.parameters = DataModule1::instance().sqlbilgiler;
    return o;
}

// Sends one sample of the given kind through the sandbox. When the sandbox returns no UUID, a
// default Sent with an empty uuid is returned, and every caller checks for that.
Sent TestSent::send(bool earsiv)
{
    const TestSandbox::Sent s = m_sandbox.sendSample(earsiv, 3);
    if (s.uuid.isEmpty())
        return {};
    return {s.uuid, s.id, s.envelope, xmlText(s.xml, u"cbc:TaxAmount"_s)};
}

// A SentDocument shaped like a list row. The profile and the party follow the kind, and only
// e-Fatura gets a sender postbox. ChargeTotalAmount is a fixed 1234.5, while TaxTotalAmount is the
// XML's tax text parsed as a service decimal, or 0 when it cannot be read. The e-Arşiv cancel
// sends that tax total as its TotalAmount.
SentDocument TestSent::document(const Sent &sent, bool earsiv) const
{
    SentDocument d;
    d.UUID = sent.uuid;
    d.InvoiceId = sent.id;
    d.Profileid = earsiv ? u"EARSIVFATURA"_s : u"TICARIFATURA"_s;
    d.Partyname = earsiv ? unregisteredPerson().name : registeredBuyer().name;
    d.SenderPostBoxName = earsiv ? QString() : u"urn:mail:defaultgb@ornekfilo.com.tr"_s;
    d.ChargeTotalAmount = 1234.5;
    d.TaxTotalAmount = serviceDecimal(sent.taxTotal).value_or(0);
    return d;
}

// The company database as this program leaves it after sending: the header keeps the integrator's
// UUID, the queue row the envelope identifier.
void TestSent::insertLinks()
{
    // One counter runs through both loops, so with two of each kind the keys are EF-1, EF-2, EA-3
    // and EA-4. For e-Fatura the address sits on the queue row and the header's F_EPOSTA is empty.
    // For e-Arşiv it is the reverse, which the two mail tests depend on.
    int n = 0;
    for (const Sent &s : m_efatura) {
        const QString eid = u"EF-%1"_s.arg(++n);
        QVERIFY(insertHeader(eid, s.uuid, QString()).ok());
        QVERIFY(insertQueueRow(eid, u"muhasebe@isikli.com.tr"_s, s.envelope).ok());
    }
    for (const Sent &s : m_earsiv) {
        const QString eid = u"EA-%1"_s.arg(++n);
        QVERIFY(insertHeader(eid, s.uuid, u"kisi@ornek.com.tr"_s).ok());
        QVERIFY(insertQueueRow(eid, QString(), s.envelope).ok());
    }
}

// Skips the whole case when no database is reachable. The schema is created once and the sandbox
// is started once.
void TestSent::initTestCase()
{
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    const Status created = m_db.create();
    QVERIFY2(created.ok(), qPrintable(created.ok() ? QString() : created.error().fullText()));
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
    // Two documents of each kind, sent once for the run. A missing tax total would leave
    // document() with 0, so it is checked here.
    for (int i = 0; i < 2; ++i) {
        m_efatura.append(send(false));
        m_earsiv.append(send(true));
        QVERIFY(!m_efatura.last().uuid.isEmpty() && !m_earsiv.last().uuid.isEmpty());
        QVERIFY(!m_efatura.last().taxTotal.isEmpty());
    }
    // The mail account and the firm, as the parameters window keeps them.
    ParameterRecord &p = DataModule1::instance().sqlbilgiler;
    p.set(u"E_FIRMA_ADI"_s, demo::firm().name);
    p.set(u"E_FIRMAMAIL"_s, u"fatura@ornekfilo.com.tr"_s);
    p.set(u"EPOSTA"_s, u"fatura@ornekfilo.com.tr"_s);
    p.set(u"SMTP_HOST"_s, u"127.0.0.1"_s);
    p.set(u"SMTP_PORT"_s, m_sandbox.smtpPort());
    p.set(u"MAIL_SSL"_s, u"false"_s);
}

// A new temporary folder replaces the previous one, and the previous one's files are removed with
// it.
void TestSent::init()
{
    m_folder = std::make_unique<QTemporaryDir>();
    // The service's decimals must never depend on the workstation's format.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    // Faults, calls, captured mails and the SMTP fault mode are reset, so counts such as "one
    // call" cover only the current test. The sandbox's documents are not reset. For that reason
    // each cancel test uses a document no other test cancels: the second e-Fatura, the second
    // e-Arşiv, or a freshly sent one.
    m_sandbox.clearFaults();
    m_sandbox.clearCalls();
    m_sandbox.clearSmtpMails();
    m_sandbox.setSmtpFault(u"none"_s);
    // The tables are emptied and refilled before each test. A change such as the G_ETT update in
    // cancelEFaturaWithoutQueueRowCallsNothing therefore lasts only for that test.
    QVERIFY(m_db.clear().ok());
    insertLinks();
    // Sent by this program: the header keeps the integrator's UUID, the queue row its own key.
    QVERIFY(
        insertHeader(u"E-0001"_s, u"6F1C2A4E-1111-4C3B-9D2E-0A1B2C3D4E5F"_s, u"ust@isikli.com.tr"_s).ok());
    // The header's F_EPOSTA and this row's EMAIL differ on purpose. mailRecipient shows that an
    // e-Fatura takes the queue row's address.
    QVERIFY(insertQueueRow(u"E-0001"_s, u"kuyruk@isikli.com.tr"_s, u"ENV-0001"_s).ok());
    // An older row keyed by the UUID itself, with no header that names it.
    QVERIFY(insertQueueRow(u"0A0A0A0A-2222-4C3B-9D2E-0A1B2C3D4E5F"_s, u"eski@ornek.com.tr"_s, u"ENV-0002"_s)
                .ok());
    // Both: the header's way wins over a queue row whose key happens to be the UUID.
    QVERIFY(insertHeader(u"E-0003"_s, u"0B0B0B0B-3333-4C3B-9D2E-0A1B2C3D4E5F"_s, QString()).ok());
    // The row that belongs to header E-0003. The next row, keyed by the same UUID, must lose to it
    // in findsQueueRow.
    QVERIFY(insertQueueRow(u"E-0003"_s, u"dogru@ornek.com.tr"_s, u"ENV-0003"_s).ok());
    QVERIFY(
        insertQueueRow(u"0B0B0B0B-3333-4C3B-9D2E-0A1B2C3D4E5F"_s, u"yanlis@ornek.com.tr"_s, u"ENV-X"_s).ok());
    // A header whose queue row is gone.
    QVERIFY(
        insertHeader(u"E-0004"_s, u"0C0C0C0C-4444-4C3B-9D2E-0A1B2C3D4E5F"_s, u"arsiv@ornek.com.tr"_s).ok());
    // A key with a quote in it.
    QVERIFY(insertHeader(u"E-'5"_s, u"0D0D0D0D-5555-4C3B-9D2E-0A1B2C3D4E5F"_s, QString()).ok());
    // Queue row for the quoted key, found through its header's GIB_UUID.
    QVERIFY(insertQueueRow(u"E-'5"_s, u"tirnak@ornek.com.tr"_s, u"ENV-'5"_s).ok());
}

// Each test row selects one kind of list: e-Arşiv or e-Fatura.
void TestSent::listsBothKinds_data()
{
    QTest::addColumn<bool>("earsiv");
    QTest::newRow("e-Arşiv") << true;
    QTest::newRow("e-Fatura") << false;
}

void TestSent::listsBothKinds()
{
    QFETCH(bool, earsiv);
    const QDate today = QDate::currentDate();
    // A four-day window ending today. It holds both documents of the kind, since they were sent
    // today in initTestCase.
    auto listed = test::await(
        listSent(cache(), earsiv ? SentKind::EArsiv : SentKind::EFatura, today.addDays(-3), today));
    QVERIFY2(listed.ok(), qPrintable(listed ? QString() : why(listed.error())));
    QVERIFY(listed->listed);

    // The request: the first day from 00:00:00, the last day up to 23:59:59; the corporate code only for
    // the e-Fatura list.
    const QString operation = earsiv ? u"GetEArchiveInvoicesByDate"_s : u"GetAvailableSentInvoicesByDate"_s;
    // Exactly one list call, covering whole days. The start is midnight of the first day and the
    // end is 23:59:59 of the last, so documents sent late today are included.
    const QList<QJsonObject> calls = callsOf(m_sandbox, operation);
    QCOMPARE(calls.size(), 1);
    QVERIFY2(calls.first()
                 .value(u"StartDate"_s)
                 .toString()
                 .startsWith(today.addDays(-3).toString(Qt::ISODate) + u"T00:00:00"_s),
             qPrintable(calls.first().value(u"StartDate"_s).toString()));
    QVERIFY2(
        calls.first().value(u"EndDate"_s).toString().startsWith(today.toString(Qt::ISODate) + u"T23:59:59"_s),
        qPrintable(calls.first().value(u"EndDate"_s).toString()));
    // Only the e-Fatura request carries CorporateCode, and it must equal the demo credential's
    // code.
    QCOMPARE(calls.first().contains(u"CorporateCode"_s), !earsiv);
    if (!earsiv)
        QCOMPARE(calls.first().value(u"CorporateCode"_s).toString(),
                 TestSandbox::demoCredentials().CorporateCode);
    // Only the operation for the chosen kind is called, never the other kind's.
    QVERIFY(callsOf(m_sandbox, earsiv ? u"GetAvailableSentInvoicesByDate"_s : u"GetEArchiveInvoicesByDate"_s)
                .isEmpty());

    const MemTable &t = listed->table;
    const QList<Sent> &expected = earsiv ? m_earsiv : m_efatura;
    // Rows come back in the order of sending, so row r is compared with the r-th document sent.
    QCOMPARE(t.rowCount(), expected.size());
    // Dates are shown as "dd.MM.yyyy hh:mm:ss", for example "05.03.2025 14:07:09", and never in
    // the service's ISO form.
    static const QRegularExpression displayForm(u"^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"_s);
    for (int r = 0; r < t.rowCount(); ++r) {
        QCOMPARE(t.text(r, u"UUID"_s), expected.at(r).uuid);
        QCOMPARE(t.text(r, u"InvoiceId"_s), expected.at(r).id);
        QCOMPARE(t.text(r, u"Profileid"_s) == u"EARSIVFATURA"_s, earsiv);
        QCOMPARE(t.text(r, u"Direction"_s), earsiv ? u"EArchive"_s : u"Outgoing"_s);
        QVERIFY2(displayForm.match(t.text(r, u"Issuedate"_s)).hasMatch(),
                 qPrintable(t.text(r, u"Issuedate"_s)));
        QVERIFY2(displayForm.match(t.text(r, u"Createdate"_s)).hasMatch(),
                 qPrintable(t.text(r, u"Createdate"_s)));
        QVERIFY(t.text(r, u"Createdate"_s).startsWith(today.toString(u"dd.MM.yyyy"_s)));
        // Read as XML decimals although the workstation writes a comma.
        QCOMPARE(t.real(r, u"TaxTotalAmount"_s), *serviceDecimal(expected.at(r).taxTotal));
        // A positive value shows the total was actually parsed, not defaulted to 0.
        QVERIFY(t.real(r, u"TaxTotalAmount"_s) > 0);
        // Amount texts keep the service's dot even though init made the default locale Turkish.
        QVERIFY(!t.text(r, u"Payableamount"_s).contains(u','));
        // Only e-Fatura rows have a sender postbox.
        QCOMPARE(t.text(r, u"SenderPostBoxName"_s).isEmpty(), earsiv);
    }
}

void TestSent::listErrors_data()
{
    // The value is a TestSandbox::Fault cast to int, or -1 for a window with nothing in it.
    QTest::addColumn<int>("fault"); // -1: a range with nothing in it
    QTest::addColumn<bool>("isError");
    QTest::addColumn<QString>("text");
    // "Error answer" is a result rather than an error. The list comes back not listed, carrying
    // the service's text and its error code. SOAP faults, dropped connections and malformed
    // answers are errors.
    QTest::newRow("empty answer") << -1 << false << QString();
    QTest::newRow("Error answer") << int(TestSandbox::Fault::ErrorResult) << false
                                  << u"Liste geçici olarak alınamıyor"_s;
    QTest::newRow("SOAP fault") << int(TestSandbox::Fault::SoapFault) << true << u"Sunucu bakımda"_s;
    QTest::newRow("dead connection") << int(TestSandbox::Fault::Drop) << true << QString();
    QTest::newRow("malformed answer") << int(TestSandbox::Fault::Malformed) << true << QString();
}

void TestSent::listErrors()
{
    QFETCH(int, fault);
    QFETCH(bool, isError);
    QFETCH(QString, text);
    // For -1 the window is a single day five years back, where none of the documents sent today
    // can fall.
    QDate from = QDate::currentDate();
    if (fault < 0)
        from = from.addYears(-5);
    else
        QVERIFY(m_sandbox.injectFault(u"GetEArchiveInvoicesByDate"_s, TestSandbox::Fault(fault), 0, 0, text,
                                      4711));
    // The window ends at `from` in the empty case and at today otherwise.
    auto listed =
        test::await(listSent(cache(), SentKind::EArsiv, from, fault < 0 ? from : QDate::currentDate()));
    QCOMPARE(!listed.ok(), isError);
    // Any error must carry a message. When the fault injected a text, the full error text must
    // contain it.
    if (isError) {
        QVERIFY(!listed.error().message.isEmpty());
        if (!text.isEmpty())
            QVERIFY2(listed.error().fullText().contains(text), qPrintable(listed.error().fullText()));
        return;
    }
    if (fault < 0) {
        QVERIFY(listed->listed);
        QCOMPARE(listed->table.rowCount(), 0);
    } else {
        // An Error answer leaves the list unlisted and passes on the description and the code 4711
        // unchanged.
        QVERIFY(!listed->listed);
        QCOMPARE(listed->description, text);
        QCOMPARE(listed->errorCode, 4711);
    }
}

// The first listing fetches a ticket. The sandbox then expires every ticket, so the second listing
// must log in once more and retry, which makes two ticket calls in all.
void TestSent::expiredTicketIsRenewedOnce()
{
    TicketCache kept = cache();
    auto first = test::await(listSent(kept, SentKind::EFatura, QDate::currentDate(), QDate::currentDate()));
    QVERIFY(first.ok() && first->listed);
    QVERIFY(m_sandbox.expireTickets());
    auto renewed = test::await(listSent(kept, SentKind::EFatura, QDate::currentDate(), QDate::currentDate()));
    QVERIFY2(renewed.ok(), qPrintable(renewed ? QString() : why(renewed.error())));
    QVERIFY(renewed->listed);
    QCOMPARE(renewed->table.rowCount(), m_efatura.size());
    QCOMPARE(callsOf(m_sandbox, u"GetFormsAuthenticationTicket"_s).size(), 2);

    // A ticket the service keeps refusing is renewed once, then reported.
    m_sandbox.clearCalls();
    // An Expire fault on the list operation keeps refusing the ticket.
    QVERIFY(m_sandbox.injectFault(u"GetAvailableSentInvoicesByDate"_s, TestSandbox::Fault::Expire));
    auto refused = test::await(listSent(kept, SentKind::EFatura, QDate::currentDate(), QDate::currentDate()));
    QVERIFY(!refused.ok());
    // Renewal happens once: one new ticket, the list asked twice, and then the error is reported
    // instead of looping.
    QCOMPARE(callsOf(m_sandbox, u"GetFormsAuthenticationTicket"_s).size(), 1);
    QCOMPARE(callsOf(m_sandbox, u"GetAvailableSentInvoicesByDate"_s).size(), 2);
}

// Each test row selects one kind of document to show.
void TestSent::showsDocument_data()
{
    QTest::addColumn<bool>("earsiv");
    QTest::newRow("e-Arşiv") << true;
    QTest::newRow("e-Fatura") << false;
}

// The HTML is written to the program folder's HTML directory for the kind, named after the UUID.
// It must equal byte for byte what the sandbox itself serves for that document.
void TestSent::showsDocument()
{
    QFETCH(bool, earsiv);
    const Sent &sent = earsiv ? m_earsiv.first() : m_efatura.first();
    const SentDocument d = document(sent, earsiv);
    auto shown = test::await(showSentDocument(cache(), d, options()));
    QVERIFY2(shown.ok(), qPrintable(shown ? QString() : why(shown.error())));
    const QString folder =
        m_folder->filePath(earsiv ? u"EARSIV/ZELMAR/GIDEN/HTML"_s : u"EFATURA/ZELMAR/GIDEN/HTML"_s);
    QCOMPARE(shown->path, folder + u"/"_s + sent.uuid + u".html"_s);
    QCOMPARE(shown->fileName, sent.uuid + u".html"_s);
    QVERIFY(shown->folderFailures.isEmpty());
    QFile file(shown->path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray html = file.readAll();
    QCOMPARE(html, m_sandbox.get(u"/admin/documents/%1?format=html"_s.arg(sent.uuid)).body);
    QVERIFY(html.contains(sent.id.toUtf8()));
    // The size text is dosyaboyutu's output with the Turkish locale, ending in " KB" and with no
    // dot.
    QCOMPARE(shown->sizeText, dosyaboyutu(shown->path, QLocale(QLocale::Turkish, QLocale::Turkey)));
    QVERIFY2(shown->sizeText.endsWith(u" KB"_s) && !shown->sizeText.contains(u'.'),
             qPrintable(shown->sizeText));
    // A sent e-Fatura is asked for as an outgoing document: the service looks in that direction only.
    const QList<QJsonObject> calls = callsOf(m_sandbox, u"GetInvoiceHTML"_s);
    // Exactly one GetInvoiceHTML call. Its direction is EArchive for e-Arşiv and Outgoing for
    // e-Fatura.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().value(u"direction"_s).toString(), earsiv ? u"EArchive"_s : u"Outgoing"_s);
    QCOMPARE(calls.first().value(u"uuid"_s).toString(), sent.uuid);

    // Shown again: the file is replaced, not added to.
    auto again = test::await(showSentDocument(cache(), d, options()));
    QVERIFY(again.ok());
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
}

// A file already in place must keep its old bytes when the service refuses. The refusal becomes an
// error whose message joins a fixed prefix to the service's text, and whose code is the service's
// 3001.
void TestSent::showRefusedWritesNothing()
{
    const Sent &sent = m_efatura.first();
    const QString path = m_folder->filePath(u"EFATURA/ZELMAR/GIDEN/HTML/"_s + sent.uuid + u".html"_s);
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("<html>önceki</html>");
    old.close();
    QVERIFY(m_sandbox.injectFault(u"GetInvoiceHTML"_s, TestSandbox::Fault::ErrorResult, 1, 0,
                                  u"Belge şu an hazırlanamıyor"_s, 3001));
    auto shown = test::await(showSentDocument(cache(), document(sent, false), options()));
    QVERIFY(!shown.ok());
    QCOMPARE(shown.error().message, u"Fatura görüntülenemedi. Belge şu an hazırlanamıyor"_s);
    QCOMPARE(shown.error().code, 3001);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("<html>önceki</html>"));

    // A UUID that could leave the folder is not even asked for.
    SentDocument bad = document(sent, false);
    bad.UUID = u"../../etc/passwd"_s;
    m_sandbox.clearCalls();
    auto refused = test::await(showSentDocument(cache(), bad, options()));
    QVERIFY(!refused.ok());
    QVERIFY(callsOf(m_sandbox, u"GetInvoiceHTML"_s).isEmpty());
}

// The second e-Fatura is used because no other test cancels it. Its header's GIB_UUID leads to
// queue row EF-2, and that row's G_ETT, the envelope identifier, is what CancelInvoice receives as
// its UUID.
void TestSent::cancelEFaturaThroughGEtt()
{
    const Sent &sent = m_efatura.at(1);
    auto cancelled = test::await(cancelSent(cache(), document(sent, false), options()));
    QVERIFY2(cancelled.ok(), qPrintable(cancelled ? QString() : why(cancelled.error())));
    QVERIFY2(cancelled->cancelled, qPrintable(cancelled->description));
    const QList<QJsonObject> calls = callsOf(m_sandbox, u"CancelInvoice"_s);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().value(u"UUID"_s).toString(), sent.envelope); // G_ETT, found through GIB_UUID
    QVERIFY(m_sandbox.document(sent.uuid).value(u"cancelled"_s).toBool());

    // Once cancelled, the service says so: what was asked is done, and the description tells it.
    auto again = test::await(cancelSent(cache(), document(sent, false), options()));
    QVERIFY(again.ok());
    QVERIFY(again->cancelled);
    QVERIFY(again->cancelledEarlier);
    QVERIFY(!again->description.isEmpty());
}

// Both test rows are gateway faults: the sandbox carries out the cancel and then returns the given
// HTTP status instead of its answer.
void TestSent::cancelAnswerLost_data()
{
    QTest::addColumn<TestSandbox::Fault>("fault");
    QTest::addColumn<int>("status");
    QTest::newRow("gateway 504 after the cancel") << TestSandbox::Fault::Gateway << 504;
    QTest::newRow("gateway's SOAP fault after the cancel") << TestSandbox::Fault::GatewayFault << 500;
}

void TestSent::cancelAnswerLost()
{
    QFETCH(TestSandbox::Fault, fault);
    QFETCH(int, status);
    // A newly sent e-Arşiv, so no earlier test has cancelled it. An e-Arşiv cancel goes by the
    // document UUID, so it needs no queue row.
    const Sent fresh = send(true);
    QVERIFY(!fresh.uuid.isEmpty());
    const SentDocument d = document(fresh, true);
    QVERIFY(m_sandbox.injectFault(u"CancelEArchiveInvoice"_s, fault, 1, 0, QString(), status));
    auto lost = test::await(cancelSent(cache(), d, options()));
    // The caller cannot know whether the cancel happened. The error says so and names the invoice
    // number, or the UUID when there is no number, while the sandbox shows the document as
    // cancelled.
    QVERIFY(!lost.ok());
    QVERIFY2(lost.error().message.contains(u"İptal isteğinin sonucu bilinmiyor"_s) &&
                 lost.error().message.contains(d.InvoiceId.isEmpty() ? d.UUID : d.InvoiceId),
             qPrintable(lost.error().fullText()));
    QVERIFY(m_sandbox.document(fresh.uuid).value(u"cancelled"_s).toBool());

    // Retrying after a lost answer finds the document already cancelled, which counts as done,
    // with cancelledEarlier set.
    auto again = test::await(cancelSent(cache(), d, options()));
    QVERIFY(again.ok());
    QVERIFY2(again->cancelled, qPrintable(again->description));
    QVERIFY(again->cancelledEarlier);
}

// A UUID with neither a header nor a queue row yields an error before any call, and no document in
// the sandbox changes.
void TestSent::cancelEFaturaWithoutQueueRowCallsNothing()
{
    SentDocument d = document(m_efatura.first(), false);
    d.UUID = u"99999999-0000-4C3B-9D2E-0A1B2C3D4E5F"_s;
    auto cancelled = test::await(cancelSent(cache(), d, options()));
    QVERIFY(!cancelled.ok());
    QVERIFY2(cancelled.error().message.contains(u"İptal isteği gönderilmedi"_s),
             qPrintable(cancelled.error().message));
    QVERIFY(callsOf(m_sandbox, u"CancelInvoice"_s).isEmpty());
    QVERIFY(!m_sandbox.document(m_efatura.first().uuid).value(u"cancelled"_s).toBool());

    // A queue row without the sending's identifier: nothing goes out either.
    QVERIFY(TestDatabase::exec(u"UPDATE e_fatura SET G_ETT = '' WHERE G_ETT = :g"_s,
                               {{u":g"_s, m_efatura.first().envelope}})
                .ok());
    auto empty = test::await(cancelSent(cache(), document(m_efatura.first(), false), options()));
    QVERIFY(!empty.ok());
    QVERIFY(empty.error().message.contains(u"G_ETT"_s));
    QVERIFY(callsOf(m_sandbox, u"CancelInvoice"_s).isEmpty());
}

// A refusal from the service is an ok result with cancelled false and the service's description,
// and the document stays uncancelled.
void TestSent::cancelEArsivRefusedThenRetried()
{
    const Sent &sent = m_earsiv.at(1);
    QVERIFY(m_sandbox.injectFault(u"CancelEArchiveInvoice"_s, TestSandbox::Fault::ErrorResult, 1, 0,
                                  u"İptal süresi geçmiş"_s, 1201));
    const SentDocument d = document(sent, true);
    auto refused = test::await(cancelSent(cache(), d, options()));
    QVERIFY(refused.ok());
    QVERIFY(!refused->cancelled);
    QCOMPARE(refused->description, u"İptal süresi geçmiş"_s);
    QVERIFY(!m_sandbox.document(sent.uuid).value(u"cancelled"_s).toBool());

    // The fault is consumed by the first attempt, so the retry reaches the sandbox and succeeds.
    auto retried = test::await(cancelSent(cache(), d, options()));
    QVERIFY(retried.ok());
    QVERIFY2(retried->cancelled, qPrintable(retried->description));
    // The sandbox logs the calls it handled itself: the retry.
    const QList<QJsonObject> calls = callsOf(m_sandbox, u"CancelEArchiveInvoice"_s);
    QCOMPARE(calls.size(), 1);
    // An e-Arşiv cancel is addressed by UUID (Value plus Type "UUID", with no "Type_" key).
    // TotalAmount is cancelAmountText of the XML's tax total and must contain a dot. CancelDate
    // starts with today's ISO date.
    for (const QJsonObject &c : calls) {
        QCOMPARE(c.value(u"Value"_s).toString(), sent.uuid);
        QCOMPARE(c.value(u"Type"_s).toString(), u"UUID"_s);
        QVERIFY(!c.contains(u"Type_"_s));
        // The list's tax total, as an XML decimal although the workstation writes a comma.
        QCOMPARE(c.value(u"TotalAmount"_s).toString(), cancelAmountText(*serviceDecimal(sent.taxTotal)));
        QVERIFY(c.value(u"TotalAmount"_s).toString().contains(u'.'));
        QVERIFY(c.value(u"CancelDate"_s).toString().startsWith(QDate::currentDate().toString(Qt::ISODate)));
    }
    QVERIFY(m_sandbox.document(sent.uuid).value(u"cancelled"_s).toBool());
}

// Each test row pairs a kind with the single operation that must fetch its PDF.
void TestSent::savesPdf_data()
{
    QTest::addColumn<bool>("earsiv");
    QTest::addColumn<QString>("operation");
    QTest::newRow("e-Fatura: GetInvoicePDF") << false << u"GetInvoicePDF"_s;
    QTest::newRow("e-Arşiv: GetEArchiveInvoice") << true << u"GetEArchiveInvoice"_s;
}

// The PDF goes into the given folder, named after the invoice number, and must be a whole PDF.
void TestSent::savesPdf()
{
    QFETCH(bool, earsiv);
    QFETCH(QString, operation);
    const Sent &sent = earsiv ? m_earsiv.first() : m_efatura.first();
    QTemporaryDir target;
    auto saved = test::await(saveSentPdf(cache(), document(sent, earsiv), target.path(), options()));
    QVERIFY2(saved.ok(), qPrintable(saved ? QString() : why(saved.error())));
    QCOMPARE(saved.value(), target.filePath(sent.id + u".pdf"_s));
    QFile pdf(saved.value());
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    QVERIFY(isWholePdf(pdf.readAll()));
    const QList<QJsonObject> calls = callsOf(m_sandbox, operation);
    QCOMPARE(calls.size(), 1);
    // e-Arşiv asks by Value, ValueType "UUID" and FileType "PDF". e-Fatura passes only the UUID.
    if (earsiv) {
        QCOMPARE(calls.first().value(u"Value"_s).toString(), sent.uuid);
        QCOMPARE(calls.first().value(u"ValueType"_s).toString(), u"UUID"_s);
        QCOMPARE(calls.first().value(u"FileType"_s).toString(), u"PDF"_s);
    } else {
        QCOMPARE(calls.first().value(u"UUID"_s).toString(), sent.uuid);
    }
    // Saved twice into the same folder: one file.
    QVERIFY(test::await(saveSentPdf(cache(), document(sent, earsiv), target.path(), options())).ok());
    QCOMPARE(QDir(target.path()).entryList(QDir::Files), QStringList{sent.id + u".pdf"_s});
}

// An invoice number with "../" and a backslash still yields one file directly inside the chosen
// folder, and nothing in the folder above it.
void TestSent::pdfNameStaysInFolder()
{
    QTemporaryDir target;
    QVERIFY(QDir(target.path()).mkpath(u"kayit"_s));
    const QString folder = target.filePath(u"kayit"_s);
    SentDocument d = document(m_efatura.first(), false);
    d.InvoiceId = u"../../ZEF/2024\\001"_s;
    auto saved = test::await(saveSentPdf(cache(), d, folder, options()));
    QVERIFY2(saved.ok(), qPrintable(saved ? QString() : why(saved.error())));
    QCOMPARE(QFileInfo(saved.value()).absolutePath(), QFileInfo(folder).absoluteFilePath());
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
    QCOMPARE(QDir(target.path()).entryList(QDir::Files).size(), 0);
}

// Each test row pairs a fault with the text the error must contain. For an Error answer the
// service's text is prefixed; for a SOAP fault it appears as the fault gave it.
void TestSent::pdfRefusedWritesNothing_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("Error answer") << int(TestSandbox::Fault::ErrorResult)
                                  << u"PDF kaydedilemedi. PDF üretilemedi"_s;
    QTest::newRow("SOAP fault") << int(TestSandbox::Fault::SoapFault) << u"PDF üretilemedi"_s;
}

// The fault is injected with the text "PDF üretilemedi" and code 2002. Either way the call fails
// and the target folder stays empty.
void TestSent::pdfRefusedWritesNothing()
{
    QFETCH(int, fault);
    QFETCH(QString, message);
    QVERIFY(m_sandbox.injectFault(u"GetInvoicePDF"_s, TestSandbox::Fault(fault), 1, 0, u"PDF üretilemedi"_s,
                                  2002));
    QTemporaryDir target;
    auto saved =
        test::await(saveSentPdf(cache(), document(m_efatura.first(), false), target.path(), options()));
    QVERIFY(!saved.ok());
    QVERIFY2(saved.error().fullText().contains(message), qPrintable(saved.error().fullText()));
    QVERIFY(QDir(target.path()).entryList(QDir::Files).isEmpty());
}

// For e-Arşiv the address comes from the header's F_EPOSTA, which insertLinks set on EA rows. The
// integrator then mails the document itself in the EArchive direction, with the firm's address as
// the sender.
void TestSent::mailsEArsivThroughIntegrator()
{
    const Sent &sent = m_earsiv.first();
    const SentDocument d = document(sent, true);
    auto recipient = findMailRecipient(d, Database::Baglanti());
    QVERIFY(recipient.ok());
    QCOMPARE(recipient.value(), u"kisi@ornek.com.tr"_s);
    auto mailed = test::await(mailSent(cache(), d, recipient.value(), options()));
    QVERIFY2(mailed.ok(), qPrintable(mailed ? QString() : why(mailed.error())));
    QVERIFY2(mailed->sent, qPrintable(mailed->description));
    const QJsonArray outbox = m_sandbox.outbox();
    QVERIFY(!outbox.isEmpty());
    const QJsonObject mail = outbox.last().toObject();
    QCOMPARE(mail.value(u"receiver"_s).toString(), u"kisi@ornek.com.tr"_s);
    QCOMPARE(mail.value(u"sender"_s).toString(), u"fatura@ornekfilo.com.tr"_s);
    QCOMPARE(mail.value(u"uuid"_s).toString(), sent.uuid);
    const QJsonObject call = callsOf(m_sandbox, u"SendInvoiceAsEmail"_s).first();
    QCOMPARE(call.value(u"direction"_s).toString(), u"EArchive"_s);
    // The HTML rendering is kept under its own extension beside the PDFs; nothing goes over SMTP.
    QCOMPARE(mailed->htmlPath, m_folder->filePath(u"EARSIV/ZELMAR/GIDEN/PDF/"_s + sent.uuid + u".html"_s));
    QVERIFY(QFile::exists(mailed->htmlPath));
    QVERIFY(QDir(QFileInfo(mailed->htmlPath).path()).entryList({u"*.pdf"_s}, QDir::Files).isEmpty());
    QVERIFY(m_sandbox.smtpMails().isEmpty());

    // The integrator's refusal is an outcome with its words.
    QVERIFY(m_sandbox.injectFault(u"SendInvoiceAsEmail"_s, TestSandbox::Fault::ErrorResult, 1, 0,
                                  u"Alıcı adresi kara listede"_s, 1300));
    auto refused = test::await(mailSent(cache(), d, recipient.value(), options()));
    QVERIFY(refused.ok());
    QVERIFY(!refused->sent);
    QCOMPARE(refused->description, u"Alıcı adresi kara listede"_s);
}

// For e-Fatura the address is the queue row's EMAIL. The program fetches the PDF, stores it under
// the PDF directory named after the UUID (unlike saveSentPdf, which uses the invoice number), and
// sends it over SMTP itself.
void TestSent::mailsEFaturaOverSmtp()
{
    const Sent &sent = m_efatura.first();
    const SentDocument d = document(sent, false);
    auto recipient = findMailRecipient(d, Database::Baglanti());
    QVERIFY(recipient.ok());
    QCOMPARE(recipient.value(), u"muhasebe@isikli.com.tr"_s);
    auto mailed = test::await(mailSent(cache(), d, recipient.value(), options()));
    QVERIFY2(mailed.ok(), qPrintable(mailed ? QString() : why(mailed.error())));
    QVERIFY(mailed->sent);
    QCOMPARE(mailed->dosyaadi, sent.uuid + u".pdf"_s);
    QCOMPARE(mailed->pdfyol, m_folder->filePath(u"EFATURA/ZELMAR/GIDEN/PDF/"_s + mailed->dosyaadi));
    QFile pdf(mailed->pdfyol);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    QVERIFY(isWholePdf(bytes));

    // Exactly one SMTP mail, from the firm's address to the one recipient. The invoice number
    // appears in both the subject and the first text part.
    const QJsonArray mails = m_sandbox.smtpMails();
    QCOMPARE(mails.size(), 1);
    const QJsonObject mail = mails.first().toObject();
    QCOMPARE(mail.value(u"mailFrom"_s).toString(), u"fatura@ornekfilo.com.tr"_s);
    QCOMPARE(mail.value(u"rcptTo"_s).toArray(), QJsonArray{u"muhasebe@isikli.com.tr"_s});
    QVERIFY(mail.value(u"subject"_s).toString().contains(sent.id));
    QVERIFY(mail.value(u"texts"_s).toArray().first().toString().contains(sent.id));
    const QJsonArray attachments = mail.value(u"attachments"_s).toArray();
    QCOMPARE(attachments.size(), 1);
    QCOMPARE(attachments.first().toObject().value(u"fileName"_s).toString(), mailed->dosyaadi);
    QCOMPARE(attachments.first().toObject().value(u"contentType"_s).toString(), u"application/pdf"_s);
    // The attachment is the integrator's PDF, byte for byte.
    QCOMPARE(QByteArray::fromBase64(attachments.first().toObject().value(u"base64"_s).toString().toLatin1()),
             bytes);
    // The integrator's own mailing is not used for this document. Either its outbox is empty, or
    // the last entry there is for another UUID.
    QVERIFY(m_sandbox.outbox().isEmpty() ||
            m_sandbox.outbox().last().toObject().value(u"uuid"_s).toString() != sent.uuid);
}

// Blank and whitespace-only recipients both count as no address. An address ending in '@' is
// invalid. "down" and "reject-recipient" are SMTP-side failures.
void TestSent::mailFailures_data()
{
    QTest::addColumn<bool>("earsiv");
    QTest::addColumn<QString>("recipient");
    QTest::addColumn<QString>("smtpFault"); // "down": the mail server is not there
    QTest::addColumn<QString>("message");
    QTest::newRow("e-Arşiv, no address")
        << true << QString() << QString() << u"e-posta adresi kayıtlı değil"_s;
    QTest::newRow("e-Fatura, no address")
        << false << u"  "_s << QString() << u"e-posta adresi kayıtlı değil"_s;
    QTest::newRow("e-Fatura, bad address") << false << u"muhasebe@"_s << QString() << u"adresi geçersiz"_s;
    QTest::newRow("e-Fatura, SMTP down")
        << false << u"muhasebe@isikli.com.tr"_s << u"down"_s << u"Posta sunucusuna bağlanılamadı"_s;
    QTest::newRow("e-Fatura, recipient refused")
        << false << u"muhasebe@isikli.com.tr"_s << u"reject-recipient"_s
        << u"Posta sunucusu iletiyi kabul etmedi (SMTP 550)."_s;
}

void TestSent::mailFailures()
{
    QFETCH(bool, earsiv);
    QFETCH(QString, recipient);
    QFETCH(QString, smtpFault);
    QFETCH(QString, message);
    ParameterRecord &p = DataModule1::instance().sqlbilgiler;
    const qint64 port = p.integer(u"SMTP_PORT"_s);
    // The probe only finds a free local port. Its scope ends with this block, so the port is
    // closed again by the time mailSent tries to connect to it.
    if (smtpFault == u"down"_s) {
        QTcpServer probe; // a port nobody listens on
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        p.set(u"SMTP_PORT"_s, probe.serverPort());
    } else if (!smtpFault.isEmpty()) {
        QVERIFY(m_sandbox.setSmtpFault(smtpFault));
    }
    auto mailed = test::await(mailSent(
        cache(), document(earsiv ? m_earsiv.first() : m_efatura.first(), earsiv), recipient, options()));
    // The port is restored before any check, because a failing QVERIFY returns at once and would
    // otherwise leave later tests pointed at a dead port.
    p.set(u"SMTP_PORT"_s, port);
    QVERIFY(!mailed.ok());
    QVERIFY2(mailed.error().message.contains(message), qPrintable(mailed.error().fullText()));
    // No failure may leave a mail in the SMTP sink or reach the integrator's mail operation.
    QVERIFY(m_sandbox.smtpMails().isEmpty());
    QVERIFY(callsOf(m_sandbox, u"SendInvoiceAsEmail"_s).isEmpty());
    // A missing or malformed address is rejected before the integrator is asked for anything,
    // including the PDF.
    if (recipient.trimmed().isEmpty() || recipient.endsWith(u'@'))
        QVERIFY(m_sandbox.calls().isEmpty()); // refused before the integrator is asked anything
}

// The cases match the rows init writes. An empty eid means the lookup must find no record.
void TestSent::findsQueueRow_data()
{
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("eid"); // empty: nothing found
    QTest::addColumn<QString>("gett");
    QTest::newRow("through GIB_UUID")
        << u"6F1C2A4E-1111-4C3B-9D2E-0A1B2C3D4E5F"_s << u"E-0001"_s << u"ENV-0001"_s;
    // UUID matching ignores case: the lower-case form still finds E-0001.
    QTest::newRow("case of the UUID")
        << u"6f1c2a4e-1111-4c3b-9d2e-0a1b2c3d4e5f"_s << u"E-0001"_s << u"ENV-0001"_s;
    QTest::newRow("E_ID is the UUID") << u"0A0A0A0A-2222-4C3B-9D2E-0A1B2C3D4E5F"_s
                                      << u"0A0A0A0A-2222-4C3B-9D2E-0A1B2C3D4E5F"_s << u"ENV-0002"_s;
    QTest::newRow("header before direct")
        << u"0B0B0B0B-3333-4C3B-9D2E-0A1B2C3D4E5F"_s << u"E-0003"_s << u"ENV-0003"_s;
    // A header whose queue row is gone is treated the same as an unknown UUID.
    QTest::newRow("header without queue row")
        << u"0C0C0C0C-4444-4C3B-9D2E-0A1B2C3D4E5F"_s << QString() << QString();
    QTest::newRow("quote in the key")
        << u"0D0D0D0D-5555-4C3B-9D2E-0A1B2C3D4E5F"_s << u"E-'5"_s << u"ENV-'5"_s;
    QTest::newRow("unknown") << u"FFFFFFFF-0000-4C3B-9D2E-0A1B2C3D4E5F"_s << QString() << QString();
    QTest::newRow("empty") << QString() << QString() << QString();
}

// Not finding a record is still an ok result holding an empty optional, and only a database
// failure would be an error.
void TestSent::findsQueueRow()
{
    QFETCH(QString, uuid);
    QFETCH(QString, eid);
    QFETCH(QString, gett);
    auto found = findSentRecord(uuid, Database::Baglanti());
    QVERIFY(found.ok());
    QCOMPARE(found.value().has_value(), !eid.isEmpty());
    if (!eid.isEmpty()) {
        QCOMPARE(found.value()->E_ID, eid);
        QCOMPARE(found.value()->G_ETT, gett);
        QCOMPARE(found.value()->FATURA_TIPI, u"SATIS"_s);
    }
}

// Every profile other than EARSIVFATURA here takes the queue row's EMAIL, found through the header
// or through a row keyed by the UUID. EARSIVFATURA takes only the header's F_EPOSTA. For 0A0A…
// there is no header, so e-Arşiv gets nothing even though that queue row has an address.
void TestSent::mailRecipient_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("recipient");
    QTest::newRow("e-Fatura: the queue row's EMAIL")
        << u"TICARIFATURA"_s << u"6F1C2A4E-1111-4C3B-9D2E-0A1B2C3D4E5F"_s << u"kuyruk@isikli.com.tr"_s;
    QTest::newRow("e-Fatura: direct")
        << u"TEMELFATURA"_s << u"0A0A0A0A-2222-4C3B-9D2E-0A1B2C3D4E5F"_s << u"eski@ornek.com.tr"_s;
    QTest::newRow("e-Fatura: none") << u"TICARIFATURA"_s << u"0C0C0C0C-4444-4C3B-9D2E-0A1B2C3D4E5F"_s
                                    << QString();
    QTest::newRow("e-Arşiv: the header's F_EPOSTA")
        << u"EARSIVFATURA"_s << u"0C0C0C0C-4444-4C3B-9D2E-0A1B2C3D4E5F"_s << u"arsiv@ornek.com.tr"_s;
    QTest::newRow("e-Arşiv: empty address")
        << u"EARSIVFATURA"_s << u"0B0B0B0B-3333-4C3B-9D2E-0A1B2C3D4E5F"_s << QString();
    QTest::newRow("e-Arşiv: no header")
        << u"EARSIVFATURA"_s << u"0A0A0A0A-2222-4C3B-9D2E-0A1B2C3D4E5F"_s << QString();
}

// Only the profile and the UUID are set. An empty address is an ok result with empty text, not an
// error.
void TestSent::mailRecipient()
{
    QFETCH(QString, profile);
    QFETCH(QString, uuid);
    QFETCH(QString, recipient);
    SentDocument d;
    d.Profileid = profile;
    d.UUID = uuid;
    auto found = findMailRecipient(d, Database::Baglanti());
    QVERIFY(found.ok());
    QCOMPARE(found.value(), recipient);
}

// Runs the test case without a GUI application object. The moc include supplies the Q_OBJECT code
// for a class declared in this file.
QTEST_GUILESS_MAIN(TestSent)
#include "tst_sent.moc"
