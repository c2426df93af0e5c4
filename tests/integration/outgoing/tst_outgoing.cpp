// The queue listing, the send run and the buyer check against the real database and the sandbox.
#include "OutgoingFixture.h"
#include "TestAwait.h"
#include "TestCli.h"
#include "common/Clock.h"
#include "document/DocumentBuilder.h"
#include "document/RulesCheck.h"
#include "workflows/BuyerCheck.h"
#include "workflows/DocumentCheck.h"
#include "workflows/QueueListing.h"
#include "workflows/QueueStore.h"
#include "workflows/RegistrationCache.h"
#include "workflows/SendRun.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::test;

namespace {

// Gathers one field's text from every row, in the table's own row order, so a listing's order or
// its kinds can be compared as a whole; an empty table gives an empty list.
QStringList column(const MemTable &t, const QString &field)
{
    QStringList out;
    for (int r = 0; r < t.rowCount(); ++r)
        out << t.text(r, field);
    return out;
}

// Ticks exactly the rows whose BELGENO is in `numbers` and unticks every other row, so any earlier
// ticks are cleared; numbers the table does not hold are ignored, and an empty list leaves nothing
// ticked.
void tick(MemTable &t, const QStringList &numbers)
{
    for (int r = 0; r < t.rowCount(); ++r)
        t.set(r, u"SECIM"_s, numbers.contains(t.text(r, u"BELGENO"_s)) ? u"True"_s : u"False"_s);
}

// Gives the error's full text for a QVERIFY2 message, or the empty text when there is no error.
QString why(const std::optional<Error> &e)
{
    return e ? e->fullText() : QString();
}

// What a command-line run ended with; `code` stays -1 unless the run fills it in.
struct Run {
    int code = -1;
    QString out;
    QString err;
};

// Runs the command-line program against the settings file `ini`, waiting up to 120000 ms (two
// minutes), and decodes both streams as UTF-8.
Run cli(const QString &ini, const QStringList &args)
{
    const test::CliRun r = test::runCli(ini, args, 120000);
    return {r.code, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
}

// Counts plain files only, so folders inside are not counted; a folder that does not exist lists
// nothing and gives 0.
int filesIn(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::Files).size());
}

} // namespace

// Tests against the demo database and the sandbox integrator. QtTest calls initTestCase once, init
// before every test, and each `_data` slot feeds the rows of the test with the same name.
class TestOutgoing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void listingDecidesPerBuyer();
    void listingIdentifier_data();
    void listingIdentifier();
    void listingQuoteInNumber();
    void listingStartAfterEnd();
    void listingStopsAtServiceError();
    void listingStopsAtFault();
    void listingTicketRefused();
    void listingDatabaseError();
    void listingKeepsPastRegistrations_data();
    void listingKeepsPastRegistrations();

    void sendOperations_data();
    void sendOperations();
    void sendKindFollowsListing();
    void sendDateCheck_data();
    void sendDateCheck();
    void sendServiceErrorLine();
    void sendFaultMidRun();
    void sendBuilderErrorIsOneInvoice();
    void sendRefusedBeforeAnyCall_data();
    void sendRefusedBeforeAnyCall();
    void sandboxRefusesWhatDoesNotAddUp_data();
    void sandboxRefusesWhatDoesNotAddUp();
    void checkTicked();
    void checkCancel();
    void sendStopsEarly_data();
    void sendStopsEarly();
    void sendCancel();
    void sendDatabaseGoneAfterSend();
    void sendUnknownOutcomeResolved();
    void twoRunsAtOnce();
    void commandLine();

    void buyerCheck_data();
    void buyerCheck();

private:
    // A ticket of the demo account, for a call made past the program.
    QString demoTicket(const integrator::IntegrationClient &client)
    {
        // Asks the sandbox for a ticket with the demo credentials directly, bypassing the
        // program's ticket cache; a refusal or transport error yields the empty text, which the
        // callers check.
        const integrator::Credentials creds = TestSandbox::demoCredentials();
        return await(
                   client.GetFormsAuthenticationTicket(creds.CorporateCode, creds.LoginName, creds.Password))
            .valueOr(QString());
    }

    // Lists the queue through the program's own connection and the test's journal. `tickets`
    // replaces the request's ticket source only when given; await blocks until the listing
    // coroutine has finished.
    QueueListing list(const QDate &from, const QDate &to, const QString &registrationCache = QString(),
                      std::optional<integrator::TicketCache> tickets = std::nullopt)
    {
        QueueListingRequest r;
        r.from = from;
        r.to = to;
        r.db = Database::Baglanti();
        r.journal = &m_journal;
        r.registrationCache = registrationCache;
        if (tickets)
            r.tickets = *tickets;
        return await(listQueue(r));
    }
    // Ten days back from the base date through the base date, which covers the six days the demo
    // queue is spread over, so every queued invoice is listed.
    QueueListing listAll()
    {
        return list(OutgoingFixture::baseDate().addDays(-10), OutgoingFixture::baseDate());
    }

    // The request keeps a pointer to `queue`, so the table must outlive the run. The parameters
    // are taken from DataModule1 at the time of the call, so a test that changes parametreler must
    // reload them before building the request. With waitMs at 0 the run never pauses.
    SendRunRequest request(const MemTable &queue)
    {
        SendRunRequest r;
        r.queue = &queue;
        r.parameters = DataModule1::instance().sqlbilgiler;
        r.db = Database::Baglanti();
        r.journal = &m_journal;
        r.waitMs = 0;
        return r;
    }

    // The fixture's database name; the fixture owns the temporary folder, the database and the
    // sandbox for the whole executable.
    OutgoingFixture m_fx{u"outgoing"_s};
    // Starts without a path; init replaces it with one bound to the fixture's journal path.
    SendJournal m_journal{QString()};
};

// A missing database skips the whole suite, while any other start failure fails it.
void TestOutgoing::initTestCase()
{
    QString why;
    if (!m_fx.start(&why)) {
        if (!TestDatabase::available())
            QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
}

// reset deletes the old journal file first, so the journal built afterwards starts empty for each
// test.
void TestOutgoing::init()
{
    QVERIFY(m_fx.reset());
    m_journal = SendJournal(m_fx.journalPath());
}

void TestOutgoing::listingDecidesPerBuyer()
{
    // Each of the 24 demo invoices is expected; `replaced` says the listing's rows stand in for
    // any earlier ones.
    const QueueListing l = listAll();
    QVERIFY2(!l.error, qPrintable(why(l.error)));
    QVERIFY(l.replaced);
    QCOMPARE(l.rows.rowCount(), 24);

    // Database order, every row decided by its buyer's registration, registered headers marked.
    QStringList expectedOrder;
    // Queued rows are those with DURUM_KODU '1', and the listing must keep their date-then-SN
    // order.
    auto q = runSql(u"select E_ID from e_fatura where DURUM_KODU='1' order by TARIH, SN"_s);
    while (q->next())
        expectedOrder << q->value(0).toString();
    QCOMPARE(column(l.rows, u"E_ID"_s), expectedOrder);
    QSet<QPair<QString, QDate>> keys;
    int registered = 0;
    for (int r = 0; r < l.rows.rowCount(); ++r) {
        // The tax number is preferred, and the identity number is used only when there is no tax
        // number, the same choice the listing makes.
        const QString id =
            l.rows.text(r, u"VKN"_s).isEmpty() ? l.rows.text(r, u"TCKN"_s) : l.rows.text(r, u"VKN"_s);
        const demo::Buyer *b = buyerOf(id);
        QVERIFY(b);
        // Registered on the invoice date, not merely at some time.
        const bool onDate = b->registered && b->registeredSince <= l.rows.date(r, u"TARIH"_s);
        QCOMPARE(l.rows.text(r, u"FATURA_TIPI"_s), onDate ? u"e-Fatura"_s : u"e-Arşiv"_s);
        // The header of an e-Fatura row gets E_FATURA '1'; for the others the column must read
        // back as the empty text.
        QCOMPARE(scalar(u"select E_FATURA from fatura_ust where FATURANO=:n"_s,
                        {{u":n"_s, l.rows.text(r, u"BELGENO"_s)}})
                     .toString(),
                 onDate ? u"1"_s : QString());
        // The listing ticks nothing and leaves the staff name empty, while the branch name is
        // always filled.
        QVERIFY(l.rows.text(r, u"SECIM"_s).isEmpty());
        QVERIFY(l.rows.text(r, u"PERSONEL_ADI"_s).isEmpty());
        QVERIFY(!l.rows.text(r, u"SUBE_ADI"_s).isEmpty());
        registered += onDate;
        keys.insert({id, l.rows.date(r, u"TARIH"_s)});
    }
    // The listing's own count of registered rows must equal the count of e-Fatura decisions made
    // above.
    QCOMPARE(l.registered, registered);
    // One question per buyer and day, asked at 00:00 of the invoice date.
    const QJsonArray asked = callsOf(m_fx.sandbox, u"CheckCustomerTaxIdbyDate"_s);
    QCOMPARE(asked.size(), keys.size());
    QCOMPARE(l.registrationCalls, keys.size());
    for (const QJsonValue &c : asked)
        QVERIFY(c.toObject()
                    .value(u"parameters"_s)
                    .toObject()
                    .value(u"issueDate"_s)
                    .toString()
                    .endsWith(u"T00:00:00"_s));
}

void TestOutgoing::listingIdentifier_data()
{
    QTest::addColumn<QString>("vkn");
    QTest::addColumn<QString>("tckn");
    QTest::addColumn<QString>("asked");
    // With both numbers present, the question carries the tax number.
    QTest::newRow("both: the tax number") << u"1234567890"_s << u"12345678901"_s << u"1234567890"_s;
    // With no tax number, the question carries the identity number.
    QTest::newRow("no tax number: the identity number") << QString() << u"12345678901"_s << u"12345678901"_s;
}

void TestOutgoing::listingIdentifier()
{
    QFETCH(QString, vkn);
    QFETCH(QString, tckn);
    QFETCH(QString, asked);
    // The queue is emptied and replaced with a single invoice, so exactly one question is
    // expected.
    QVERIFY(TestDatabase::exec(u"DELETE FROM e_fatura"_s).ok());
    QVERIFY(TestDatabase::exec(u"INSERT INTO e_fatura (E_ID, BELGENO, TARIH, DURUM_KODU, VKN, TCKN) "
                               "VALUES ('X', 'N1', '2024-03-01', '1', :v, :t)"_s,
                               {{u":v"_s, vkn}, {u":t"_s, tckn}})
                .ok());
    // A range of a single day includes that day.
    const QueueListing l = list(QDate(2024, 3, 1), QDate(2024, 3, 1));
    QVERIFY2(!l.error, qPrintable(why(l.error)));
    QCOMPARE(l.rows.rowCount(), 1);
    QCOMPARE(l.rows.text(0, u"FATURA_TIPI"_s), u"e-Arşiv"_s); // nobody knows these numbers
    const QJsonArray asked2 = callsOf(m_fx.sandbox, u"CheckCustomerTaxIdbyDate"_s);
    QCOMPARE(asked2.size(), 1);
    // The identifier the sandbox received is compared with the one the row expects.
    QCOMPARE(
        asked2.first().toObject().value(u"parameters"_s).toObject().value(u"TaxIdOrPersonalId"_s).toString(),
        asked);
}

void TestOutgoing::listingQuoteInNumber()
{
    // The loop does not break, so `firm` ends as the last registered non-person buyer in the demo
    // list.
    const demo::Buyer *firm = nullptr;
    for (const demo::Buyer &b : demo::buyers())
        if (b.registered && !b.isPerson())
            firm = &b;
    // An apostrophe in the number checks that it reaches SQL only through binds; the queue row
    // with the smallest SN takes the number and the firm's tax number.
    QVERIFY(TestDatabase::exec(
                u"UPDATE e_fatura SET BELGENO=:n, VKN=:v, TCKN='' WHERE SN=(SELECT MIN(SN) FROM e_fatura)"_s,
                {{u":n"_s, u"SF'2024"_s}, {u":v"_s, firm->vkn}})
                .ok());
    // The header gets the same number, since the listing marks headers by FATURANO.
    QVERIFY(
        TestDatabase::exec(
            u"UPDATE fatura_ust SET FATURANO=:n WHERE E_ID=(SELECT E_ID FROM e_fatura WHERE BELGENO=:n)"_s,
            {{u":n"_s, u"SF'2024"_s}})
            .ok());
    const QueueListing l = listAll();
    QVERIFY2(!l.error, qPrintable(why(l.error)));
    QVERIFY(column(l.rows, u"BELGENO"_s).contains(u"SF'2024"_s));
    // The quoted number must still get its header marked as e-Fatura.
    QCOMPARE(
        scalar(u"select E_FATURA from fatura_ust where FATURANO=:n"_s, {{u":n"_s, u"SF'2024"_s}}).toString(),
        u"1"_s);
}

void TestOutgoing::listingStartAfterEnd()
{
    // A start after the end: no rows, no registration questions, yet exactly one ticket is still
    // requested, and the listing still replaces the earlier one.
    const QueueListing l = list(OutgoingFixture::baseDate(), OutgoingFixture::baseDate().addDays(-10));
    QVERIFY(!l.error);
    QVERIFY(l.replaced);
    QCOMPARE(l.rows.rowCount(), 0);
    QCOMPARE(callsOf(m_fx.sandbox, u"CheckCustomerTaxIdbyDate"_s).size(), 0);
    QCOMPARE(callsOf(m_fx.sandbox, u"GetFormsAuthenticationTicket"_s).size(), 1);
}

void TestOutgoing::listingStopsAtServiceError()
{
    // The 10th row's number is not a number the service accepts: its answer is an Error.
    auto q = runSql(u"select SN from e_fatura order by TARIH, SN"_s);
    // SNs in listing order, so `sns.at(9)` is the tenth row listed.
    QList<int> sns;
    while (q->next())
        sns << q->value(0).toInt();
    QVERIFY(
        TestDatabase::exec(u"UPDATE e_fatura SET VKN='12AB', TCKN='' WHERE SN=:sn"_s, {{u":sn"_s, sns.at(9)}})
            .ok());
    const QueueListing l = listAll();
    QVERIFY(l.error.has_value());
    QVERIFY2(l.error->message.contains(u"Geçersiz VKN/TCKN"_s), qPrintable(l.error->fullText()));
    QVERIFY(l.error->message.contains(u"12AB"_s));
    QVERIFY(l.replaced);
    // The nine rows before the refused identifier stay in the result.
    QCOMPARE(l.rows.rowCount(), 9); // the rows before it stay; it is never listed as e-Arşiv
    // Registered rows before the stop are marked, none after it.
    for (int r = 0; r < 9; ++r)
        if (l.rows.text(r, u"FATURA_TIPI"_s) == u"e-Fatura"_s)
            QCOMPARE(scalar(u"select E_FATURA from fatura_ust where FATURANO=:n"_s,
                            {{u":n"_s, l.rows.text(r, u"BELGENO"_s)}})
                         .toString(),
                     u"1"_s);
}

void TestOutgoing::listingStopsAtFault()
{
    // A SOAP fault on the registration question, carrying a text the error must pass on.
    QVERIFY(m_fx.sandbox.injectFault(u"CheckCustomerTaxIdbyDate"_s, TestSandbox::Fault::SoapFault, 1, 0,
                                     u"Sunucu meşgul"_s));
    const QueueListing l = listAll();
    QVERIFY(l.error.has_value());
    QVERIFY2(l.error->fullText().contains(u"Sunucu meşgul"_s), qPrintable(l.error->fullText()));
    // The listing stops early, so it holds fewer than all 24 rows.
    QVERIFY(l.rows.rowCount() < 24);
    // Whatever is listed is the start of the queue, in order.
    QStringList order;
    auto q = runSql(u"select E_ID from e_fatura where DURUM_KODU='1' order by TARIH, SN"_s);
    while (q->next())
        order << q->value(0).toString();
    // The rows kept must be exactly the first rows of the database order, with none skipped.
    QCOMPARE(column(l.rows, u"E_ID"_s), order.mid(0, l.rows.rowCount()));
}

void TestOutgoing::listingTicketRefused()
{
    // A wrong password in parametreler, reloaded so the listing uses it.
    QVERIFY(TestDatabase::exec(u"UPDATE parametreler SET E_PAROLA='yanlış'"_s).ok());
    QVERIFY(DataModule1::instance().reloadParameters().ok());
    const QueueListing l = listAll();
    // When no ticket is issued the earlier listing is kept, not replaced, and no registration
    // question is asked.
    QVERIFY(!l.replaced);
    QVERIFY(l.error.has_value());
    QCOMPARE(l.error->message, u"Entegratör Firmadan Onay Alınamadı"_s);
    QCOMPARE(callsOf(m_fx.sandbox, u"CheckCustomerTaxIdbyDate"_s).size(), 0);
}

void TestOutgoing::listingDatabaseError()
{
    // The table is renamed so the listing's query fails.
    QVERIFY(TestDatabase::exec(u"ALTER TABLE e_fatura RENAME TO e_fatura_yok"_s).ok());
    const QueueListing l = listAll();
    // The name is put back before any check, because a failing QVERIFY returns from the test and
    // would otherwise leave the table renamed for every later test.
    QVERIFY(TestDatabase::exec(u"ALTER TABLE e_fatura_yok RENAME TO e_fatura"_s).ok());
    QVERIFY(l.error.has_value());
    QCOMPARE(l.error->kind, ErrorKind::Database);
    QVERIFY2(l.error->message.contains(u"e_fatura"_s), qPrintable(l.error->fullText()));
    // Unlike a refused ticket, a database error still replaces the listing, here with no rows.
    QVERIFY(l.replaced);
    QCOMPARE(l.rows.rowCount(), 0);
}

void TestOutgoing::listingKeepsPastRegistrations_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("past days: nothing asked again") << u"none"_s;
    QTest::newRow("the newest day is today: it is asked again") << u"today"_s;
    QTest::newRow("another account: everything asked again") << u"account"_s;
    QTest::newRow("another integrator address: everything asked again") << u"endpoint"_s;
    QTest::newRow("an error answer is not kept") << u"error"_s;
}

void TestOutgoing::listingKeepsPastRegistrations()
{
    QFETCH(QString, change);
    const QDate from = OutgoingFixture::baseDate().addDays(-10), to = OutgoingFixture::baseDate();
    // Each data row gets its own cache file, so no row reads answers another row left behind.
    const QString cacheFile = m_fx.dir.filePath(u"kayitli-alicilar-%1.txt"_s.arg(change));
    // A second sandbox account whose company has the demo firm's tax number, used by the "account"
    // row.
    QVERIFY(m_fx.sandbox.addAccount(u"IKINCI"_s, u"ikinci"_s, u"parola"_s, demo::firm().vkn));

    // Without the cache: every buyer and day asked.
    const QueueListing expected = list(from, to);
    QVERIFY2(!expected.error, qPrintable(why(expected.error)));
    const int keys = expected.registrationCalls;
    QDate newest;
    for (int r = 0; r < expected.rows.rowCount(); ++r)
        newest = std::max(newest, expected.rows.date(r, u"TARIH"_s));
    // At noon on the newest invoice date for "today", otherwise at noon on the day after, so that
    // every listed day is in the past.
    Clock::setFixed(QDateTime(change == u"today"_s ? newest : newest.addDays(1), QTime(12, 0)));
    // The guard puts the real clock back even when a QVERIFY returns early.
    const auto restoreClock = qScopeGuard([] { Clock::setSource({}); });

    if (change == u"error"_s)
        QVERIFY(m_fx.sandbox.injectFault(u"CheckCustomerTaxIdbyDate"_s, TestSandbox::Fault::ErrorResult, 1, 0,
                                         u"Geçici hata"_s, 9000));
    // The first listing with the cache starts from an empty file, so nothing is kept and every
    // answer is written to it.
    const QueueListing filled = list(from, to, cacheFile);
    QCOMPARE(filled.error.has_value(), change == u"error"_s);
    QCOMPARE(filled.registrationsKept, 0);
    // The cache file must not be readable by the group or by others.
    QCOMPARE(QFileInfo(cacheFile).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    // Cleared so that the calls counted below are only those of the third listing.
    m_fx.sandbox.clearCalls();

    std::optional<integrator::TicketCache> tickets;
    if (change == u"account"_s)
        tickets.emplace(m_fx.sandbox.client(),
                        integrator::Credentials{u"IKINCI"_s, u"ikinci"_s, u"parola"_s});
    if (change == u"endpoint"_s) {
        Settings::Integrator other = m_fx.sandbox.integratorSettings();
        // Only the address text changes, since both names reach the same sandbox; the test still
        // expects every answer to be asked again.
        other.endpoint.replace(u"127.0.0.1"_s, u"localhost"_s);
        tickets.emplace(integrator::IntegrationClient(other), TestSandbox::demoCredentials());
    }
    const QueueListing again = list(from, to, cacheFile, tickets);
    QVERIFY2(!again.error, qPrintable(why(again.error)));
    const int asked = int(callsOf(m_fx.sandbox, u"CheckCustomerTaxIdbyDate"_s).size());
    QCOMPARE(again.registrationCalls, asked);
    if (change == u"none"_s) {
        QCOMPARE(asked, 0);
        QCOMPARE(again.registrationsKept, keys);
    } else if (change == u"today"_s) {
        QSet<QString> todays;
        for (int r = 0; r < again.rows.rowCount(); ++r)
            if (again.rows.date(r, u"TARIH"_s) == newest)
                todays.insert(again.rows.text(r, u"VKN"_s) + again.rows.text(r, u"TCKN"_s));
        QVERIFY(!todays.isEmpty());
        // Only the buyers invoiced on "today" are asked again, and everything else comes from the
        // cache.
        QCOMPARE(asked, todays.size());
        QCOMPARE(again.registrationsKept, keys - asked);
    } else if (change == u"error"_s) {
        // What was answered before the error is kept; the refused buyer and those never asked are asked.
        QCOMPARE(again.registrationsKept, filled.registrationCalls - 1);
        QCOMPARE(asked, keys - again.registrationsKept);
    } else {
        QCOMPARE(asked, keys);
        QCOMPARE(again.registrationsKept, 0);
    }
    // The kept answers decide exactly as the service does.
    QCOMPARE(column(again.rows, u"FATURA_TIPI"_s), column(expected.rows, u"FATURA_TIPI"_s));
}

void TestOutgoing::sendOperations_data()
{
    QTest::addColumn<bool>("efatura");
    QTest::addColumn<QString>("personel");
    QTest::addColumn<bool>("prefixes"); // PREFIX_* set as the demo has them, or all empty
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<QString>("mapCode");
    QTest::addColumn<QString>("templateCode");

    // Staff code 0 with the demo prefixes sends the template-code operation with code ZEF.
    QTest::newRow("e-Fatura, staff 0, prefixes")
        << true << u"0"_s << true << u"SendBase64StringInvoiceWithTemplateCode"_s << u"UBL"_s << u"-1"_s
        << u"ZEF"_s;
    // Any other staff code switches e-Fatura to ZGF.
    QTest::newRow("e-Fatura, other staff, prefixes")
        << true << u"P014"_s << true << u"SendBase64StringInvoiceWithTemplateCode"_s << u"UBL"_s << u"-1"_s
        << u"ZGF"_s;
    // With every prefix empty, the plain operation is used, with file type "Ubl" and no map or
    // template code.
    QTest::newRow("e-Fatura, no prefixes")
        << true << u"0"_s << false << u"SendBase64StringInvoice"_s << u"Ubl"_s << QString() << QString();
    QTest::newRow("e-Arşiv, staff 0, prefixes")
        << false << u"0"_s << true << u"SendBase64StringEArchiveDataWithTemplateCode"_s << u"UBL"_s << u"-1"_s
        << u"ZEA"_s;
    // An empty staff code picks the e-Arşiv ZGA template, not the staff-0 one.
    QTest::newRow("e-Arşiv, empty staff code, prefixes")
        << false << QString() << true << u"SendBase64StringEArchiveDataWithTemplateCode"_s << u"UBL"_s
        << u"-1"_s << u"ZGA"_s;
    QTest::newRow("e-Arşiv, no prefixes") << false << u"0"_s << false << u"SendBase64StringEArchiveData"_s
                                          << u"Ubl"_s << QString() << QString();
}

void TestOutgoing::sendOperations()
{
    QFETCH(bool, efatura);
    QFETCH(QString, personel);
    QFETCH(bool, prefixes);
    QFETCH(QString, operation);
    QFETCH(QString, fileType);
    QFETCH(QString, mapCode);
    QFETCH(QString, templateCode);
    // All four prefixes are cleared and the parameters reloaded before request() copies them.
    if (!prefixes) {
        QVERIFY(TestDatabase::exec(
                    u"UPDATE parametreler SET PREFIX_EARSIV='', PREFIX_EFATURA='', PREFIX_EARSIV_G='', "
                    "PREFIX_EFATURA_G=''"_s)
                    .ok());
        QVERIFY(DataModule1::instance().reloadParameters().ok());
    }
    // Every queued invoice gets the same staff code, so whichever row is picked carries it.
    QVERIFY(TestDatabase::exec(u"UPDATE e_fatura SET PERSONEL_KODU=:p"_s, {{u":p"_s, personel}}).ok());
    QueueListing l = listAll();
    QVERIFY2(!l.error, qPrintable(why(l.error)));
    int row = -1;
    // Takes the first row whose kind matches the data row.
    for (int r = 0; r < l.rows.rowCount() && row < 0; ++r)
        if ((l.rows.text(r, u"FATURA_TIPI"_s) == u"e-Fatura"_s) == efatura)
            row = r;
    QVERIFY(row >= 0);
    const QString belgeno = l.rows.text(row, u"BELGENO"_s);
    const QString eId = l.rows.text(row, u"E_ID"_s);
    tick(l.rows, {belgeno});
    // Cleared after listing, so only the run's own calls are counted.
    m_fx.sandbox.clearCalls();

    const SendRunResult result = await(runSend(request(l.rows)));
    QVERIFY2(result.allSent(), qPrintable(result.memo.join(u'\n')));
    QCOMPARE(result.sent, 1);
    QVERIFY(result.relist);

    // The prefix matches all four send operations, with or without a template code.
    const QJsonArray sends = callsOf(m_fx.sandbox, u"SendBase64String"_s);
    QCOMPARE(sends.size(), 1);
    const QJsonObject call = sends.first().toObject();
    QCOMPARE(call.value(u"operation"_s).toString(), operation);
    const QJsonObject p = call.value(u"parameters"_s).toObject();
    QCOMPARE(p.value(u"FileType"_s).toString(), fileType);
    QCOMPARE(p.value(u"MapCode"_s).toString(), mapCode);
    QCOMPARE(p.value(u"TemplateCode"_s).toString(), templateCode);
    QCOMPARE(p.value(u"CorporateCode"_s).toString(), TestSandbox::demoCredentials().CorporateCode);
    const QString buyer =
        l.rows.text(row, u"VKN"_s).isEmpty() ? l.rows.text(row, u"TCKN"_s) : l.rows.text(row, u"VKN"_s);
    // Only an e-Fatura names a receiving post box, and it must be the buyer's alias.
    if (efatura)
        QCOMPARE(p.value(u"ReceiverPostboxName"_s).toString(), buyerOf(buyer)->alias);

    // The document the sandbox keeps and the two updates.
    const QJsonArray docs = m_fx.sandbox.documents(efatura ? u"efatura"_s : u"earsiv"_s);
    QCOMPARE(docs.size(), 1);
    const QJsonObject doc = docs.first().toObject();
    // Only an e-Arşiv document carries the EARSIVFATURA profile.
    QCOMPARE(doc.value(u"profileId"_s).toString() == u"EARSIVFATURA"_s, !efatura);
    // The queue row is marked sent (DURUM_KODU '4', Gönderildi), with the envelope and today's
    // date.
    auto e = runSql(u"select DURUM_KODU, DURUM, G_ETT, GONDERIM_TARIH from e_fatura where E_ID=:e"_s,
                    {{u":e"_s, eId}});
    QVERIFY(e->next());
    QCOMPARE(e->value(0).toString(), u"4"_s);
    QCOMPARE(e->value(1).toString(), u"Gönderildi"_s);
    QCOMPARE(e->value(2).toString(), doc.value(u"envelopeId"_s).toString());
    QCOMPARE(e->value(3).toDate(), QDate::currentDate());
    // The header records the kind flag, GİB status 1, the integrator's number and the UUID the
    // sandbox kept.
    auto h = runSql(u"select E_FATFLAG, E_GIB_DURUM, LOGO_EVRAKNO, GIB_UUID from fatura_ust where E_ID=:e"_s,
                    {{u":e"_s, eId}});
    QVERIFY(h->next());
    QCOMPARE(h->value(0).toString(), efatura ? u"1"_s : u"0"_s);
    QCOMPARE(h->value(1).toString(), u"1"_s);
    QCOMPARE(h->value(2).toString(), doc.value(u"id"_s).toString());
    QCOMPARE(h->value(3).toString(), doc.value(u"uuid"_s).toString());
    // The run's wait and post-box query: the registration asked with the invoice date.
    const QJsonArray asked = callsOf(m_fx.sandbox, u"CheckCustomerTaxIdbyDate"_s);
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked.first()
                .toObject()
                .value(u"parameters"_s)
                .toObject()
                .value(u"issueDate"_s)
                .toString()
                .startsWith(l.rows.date(row, u"TARIH"_s).toString(Qt::ISODate)));
}

void TestOutgoing::sendKindFollowsListing()
{
    // A header left with E_FATURA = 1 from an earlier listing does not make an e-Arşiv buyer's document
    // an e-Fatura: the listing's decision is the one that counts.
    QueueListing l = listAll();
    int row = -1;
    for (int r = 0; r < l.rows.rowCount() && row < 0; ++r)
        if (l.rows.text(r, u"FATURA_TIPI"_s) == u"e-Arşiv"_s)
            row = r;
    QVERIFY(row >= 0);
    // A stale e-Fatura mark on the header of an e-Arşiv row.
    QVERIFY(TestDatabase::exec(u"UPDATE fatura_ust SET E_FATURA='1' WHERE E_ID=:e"_s,
                               {{u":e"_s, l.rows.text(row, u"E_ID"_s)}})
                .ok());
    tick(l.rows, {l.rows.text(row, u"BELGENO"_s)});
    const SendRunResult result = await(runSend(request(l.rows)));
    QVERIFY2(result.allSent(), qPrintable(result.memo.join(u'\n')));
    QCOMPARE(m_fx.sandbox.documents(u"earsiv"_s).size(), 1);
    // The listing's e-Arşiv decision wins: no e-Fatura document reaches the sandbox.
    QCOMPARE(m_fx.sandbox.documents(u"efatura"_s).size(), 0);
    QCOMPARE(m_fx.sandbox.documents(u"earsiv"_s).first().toObject().value(u"profileId"_s).toString(),
             u"EARSIVFATURA"_s);
}

void TestOutgoing::sendDateCheck_data()
{
    QTest::addColumn<int>("laterBy");
    QTest::addColumn<bool>("refused");
    // A sent invoice seven days after the queued one does not stop the send.
    QTest::newRow("an invoice 7 days later was sent") << 7 << false;
    // At eight days later the queued invoice is refused for its date.
    QTest::newRow("an invoice 8 days later was sent") << 8 << true;
}

void TestOutgoing::sendDateCheck()
{
    QFETCH(int, laterBy);
    QFETCH(bool, refused);
    QueueListing l = listAll();
    const int row = 0;
    const QString belgeno = l.rows.text(row, u"BELGENO"_s);
    // A row already sent (DURUM_KODU '4'), dated `laterBy` days after the first queued invoice.
    QVERIFY(TestDatabase::exec(
                u"INSERT INTO e_fatura (E_ID, BELGENO, TARIH, DURUM_KODU) VALUES ('SENT', 'S1', :t, '4')"_s,
                {{u":t"_s, l.rows.date(row, u"TARIH"_s).addDays(laterBy)}})
                .ok());
    tick(l.rows, {belgeno});
    const SendRunResult result = await(runSend(request(l.rows)));
    if (refused) {
        // The memo must be exactly this single line.
        QCOMPARE(result.memo,
                 QStringList{u"Fatura No : "_s + belgeno + u" Gönderilmedi. Geçersiz Fatura Tarihi"_s});
        QCOMPARE(result.sent, 0);
        QCOMPARE(callsOf(m_fx.sandbox, u"SendBase64String"_s).size(), 0);
        // A refused invoice stays queued with DURUM_KODU '1'.
        QCOMPARE(
            scalar(u"select DURUM_KODU from e_fatura where BELGENO=:n"_s, {{u":n"_s, belgeno}}).toString(),
            u"1"_s);
    } else {
        QVERIFY2(result.allSent(), qPrintable(result.memo.join(u'\n')));
    }
}

void TestOutgoing::sendServiceErrorLine()
{
    QueueListing l = listAll();
    const QString belgeno = l.rows.text(0, u"BELGENO"_s);
    tick(l.rows, {belgeno});
    // The first run sends the invoice so the integrator holds its number.
    QVERIFY(await(runSend(request(l.rows))).allSent());
    // Put back into the queue by hand, as a new invoice (its header no longer names the sent document):
    // the integrator refuses the same document number again.
    QVERIFY(TestDatabase::exec(u"UPDATE e_fatura SET DURUM_KODU='1' WHERE BELGENO=:n"_s, {{u":n"_s, belgeno}})
                .ok());
    // With GIB_UUID cleared, the header no longer names the earlier document.
    QVERIFY(TestDatabase::exec(u"UPDATE fatura_ust SET GIB_UUID=NULL WHERE REFNO=:n"_s, {{u":n"_s, belgeno}})
                .ok());
    // The same table is reused without a new listing, so the row is still ticked.
    const SendRunResult again = await(runSend(request(l.rows)));
    QCOMPARE(again.sent, 0);
    QCOMPARE(again.failed, 1);
    QCOMPARE(again.memo.size(), 1);
    const QString line = again.memo.first();
    // Expects the number, ten spaces, the error code in square brackets, five spaces, then the
    // integrator's description.
    const QRegularExpression form(u"^Fatura No : "_s + QRegularExpression::escape(belgeno) +
                                  u" {10}Hata Kodu:\\[(\\d+)\\] {5}(.+)$"_s);
    const QRegularExpressionMatch m = form.match(line);
    QVERIFY2(m.hasMatch(), qPrintable(line));
    const QJsonObject refusedCall = callsOf(m_fx.sandbox, u"SendBase64String"_s).last().toObject();
    // The memo's description must come from the refused call, compared on its first 20 characters.
    QVERIFY2(refusedCall.value(u"outcome"_s).toString().contains(m.captured(2).left(20)),
             qPrintable(refusedCall.value(u"outcome"_s).toString()));
    // The refused copy adds nothing at the integrator.
    QCOMPARE(m_fx.sandbox.received().size(), 1);
}

void TestOutgoing::sendFaultMidRun()
{
    QueueListing l = listAll();
    QStringList chosen;
    for (int r = 0; r < 4; ++r)
        chosen << l.rows.text(r, u"BELGENO"_s);
    tick(l.rows, chosen);
    QVERIFY(m_fx.sandbox.injectFault(u"*"_s, TestSandbox::Fault::SoapFault, 0, 0, u"Bakım çalışması"_s));
    // Only the second invoice's send fails: let the first through, then fault once.
    m_fx.sandbox.clearFaults();
    int progressCalls = 0;
    QStringList failedBoxes;
    SendRunRequest r = request(l.rows);
    // Called before each invoice and once at the end. At done == 1, just before the second send, a
    // SOAP fault is armed on the send operations; at done == 2 it is cleared again, so the third
    // and fourth sends go through.
    r.progress = [&](int done, int, const QString &) {
        ++progressCalls;
        if (done == 1) {
            m_fx.sandbox.injectFault(u"SendBase64StringInvoice"_s, TestSandbox::Fault::SoapFault, 1, 0,
                                     u"Bakım çalışması"_s);
            m_fx.sandbox.injectFault(u"SendBase64StringInvoiceWithTemplateCode"_s,
                                     TestSandbox::Fault::SoapFault, 1, 0, u"Bakım çalışması"_s);
            m_fx.sandbox.injectFault(u"SendBase64StringEArchiveDataWithTemplateCode"_s,
                                     TestSandbox::Fault::SoapFault, 1, 0, u"Bakım çalışması"_s);
        }
        if (done == 2)
            m_fx.sandbox.clearFaults();
    };
    // Collects every invoice the run reports as failed; an unresolved invoice must not appear
    // here.
    r.invoiceFailed = [&](const QString &belgeno, const Error &) { failedBoxes << belgeno; };
    const SendRunResult result = await(runSend(r));
    // A SOAP fault may come from a gateway after the document went on: not a refusal. The invoice stays
    // claimed, neither failed nor sent, until the sent lists show it or no workstation can still be
    // sending it.
    QCOMPARE(result.sent, 3);
    QCOMPARE(result.failed, 0);
    // The faulted invoice is neither sent nor failed: it is reported as unresolved.
    QCOMPARE(result.unresolved, QStringList{chosen.at(1)});
    QVERIFY(failedBoxes.isEmpty());
    const QString memo = result.memo.join(u'\n');
    QVERIFY2(memo.contains(u"Fatura No : "_s + chosen.at(1)) && memo.contains(u"Bakım çalışması"_s),
             qPrintable(memo));
    // It stays queued while its outcome is unknown.
    QCOMPARE(
        scalar(u"select DURUM_KODU from e_fatura where BELGENO=:n"_s, {{u":n"_s, chosen.at(1)}}).toString(),
        u"1"_s);
    QCOMPARE(m_fx.sandbox.received().size(), 3);
    // Four calls before the invoices plus one at the end make five.
    QCOMPARE(progressCalls, 5); // before each of the four, and once at the end
    // Not at the integrator once its time has passed: given back, offered again, sent with the next run.
    QVERIFY(moveServerClock(sendtimes::MinReleaseUnfoundS + 5));
    QueueListing again = listAll();
    // The clock is set back right after listing, before any check can return early.
    QVERIFY(moveServerClock(0));
    // 24 queued minus the 3 sent leaves 21.
    QCOMPARE(again.rows.rowCount(), 21);
    tick(again.rows, {chosen.at(1)});
    QVERIFY(await(runSend(request(again.rows))).allSent());
}

void TestOutgoing::sendBuilderErrorIsOneInvoice()
{
    QueueListing l = listAll();
    const QStringList chosen{l.rows.text(0, u"BELGENO"_s), l.rows.text(1, u"BELGENO"_s),
                             l.rows.text(2, u"BELGENO"_s)};
    tick(l.rows, chosen);
    // The middle invoice's header is gone: its build fails, the run goes on.
    QVERIFY(TestDatabase::exec(u"DELETE FROM fatura_ust WHERE REFNO=:n"_s, {{u":n"_s, chosen.at(1)}}).ok());
    const SendRunResult result = await(runSend(request(l.rows)));
    QCOMPARE(result.sent, 2);
    QCOMPARE(result.failed, 1);
    QCOMPARE(result.memo.size(), 1);
    // The failure is reported once, under its own number.
    QVERIFY2(result.memo.first().startsWith(u"Fatura No : "_s + chosen.at(1) + u" Gönderilmedi. "_s),
             qPrintable(result.memo.first()));
    QCOMPARE(m_fx.sandbox.received().size(), 2);
}

// How an invoice's rows are spoiled for a case: the SQL and the start of its refusal in the memo.
struct Spoil {
    // Run with the bad invoice's number bound to :n.
    QString sql;
    // The start of the refusal; %1, where present, is filled with the invoice number.
    QString refusal;
};

// Every name not matched here falls through to the withholding case.
Spoil spoilFor(const QString &name)
{
    if (name == u"rule"_s) // a payment code GİB's list does not know: valid to the schema, not to the rules
        return {u"UPDATE fatura_ust SET E_ODEME_KODU='NAKIT' WHERE REFNO=:n"_s,
                u"GİB kuralına uymuyor: Geçersiz cbc:PaymentMeansCode değeri : 'NAKIT'"_s};
    if (name == u"unit"_s) // a unit code GİB's list does not know: one of the rules outside GİB's patterns
        return {
            u"UPDATE fatura_alt SET DONUSUM_KODU='XYZ' WHERE REFNO=:n AND KALEMSIRANO=1"_s,
            u"GİB kuralına uymuyor: satır 1: Geçersiz unitCode niteliği : 'XYZ'. Geçerli değerler için kod "
            "listesine bakınız. Düzeltilecek yer: fatura_alt tablosunun DONUSUM_KODU sütunu (birim kodu)."_s};
    // Header VAT raised by 5, so it no longer equals the sum of the lines.
    if (name == u"sum"_s)
        return {u"UPDATE fatura_ust SET KDVTUTAR=KDVTUTAR+5 WHERE REFNO=:n"_s,
                u"Fatura %1: fatura_ust.KDVTUTAR "_s};
    if (name == u"identity"_s) // the document's buyer another than the queue's
        return {u"UPDATE fatura_ust SET VNO='4820197360' WHERE REFNO=:n"_s,
                u"Fatura %1: kuyruktaki alıcı numarası (e_fatura tablosunun VKN / TCKN sütunu) "_s};
    if (name == u"exemption"_s)
        return {
            u"UPDATE fatura_alt SET KDV=0, KDVTUTARIYTL=0, ISTISNA_KODU=NULL WHERE REFNO=:n AND KALEMSIRANO=1"_s,
            u"Fatura %1, satır 1 "_s};
    // A withholding invoice type whose lines have no withholding.
    return {u"UPDATE fatura_ust SET E_FATURA_TIPI='TEVKIFAT' WHERE REFNO=:n"_s,
            u"Fatura %1: tevkifatlı faturanın hiçbir satırında tevkifat"_s};
}

void TestOutgoing::sendRefusedBeforeAnyCall_data()
{
    QTest::addColumn<QString>("spoil");
    QTest::addColumn<bool>("second"); // the spoiled invoice goes after a good one, checked while that is sent
    QTest::newRow("breaks a rule") << u"rule"_s << false;
    QTest::newRow("breaks a rule, second of two") << u"rule"_s << true;
    QTest::newRow("rate 0 without exemption code") << u"exemption"_s << false;
    QTest::newRow("withholding without a withheld line") << u"withholding"_s << false;
    QTest::newRow("unit code GİB does not know") << u"unit"_s << false;
    QTest::newRow("unit code GİB does not know, second of two") << u"unit"_s << true;
    QTest::newRow("VAT total that the lines do not make") << u"sum"_s << false;
    QTest::newRow("buyer of the document not the one routed to") << u"identity"_s << false;
}

void TestOutgoing::sendRefusedBeforeAnyCall()
{
    QFETCH(QString, spoil);
    QFETCH(bool, second);
    // The rule and unit cases need the external rules checker; without it they are skipped, not
    // failed.
    if ((spoil == u"rule"_s || spoil == u"unit"_s) && !RulesChecker::unavailableReason().isEmpty())
        QSKIP("Saxon-HE and java are needed (scripts/setup installs them)");
    QueueListing l = listAll();
    // A plain sale, so that the spoiling is the only fault.
    QStringList plain;
    // The first two plain sales in listing order, so the spoiling is the only problem either one
    // has.
    for (int r = 0; r < l.rows.rowCount() && plain.size() < 2; ++r)
        if (scalar(u"select E_FATURA_TIPI from fatura_ust where FATURANO=:n"_s,
                   {{u":n"_s, l.rows.text(r, u"BELGENO"_s)}})
                .toString() == u"SATIS"_s)
            plain << l.rows.text(r, u"BELGENO"_s);
    QCOMPARE(plain.size(), 2);
    // `second` puts the spoiled invoice after a good one instead of before it.
    const QString bad = second ? plain.last() : plain.first();
    const Spoil how = spoilFor(spoil);
    QVERIFY(TestDatabase::exec(how.sql, {{u":n"_s, bad}}).ok());
    tick(l.rows, plain);
    // Cleared after listing, so only the run's calls are counted.
    m_fx.sandbox.clearCalls();

    // A private output folder, so the files this run writes can be counted.
    QTemporaryDir out;
    SendRunRequest run = request(l.rows);
    run.outputFolder = out.path();
    const SendRunResult result = await(runSend(run));
    QCOMPARE(result.sent, 1);
    QCOMPARE(result.failed, 1);
    QCOMPARE(result.memo.size(), 1);
    const QString prefix = u"Fatura No : "_s + bad + u" Gönderilmedi. "_s;
    QVERIFY2(result.memo.first().startsWith(prefix + how.refusal.arg(bad)), qPrintable(result.memo.first()));
    // No call was made for it, no file written, and it stays in the queue.
    QCOMPARE(callsOf(m_fx.sandbox, u"SendBase64String"_s).size(), 1);
    QCOMPARE(callsOf(m_fx.sandbox, u"CheckCustomerTaxIdbyDate"_s).size(), 1);
    QCOMPARE(m_fx.sandbox.received().size(), 1);
    // Only the good invoice's file was written.
    QCOMPARE(filesIn(out.path()), 1);
    QCOMPARE(scalar(u"select DURUM_KODU from e_fatura where BELGENO=:n"_s, {{u":n"_s, bad}}).toString(),
             u"1"_s);

    // Only the rule case goes on to a send made outside the program.
    if (spoil != u"rule"_s)
        return;
    // Sent anyway, past the program: the integrator refuses it with the same rule.
    const int row = l.rows.find(u"BELGENO"_s, bad);
    const bool efatura = l.rows.text(row, u"FATURA_TIPI"_s) == queue::efaturaKind();
    BuildOptions o;
    o.kind = efatura ? DocumentKind::EFatura : DocumentKind::EArsiv;
    o.outputFolder = out.path();
    // The same build the run uses, with the same parameters, writing into the private folder.
    const auto doc = efaturaolustur(bad, o, DataModule1::instance().sqlbilgiler, Database::Baglanti());
    QVERIFY(doc.ok());
    const QString raw = QString::fromLatin1(doc->xml.toBase64());
    const integrator::Credentials creds = TestSandbox::demoCredentials();
    const integrator::IntegrationClient client = m_fx.sandbox.client();
    const QString ticket = demoTicket(client);
    QVERIFY(!ticket.isEmpty());
    int code = 0;
    QString description;
    // The plain operations, with neither template code nor map code.
    if (efatura) {
        const auto answer = await(client.SendBase64StringInvoice(
            ticket, integrator::send::FileTypePlain, raw, creds.CorporateCode, integrator::send::MapCodePlain,
            buyerOf(l.rows.text(row, u"VKN"_s))->alias));
        // The call itself must succeed while the integrator's answer is a refusal.
        QVERIFY(answer.ok() && !answer->successful());
        code = answer->ErrorCode;
        description = answer->ServiceResultDescription;
    } else {
        const auto answer =
            await(client.SendBase64StringEArchiveData(ticket, integrator::send::FileTypePlain, raw,
                                                      creds.CorporateCode, integrator::send::MapCodePlain));
        QVERIFY(answer.ok() && !answer->successful());
        code = answer->ErrorCode;
        description = answer->ServiceResultDescription;
    }
    // The integrator refuses with code 1014 and the same rule text as the program.
    QCOMPARE(code, 1014);
    QVERIFY2(description.contains(u"Geçersiz cbc:PaymentMeansCode değeri : 'NAKIT'"_s),
             qPrintable(description));
    // The refused send adds nothing at the integrator.
    QCOMPARE(m_fx.sandbox.received().size(), 1);
}

void TestOutgoing::sandboxRefusesWhatDoesNotAddUp_data()
{
    QTest::addColumn<QString>("pattern"); // the figure changed, and the text the refusal names it by
    QTest::addColumn<QString>("named");
    QTest::newRow("payable amount") << u"PayableAmount"_s << u"LegalMonetaryTotal/PayableAmount"_s;
    QTest::newRow("a line's amount") << u"LineExtensionAmount"_s << u"Satır 1: LineExtensionAmount"_s;
    QTest::newRow("a tax total") << u"TaxAmount"_s << u"TaxTotal/TaxAmount"_s;
}

void TestOutgoing::sandboxRefusesWhatDoesNotAddUp()
{
    QFETCH(QString, pattern);
    QFETCH(QString, named);
    // A document the program built, one figure changed by a lira past the program: the integrator
    // refuses it with its own code, naming the figure. The first element of the name in document order
    // is changed: the line's amount comes before the totals only for LineExtensionAmount in lines.
    QueueListing l = listAll();
    // The first row that is not an e-Fatura, since the document is sent as e-Arşiv data.
    int row = -1;
    for (int r = 0; r < l.rows.rowCount() && row < 0; ++r)
        if (l.rows.text(r, u"FATURA_TIPI"_s) != queue::efaturaKind())
            row = r;
    QVERIFY(row >= 0);
    BuildOptions o;
    o.kind = DocumentKind::EArsiv;
    QTemporaryDir out;
    o.outputFolder = out.path();
    const auto doc = efaturaolustur(l.rows.text(row, u"BELGENO"_s), o, DataModule1::instance().sqlbilgiler,
                                    Database::Baglanti());
    QVERIFY(doc.ok());
    QString xml = QString::fromUtf8(doc->xml);
    // For a line's amount the search starts at the first invoice line; for the totals it starts at
    // the top of the document.
    const QString in = named.startsWith(u"Satır"_s) ? u"<cac:InvoiceLine>"_s : QString();
    // Captures the first amount in TRY of the named element.
    const QRegularExpression figure(u"(<cbc:%1 currencyID=\"TRY\">)([0-9.]+)<"_s.arg(pattern));
    const QRegularExpressionMatch m = figure.match(xml, in.isEmpty() ? 0 : xml.indexOf(in));
    QVERIFY(m.hasMatch());
    // One lira more, written with two decimals: "118.00" becomes "119.00".
    const double changed = m.captured(2).toDouble() + 1;
    xml.replace(m.capturedStart(2), m.capturedLength(2), QString::number(changed, 'f', 2));

    const integrator::Credentials creds = TestSandbox::demoCredentials();
    const integrator::IntegrationClient client = m_fx.sandbox.client();
    const QString ticket = demoTicket(client);
    QVERIFY(!ticket.isEmpty());
    const auto answer = await(client.SendBase64StringEArchiveData(
        ticket, integrator::send::FileTypePlain, QString::fromLatin1(xml.toUtf8().toBase64()),
        creds.CorporateCode, integrator::send::MapCodePlain));
    QVERIFY(answer.ok() && !answer->successful());
    // Figures that do not add up are refused with code 1017, and the answer names the figure.
    QCOMPARE(answer->ErrorCode, 1017);
    QVERIFY2(answer->ServiceResultDescription.contains(named), qPrintable(answer->ServiceResultDescription));
    // The same document as built goes through.
    const auto good = await(client.SendBase64StringEArchiveData(
        ticket, integrator::send::FileTypePlain, QString::fromLatin1(doc->xml.toBase64()),
        creds.CorporateCode, integrator::send::MapCodePlain));
    QVERIFY2(good.ok() && good->successful(),
             qPrintable(good.ok() ? good->ServiceResultDescription : QString()));
}

void TestOutgoing::checkTicked()
{
    QueueListing l = listAll();
    const QStringList chosen{l.rows.text(0, u"BELGENO"_s), l.rows.text(1, u"BELGENO"_s),
                             l.rows.text(2, u"BELGENO"_s)};
    // The middle invoice gets a rate 0 line without an exemption code.
    QVERIFY(TestDatabase::exec(spoilFor(u"exemption"_s).sql, {{u":n"_s, chosen.at(1)}}).ok());
    tick(l.rows, chosen);
    m_fx.sandbox.clearCalls();
    // Files already in the demo output folder before the check.
    const int written = filesIn(m_fx.dir.filePath(u"giden"_s));
    QList<int> progress;
    DocumentCheckRequest r;
    r.queue = &l.rows;
    r.parameters = DataModule1::instance().sqlbilgiler;
    r.db = Database::Baglanti();
    // Every call reports all three ticked invoices as the total.
    r.progress = [&](int done, int total, const QString &) {
        QCOMPARE(total, 3);
        progress << done;
    };
    const DocumentCheckResult result = await(runDocumentCheck(r));
    // Progress goes 0, 1, 2, 3: once before each invoice and once at the end.
    QCOMPARE(progress, (QList<int>{0, 1, 2, 3}));
    QCOMPARE(result.outcomes.size(), 3);
    QCOMPARE(result.failed(), 1);
    // A notice appears exactly when the rules checker is unavailable.
    QCOMPARE(result.notice.isEmpty(), RulesChecker::unavailableReason().isEmpty());
    QCOMPARE(result.outcomes.at(1).belgeno, chosen.at(1));
    // The outcome records the row it came from.
    QCOMPARE(result.outcomes.at(1).row, 1);
    QVERIFY(!result.outcomes.at(1).passed);
    QVERIFY2(result.outcomes.at(1).message.startsWith(u"Fatura "_s + chosen.at(1) + u", satır 1"_s),
             qPrintable(result.outcomes.at(1).message));
    QVERIFY(result.outcomes.at(0).passed && result.outcomes.at(2).passed);
    // A check writes, sends and asks nothing.
    QVERIFY(m_fx.sandbox.calls().isEmpty());
    QCOMPARE(filesIn(m_fx.dir.filePath(u"giden"_s)), written);

    // The command line: exit 1 while one fails, 0 once the chosen ones are good.
    const QString ini = m_fx.dir.filePath(u"check.ini"_s);
    // The current settings are saved for the command-line program.
    QVERIFY(DataModule1::instance().settings.save(ini).ok());
    const QString from = OutgoingFixture::baseDate().addDays(-10).toString(Qt::ISODate);
    const QString to = OutgoingFixture::baseDate().toString(Qt::ISODate);
    // Without --belgeno the check covers the whole queue, so one spoiled invoice makes it exit 1.
    const Run failed = cli(ini, {u"check"_s, u"--from"_s, from, u"--to"_s, to});
    QCOMPARE(failed.code, 1);
    // The number, two spaces, then the check's message.
    QVERIFY2(failed.out.contains(u"Fatura No : "_s + chosen.at(1) + u"  Fatura "_s + chosen.at(1) +
                                 u", satır 1"_s),
             qPrintable(failed.out));
    QVERIFY2(failed.out.contains(u"24 faturadan 23 uygun, 1 uygun değil."_s), qPrintable(failed.out));
    // --json comes before the subcommand; two good invoices exit 0.
    const Run good = cli(ini, {u"--json"_s, u"check"_s, u"--from"_s, from, u"--to"_s, to, u"--belgeno"_s,
                               chosen.at(0), u"--belgeno"_s, chosen.at(2)});
    QCOMPARE(good.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(good.out.toUtf8()).object();
    QCOMPARE(o.value(u"checked"_s).toInt(), 2);
    QCOMPARE(o.value(u"failed"_s).toInt(), 0);
    QCOMPARE(o.value(u"rulesChecked"_s).toBool(), RulesChecker::unavailableReason().isEmpty());
    // A number that is not in the queue is a usage error: exit 2.
    QCOMPARE(cli(ini, {u"check"_s, u"--from"_s, from, u"--to"_s, to, u"--belgeno"_s, u"YOK"_s}).code, 2);
    // Neither check sends anything.
    QVERIFY(callsOf(m_fx.sandbox, u"SendBase64String"_s).isEmpty());
}

void TestOutgoing::sendStopsEarly_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("relist");
    // Nothing ticked stops the run before anything else and asks for no relisting.
    QTest::newRow("nothing ticked") << u"none"_s << u"Lütfen Seçim Yapınız"_s << false;
    // A refused ticket stops the run and asks for a relisting.
    QTest::newRow("no ticket") << u"password"_s << u"Entegratör Firmadan Onay Bileti Alınamadı"_s << true;
    // A dropped ticket call stops the run without asking for a relisting.
    QTest::newRow("no connection")
        << u"down"_s << u"Entegratör Firma İle Bağlantı Kurulamadı. Lütfen Daha Sonra Tekrar Deneyiniz."_s
        << false;
}

void TestOutgoing::sendStopsEarly()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(bool, relist);
    QueueListing l = listAll();
    // The "none" row unticks everything; every other row ticks only the first invoice.
    tick(l.rows, setup == u"none"_s ? QStringList() : QStringList{l.rows.text(0, u"BELGENO"_s)});
    SendRunRequest r = request(l.rows);
    // The wrong password is set only in this request's parameters, not in the database.
    if (setup == u"password"_s)
        r.parameters.set(u"E_PAROLA"_s, u"yanlış"_s);
    if (setup == u"down"_s)
        QVERIFY(m_fx.sandbox.injectFault(u"GetFormsAuthenticationTicket"_s, TestSandbox::Fault::Drop));
    // The ticket source is built from the request's parameters, so the wrong password above
    // reaches the ticket call.
    if (setup != u"none"_s)
        r.tickets = integrator::TicketCache(
            integrator::IntegrationClient(DataModule1::instance().settings.integrator),
            integrator::Credentials::fromParameters(r.parameters));
    const SendRunResult result = await(runSend(r));
    // Every case stops the whole run and sends nothing.
    QVERIFY(result.stopped.has_value());
    QCOMPARE(result.stopped->message, message);
    QCOMPARE(result.relist, relist);
    QCOMPARE(result.sent, 0);
    QCOMPARE(callsOf(m_fx.sandbox, u"SendBase64String"_s).size(), 0);
}

void TestOutgoing::checkCancel()
{
    // Stopped after two invoices: what was built while the rules were still starting and not yet checked
    // gets no verdict, and no outcome is left without one.
    QueueListing l = listAll();
    QStringList chosen;
    for (int r = 0; r < 5; ++r)
        chosen << l.rows.text(r, u"BELGENO"_s);
    tick(l.rows, chosen);
    bool cancel = false;
    DocumentCheckRequest r;
    r.queue = &l.rows;
    r.parameters = DataModule1::instance().sqlbilgiler;
    r.db = Database::Baglanti();
    // Cancels once progress reports two invoices done.
    r.progress = [&](int done, int, const QString &) { cancel = done >= 2; };
    // The check polls this to learn it must stop.
    r.cancelled = [&] { return cancel; };
    const DocumentCheckResult result = await(runDocumentCheck(r));
    QVERIFY(result.cancelled);
    // At most the two finished invoices get an outcome.
    QVERIFY(result.outcomes.size() <= 2);
    for (qsizetype i = 0; i < result.outcomes.size(); ++i) {
        const DocumentCheckOutcome &o = result.outcomes.at(i);
        // Each outcome's row must point back to its own ticked invoice.
        QCOMPARE(o.belgeno, chosen.at(o.row));
        QVERIFY2(o.passed, qPrintable(o.belgeno + u": "_s + o.message));
    }
}

void TestOutgoing::sendCancel()
{
    QueueListing l = listAll();
    QStringList chosen;
    for (int r = 0; r < 5; ++r)
        chosen << l.rows.text(r, u"BELGENO"_s);
    tick(l.rows, chosen);
    bool cancel = false;
    SendRunRequest r = request(l.rows);
    // Unlike request()'s default, a nonzero wait between sends.
    r.waitMs = 50;
    r.progress = [&](int done, int, const QString &) { cancel = done >= 2; };
    // The run polls this; it turns true once two invoices are done.
    r.cancelled = [&] { return cancel; };
    const SendRunResult result = await(runSend(r));
    QVERIFY(result.cancelled);
    // Exactly the two invoices finished before the cancel are sent.
    QCOMPARE(result.sent, 2);
    QCOMPARE(m_fx.sandbox.received().size(), 2);
    // The last memo line tells of the stop, in one of two wordings.
    QVERIFY(result.memo.last().contains(u"3 fatura gönderilmedi"_s) ||
            result.memo.last().contains(u"durduruldu"_s));
    QVERIFY(!result.allSent());
    // The rows built while the rules were starting, but not sent, are not left claimed.
    for (int w = 2; w < 5; ++w) {
        auto q = runSql(u"SELECT GIB_UUID FROM fatura_ust WHERE E_ID=:e"_s,
                        {{u":e"_s, l.rows.text(w, u"E_ID"_s)}});
        QVERIFY(q && q->next());
        QVERIFY2(q->value(0).isNull() || q->value(0).toString().isEmpty(), qPrintable(chosen.at(w)));
    }
}

void TestOutgoing::sendDatabaseGoneAfterSend()
{
    QueueListing l = listAll();
    const QString belgeno = l.rows.text(0, u"BELGENO"_s);
    tick(l.rows, {belgeno});
    // While the integrator takes its time, the program's database session dies.
    auto id = runSql(u"SELECT CONNECTION_ID()"_s);
    QVERIFY(id->next());
    const qint64 session = id->value(0).toLongLong();
    const QString killer = u"killer"_s;
    // A second connection named "killer", since a session cannot be killed from itself.
    QVERIFY(Database::connect(m_fx.db.settings(), killer).ok());
    // Every operation is slowed, then the ticket and registration calls are slowed no more, so
    // only the send itself lingers.
    QVERIFY(m_fx.sandbox.injectFault(u"*"_s, TestSandbox::Fault::Latency, 0, 600));
    m_fx.sandbox.injectFault(u"GetFormsAuthenticationTicket"_s, TestSandbox::Fault::Latency, 0, 0);
    m_fx.sandbox.injectFault(u"CheckCustomerTaxIdbyDate"_s, TestSandbox::Fault::Latency, 0, 0);
    // The block ends the request and its lambda before cleanup starts.
    SendRunResult result;
    {
        SendRunRequest r = request(l.rows);
        r.progress = [&](int done, int, const QString &) {
            // Before the only invoice is sent, a timer arms to kill the program's session 300 ms
            // later, while the slowed send is still under way.
            if (done == 0)
                QTimer::singleShot(300, [&] {
                    (void)runSql(u"KILL :s"_s, {{u":s"_s, session}}, Database::Baglanti(killer));
                });
        };
        result = await(runSend(r));
    }
    m_fx.sandbox.clearFaults();
    Database::disconnect(killer);
    QCOMPARE(result.sent, 1);
    // Sent but not recorded: the invoice is named as unrecorded.
    QCOMPARE(result.unrecorded, QStringList{belgeno});
    QVERIFY(!result.allSent());
    // The memo says the send was kept in the send journal.
    QVERIFY2(result.memo.join(u'\n').contains(u"gönderim günlüğünde saklandı"_s),
             qPrintable(result.memo.join(u'\n')));

    // The login connects again; the next listing records the send and the invoice leaves the queue.
    QVERIFY(Database::connect(m_fx.db.settings()).ok());
    // The database still shows it queued until a listing runs.
    QCOMPARE(scalar(u"select DURUM_KODU from e_fatura where BELGENO=:n"_s, {{u":n"_s, belgeno}}).toString(),
             u"1"_s);
    // The listing records the send from the journal, leaves the invoice out and names it in its
    // notes.
    QueueListing after = listAll();
    QVERIFY2(!after.error, qPrintable(why(after.error)));
    QVERIFY(!column(after.rows, u"BELGENO"_s).contains(belgeno));
    QVERIFY(after.notes.join(u'\n').contains(belgeno));
    const QJsonObject doc = m_fx.sandbox.received().first().toObject();
    auto h = runSql(u"select LOGO_EVRAKNO, GIB_UUID from fatura_ust where REFNO=:n"_s, {{u":n"_s, belgeno}});
    QVERIFY(h->next());
    QCOMPARE(h->value(0).toString(), doc.value(u"id"_s).toString());
    QCOMPARE(h->value(1).toString(), doc.value(u"uuid"_s).toString());
    QCOMPARE(scalar(u"select G_ETT from e_fatura where BELGENO=:n"_s, {{u":n"_s, belgeno}}).toString(),
             doc.value(u"envelopeId"_s).toString());
    // Sending everything now never sends it a second time.
    for (int r2 = 0; r2 < after.rows.rowCount(); ++r2)
        after.rows.set(r2, u"SECIM"_s, u"True"_s);
    await(runSend(request(after.rows)));
    // Counts the documents carrying the recorded invoice's integrator number; there must be
    // exactly one.
    int copies = 0;
    for (const QJsonValue &d : m_fx.sandbox.received())
        copies += d.toObject().value(u"id"_s).toString() == doc.value(u"id"_s).toString();
    QCOMPARE(copies, 1);
}

void TestOutgoing::sendUnknownOutcomeResolved()
{
    QueueListing l = listAll();
    const QStringList chosen{l.rows.text(0, u"BELGENO"_s), l.rows.text(1, u"BELGENO"_s)};
    tick(l.rows, chosen);
    // The first send's answer never arrives: whether the document got there is unknown.
    for (const QString &op :
         {u"SendBase64StringInvoiceWithTemplateCode"_s, u"SendBase64StringEArchiveDataWithTemplateCode"_s})
        QVERIFY(m_fx.sandbox.injectFault(op, TestSandbox::Fault::Truncate, 1));
    const SendRunResult result = await(runSend(request(l.rows)));
    m_fx.sandbox.clearFaults();
    // The run looks it up in the integrator's sent lists at once, finds it and records it.
    QCOMPARE(result.failed, 0);
    QCOMPARE(result.sent, 2);
    QVERIFY2(result.memo.join(u'\n').contains(u"yanıt alınamadı"_s) &&
                 result.memo.join(u'\n').contains(u"bulundu ve kaydedildi"_s),
             qPrintable(result.memo.join(u'\n')));
    // The relisting leaves both out: it is never sent twice.
    QueueListing after = listAll();
    QVERIFY2(!after.error, qPrintable(why(after.error)));
    QVERIFY(!column(after.rows, u"BELGENO"_s).contains(chosen.at(0)));
    QVERIFY(!column(after.rows, u"BELGENO"_s).contains(chosen.at(1)));
    QCOMPARE(m_fx.sandbox.received().size(), 2);
    // Both are recorded as sent in the database.
    QCOMPARE(scalar(u"select count(*) from e_fatura where DURUM_KODU='4'"_s).toInt(), 2);
}

void TestOutgoing::twoRunsAtOnce()
{
    // Two command-line runs over the same queue, each slowed down so that they overlap.
    Settings s = DataModule1::instance().settings;
    const QString ini = m_fx.dir.filePath(u"iki.ini"_s);
    QVERIFY(s.save(ini).ok());
    // Both template-code send operations are slowed, so that the two runs overlap.
    QVERIFY(m_fx.sandbox.injectFault(u"SendBase64StringInvoiceWithTemplateCode"_s,
                                     TestSandbox::Fault::Latency, 0, 60));
    QVERIFY(m_fx.sandbox.injectFault(u"SendBase64StringEArchiveDataWithTemplateCode"_s,
                                     TestSandbox::Fault::Latency, 0, 60));
    const QString from = OutgoingFixture::baseDate().addDays(-10).toString(Qt::ISODate);
    const QString to = OutgoingFixture::baseDate().toString(Qt::ISODate);
    QProcess a, b;
    // Merged channels, so one readAll gets both output and errors.
    for (QProcess *p : {&a, &b}) {
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(binaryPath(u"bin/efatura-cli"_s),
                 {u"--settings"_s, ini, u"send"_s, u"--from"_s, from, u"--to"_s, to, u"--all"_s});
    }
    // Each run gets up to two minutes.
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    const QString outA = QString::fromUtf8(a.readAll());
    const QString outB = QString::fromUtf8(b.readAll());
    m_fx.sandbox.clearFaults();
    // Each invoice reached the integrator once and is recorded once.
    QStringList ids;
    for (const QJsonValue &d : m_fx.sandbox.received())
        ids << d.toObject().value(u"id"_s).toString();
    const int all = ids.size();
    // Any document sent twice would make the list shorter after duplicates are removed.
    ids.removeDuplicates();
    QCOMPARE(ids.size(), all);
    QCOMPARE(all, 24);
    QCOMPARE(scalar(u"select count(*) from e_fatura where DURUM_KODU='4'"_s).toInt(), 24);
    // At least one run exits 0, or the output reports an invoice as skipped.
    QVERIFY2(a.exitCode() == 0 || b.exitCode() == 0 || (outA + outB).contains(u"atlandı"_s),
             qPrintable(outA + outB));
}

void TestOutgoing::commandLine()
{
    const QString ini = m_fx.dir.filePath(u"cli.ini"_s);
    QVERIFY(DataModule1::instance().settings.save(ini).ok());
    const QString from = OutgoingFixture::baseDate().addDays(-10).toString(Qt::ISODate);
    // The start date is ISO and the end date dd.MM.yyyy, so both forms are accepted.
    const QString to = OutgoingFixture::baseDate().toString(u"dd.MM.yyyy"_s);

    // queue: the page's listing, as JSON for scripts.
    const Run listed = cli(ini, {u"--json"_s, u"queue"_s, u"--from"_s, from, u"--to"_s, to});
    QCOMPARE(listed.code, 0);
    const QJsonArray rows = QJsonDocument::fromJson(listed.out.toUtf8()).object().value(u"rows"_s).toArray();
    QCOMPARE(rows.size(), 24);
    const QString first = rows.at(0).toObject().value(u"BELGENO"_s).toString();
    const QString second = rows.at(1).toObject().value(u"BELGENO"_s).toString();
    for (const QJsonValue &r : rows) {
        const QString kind = r.toObject().value(u"FATURA_TIPI"_s).toString();
        // Every row is one of the two kinds, and each e-Fatura's header is marked.
        QVERIFY(kind == u"e-Fatura"_s || kind == u"e-Arşiv"_s);
        if (kind == u"e-Fatura"_s)
            QCOMPARE(scalar(u"select E_FATURA from fatura_ust where FATURANO=:n"_s,
                            {{u":n"_s, r.toObject().value(u"BELGENO"_s).toString()}})
                         .toString(),
                     u"1"_s);
    }

    // send: the chosen invoices go out; exit 0 only when all of them did.
    const Run sent = cli(
        ini, {u"send"_s, u"--from"_s, from, u"--to"_s, to, u"--belgeno"_s, first, u"--belgeno"_s, second});
    QVERIFY2(sent.code == 0, qPrintable(sent.out + sent.err));
    // 24 minus 2 leaves 22 in the queue.
    QVERIFY2(sent.out.contains(u"Kuyrukta kalan: 22"_s), qPrintable(sent.out));
    // Progress goes to standard error.
    QVERIFY(sent.err.contains(u"2 / 2"_s)); // progress
    QCOMPARE(m_fx.sandbox.received().size(), 2);

    // An invoice no longer in the queue is a usage error; a refused one makes the run exit 1.
    QCOMPARE(cli(ini, {u"send"_s, u"--from"_s, from, u"--to"_s, to, u"--belgeno"_s, first}).code, 2);
    // A sent invoice dated 30 days after the base date, so the third invoice fails the date check.
    QVERIFY(TestDatabase::exec(
                u"INSERT INTO e_fatura (E_ID, BELGENO, TARIH, DURUM_KODU) VALUES ('S', 'S', :t, '4')"_s,
                {{u":t"_s, OutgoingFixture::baseDate().addDays(30)}})
                .ok());
    const QString third = rows.at(2).toObject().value(u"BELGENO"_s).toString();
    const Run refused = cli(ini, {u"send"_s, u"--from"_s, from, u"--to"_s, to, u"--belgeno"_s, third});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.out.contains(u"Fatura No : "_s + third + u" Gönderilmedi. Geçersiz Fatura Tarihi"_s),
             qPrintable(refused.out));
    // Neither --all nor --belgeno is a usage error.
    QCOMPARE(cli(ini, {u"send"_s, u"--from"_s, from, u"--to"_s, to}).code, 2); // neither --all nor --belgeno
}

void TestOutgoing::buyerCheck_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("hasEntry");
    QTest::addColumn<bool>("registered");
    // The loop does not break, so `firm` ends as the last registered buyer in the demo list.
    const demo::Buyer *firm = nullptr;
    for (const demo::Buyer &b : demo::buyers())
        if (b.registered)
            firm = &b;
    // Blanks around the number must be trimmed before asking.
    QTest::newRow("registered, blanks around") << u"  "_s + firm->identifier() + u" "_s << true << true;
    // A number no demo buyer has.
    QTest::newRow("not known at all") << u"1111111111"_s << false << false;
}

void TestOutgoing::buyerCheck()
{
    QFETCH(QString, typed);
    QFETCH(bool, hasEntry);
    QFETCH(bool, registered);
    // Asks about the typed number on 2024-03-01.
    auto check = await(checkBuyer(typed, integrator::TicketCache(), QDate(2024, 3, 1)));
    QVERIFY2(check.ok(), qPrintable(check ? QString() : check.error().fullText()));
    QCOMPARE(check->hasEntry, hasEntry);
    QCOMPARE(check->registered, registered);
    QCOMPARE(check->verdict(), registered ? u"E-Fatura Müşteri"_s : u"E-Arşiv Müşteri"_s);
    const QJsonObject p = callsOf(m_fx.sandbox, u"CheckCustomerTaxIdbyDate"_s)
                              .last()
                              .toObject()
                              .value(u"parameters"_s)
                              .toObject();
    // The identifier sent is the trimmed text.
    QCOMPARE(p.value(u"TaxIdOrPersonalId"_s).toString(), typed.trimmed());
    // The first 19 characters are the date at 00:00:00.
    QCOMPARE(p.value(u"issueDate"_s).toString().left(19), u"2024-03-01T00:00:00"_s);
    if (registered) {
        const demo::Buyer *b = buyerOf(typed.trimmed());
        // A registered buyer's post box, name and type come back from the answer.
        QCOMPARE(check->alias, b->alias);
        QCOMPARE(check->name, b->name);
        QCOMPARE(check->type, b->userType);
    }
}

// QTEST_MAIN makes the main function, and the included moc file supplies the meta-object code for
// a Q_OBJECT class declared in this .cpp file.
QTEST_MAIN(TestOutgoing)
#include "tst_outgoing.moc"
