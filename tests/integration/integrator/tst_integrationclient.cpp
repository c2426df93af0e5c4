// The client against a real efatura-sandbox over HTTPS: every operation, the ticket keeper's renewal,
// time-outs, injected faults, TLS and the sandbox's own files.
#include "TestAwait.h"
#include "TestSandbox.h"
#include "common/BuildInfo.h"
#include "demo/DemoCatalog.h"
#include "integrator/IntegrationClient.h"
#include "integrator/Ticket.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QtTest>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::integrator;
using efatura::test::registeredBuyer;
using efatura::test::TestSandbox;
using efatura::test::unregisteredPerson;

// Registers Fault with Qt's meta-type system so injectedFaults_data can use it as a QTest column
// type and injectedFaults can read it back with QFETCH.
Q_DECLARE_METATYPE(efatura::test::TestSandbox::Fault)

namespace {

// Runs a coroutine task to its end and returns its result. It takes the task by rvalue, so a named
// task must be handed over with std::move. concurrentCallersShareOneTicketRequest relies on this:
// it creates several tasks first and only then waits for each one.
template<typename T> T wait(QCoro::Task<T> &&task)
{
    return test::await(std::move(task));
}

// Joins an error's message and detail into one line for QVERIFY2 failure output. Callers build it
// only when the result is not ok and pass an empty string otherwise.
QString why(const Error &e)
{
    return e.message + u" | "_s + e.detail;
}

// This process's TCP connections to a local port, each with whether Nagle's algorithm is off on it.
QList<bool> noDelayTo(quint16 port)
{
    // An empty list means either that /proc/self/fd could not be opened or that no matching socket
    // was found. connectionsWithoutNagle treats both cases as a failure.
    QList<bool> found;
    // Walks the process's open descriptors through the Linux /proc file system rather than keeping
    // a list of its own.
    DIR *fds = opendir("/proc/self/fd");
    if (!fds)
        return found;
    while (const dirent *entry = readdir(fds)) {
        // atoi gives 0 for the "." and ".." entries, and the fd <= 2 test below drops them
        // together with the three standard streams.
        const int fd = std::atoi(entry->d_name);
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        // getpeername succeeds only on a connected socket. Files, pipes, the directory handle
        // opened above and listening sockets are therefore skipped.
        if (fd <= 2 || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) != 0)
            continue;
        quint16 peerPort = 0;
        // The port is stored in network byte order and ntohs turns it into a host number. Any
        // other address family leaves peerPort at 0.
        if (peer.ss_family == AF_INET)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port);
        else if (peer.ss_family == AF_INET6)
            peerPort = ntohs(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port);
        // size is reset because getpeername overwrote it with the length of the peer address.
        int on = 0;
        size = sizeof on;
        // Only sockets whose remote port is the given port are kept, that is, connections made to
        // the sandbox. Each one records whether TCP_NODELAY is set on it.
        if (peerPort == port && getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0)
            found.append(on != 0);
    }
    // The directory handle is closed on the normal path. The early return above happens only when
    // opendir failed, so there is nothing to close there.
    closedir(fds);
    return found;
}

} // namespace

// Qt Test runs the private slots in declaration order. initTestCase runs once, and init runs
// before every test function and every data row. Most tests share m_sandbox. plainHttp,
// connectionsWithoutNagle and stateSurvivesRestart start sandboxes of their own.
class TestIntegrationClient : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // Each service operation against the shared sandbox, each test with a ticket fetched freshly
    // in init.
    void ticket();
    void buyerCheck();
    void sendEFatura_data();
    void sendEFatura();
    void sendEArsiv();
    void sendRefusals_data();
    void sendRefusals();
    void listsAndFetches();
    void acceptRejectOnce();
    void cancelAndMail();

    // The TicketCache: reuse and renewal of the ticket, a second rejection, a missing ticket, and
    // concurrent callers.
    void ticketRenewedOnce();
    void secondRejectionReturned();
    void noTicketMeansNoCall();
    void concurrentCallersShareOneTicketRequest();

    // The transport and the sandbox itself: time-outs, injected faults, the size limit, TLS, plain
    // HTTP, socket options, downloads, the WSDL and persisted state.
    void timeout();
    void injectedFaults_data();
    void injectedFaults();
    void enormousAnswer();
    void tlsVerification();
    void plainHttp();
    void connectionsWithoutNagle();
    void downloadsAndWsdl();
    void stateSurvivesRestart();

private:
    // Started once in initTestCase. init clears its faults and call log, but the documents it
    // stores carry over from test to test. Later tests therefore see what earlier ones sent.
    TestSandbox m_sandbox;
    // Replaced in init before every test with a ticket granted for the demo credentials.
    QString m_ticket;

    // Returns an empty string both when the call fails and when the service refuses the
    // credentials. The ticket test shows that a refusal comes back ok with an empty value. init's
    // QVERIFY catches both cases.
    QString ticketNow()
    {
        const Credentials c = TestSandbox::demoCredentials();
        auto t =
            wait(m_sandbox.client().GetFormsAuthenticationTicket(c.CorporateCode, c.LoginName, c.Password));
        return t ? t.value() : QString();
    }
};

void TestIntegrationClient::initTestCase()
{
    // A sandbox that fails to start aborts the whole test case, with the sandbox's own error text
    // as the reason.
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
}

void TestIntegrationClient::init()
{
    // A crash in an earlier test would otherwise show up here as a confusing failure of some
    // unrelated call.
    QVERIFY2(m_sandbox.isRunning(), "the sandbox stopped");
    // Clearing faults before each test stops a fault from leaking into the next test when an
    // earlier test failed before its own clearFaults. Clearing the call log gives per-test counts.
    m_sandbox.clearFaults();
    m_sandbox.clearCalls();
    // This ticket request is logged after clearCalls. That is why tests that count
    // GetFormsAuthenticationTicket calls clear the log once more first.
    m_ticket = ticketNow();
    QVERIFY(!m_ticket.isEmpty());
}

void TestIntegrationClient::ticket()
{
    const IntegrationClient client = m_sandbox.client();
    const Credentials c = TestSandbox::demoCredentials();
    auto granted = wait(client.GetFormsAuthenticationTicket(c.CorporateCode, c.LoginName, c.Password));
    QVERIFY2(granted.ok(), qPrintable(granted ? QString() : why(granted.error())));
    // A granted ticket is 64 characters long. Every request gets a new one, so it differs from the
    // ticket init obtained.
    QCOMPARE(granted->size(), 64);
    QVERIFY(granted.value() != m_ticket);

    // A wrong password is not an error. The result is ok and carries an empty ticket.
    auto refused = wait(client.GetFormsAuthenticationTicket(c.CorporateCode, c.LoginName, u"yanlış"_s));
    QVERIFY(refused.ok());
    QVERIFY(refused->isEmpty());
    // The password never reaches the call log in clear.
    for (const QJsonValue &call : m_sandbox.calls(u"GetFormsAuthenticationTicket"_s))
        QCOMPARE(call.toObject().value(u"parameters"_s).toObject().value(u"Password"_s).toString(), u"***"_s);
}

void TestIntegrationClient::buyerCheck()
{
    const IntegrationClient client = m_sandbox.client();
    const demo::Buyer &b = registeredBuyer();
    // Midnight of the current day, used as the date "by" which registration is checked.
    const QDateTime today(QDate::currentDate(), QTime(0, 0));

    auto registered = wait(client.CheckCustomerTaxIdbyDate(m_ticket, b.vkn, today));
    QVERIFY2(registered.ok(), qPrintable(registered ? QString() : why(registered.error())));
    QVERIFY(registered->successful());
    QCOMPARE(registered->CustomerInfoList.size(), 1);
    QVERIFY(registered->CustomerInfoList.first().IsExist);
    QCOMPARE(registered->CustomerInfoList.first().Alias, b.alias);
    QCOMPARE(registered->CustomerInfoList.first().Name_, b.name);
    QCOMPARE(registered->CustomerInfoList.first().Type_, b.userType);

    // By date: before the registration the first entry says "not yet".
    auto before = wait(client.CheckCustomerTaxIdbyDate(
        m_ticket, b.vkn, QDateTime(b.registeredSince.addDays(-1), QTime(0, 0))));
    QVERIFY(before.ok());
    QCOMPARE(before->CustomerInfoList.size(), 1);
    // The buyer is still listed before its registration date, with IsExist false. The list is not
    // empty.
    QVERIFY(!before->CustomerInfoList.first().IsExist);

    // An unregistered person's id gives a successful answer with an empty list. This sets "not
    // registered" apart from a refused query.
    auto unknown = wait(client.CheckCustomerTaxIdbyDate(m_ticket, unregisteredPerson().tckn, today));
    QVERIFY(unknown.ok());
    QVERIFY(unknown->successful());
    QVERIFY(unknown->CustomerInfoList.isEmpty());

    // A malformed id is answered by the service, so the result is ok, but the answer is
    // unsuccessful and its description repeats the bad input.
    auto bad = wait(client.CheckCustomerTaxIdbyDate(m_ticket, u"12AB"_s, today));
    QVERIFY(bad.ok());
    QVERIFY(!bad->successful());
    QVERIFY(bad->ServiceResultDescription.contains(u"12AB"_s));

    // A null QDateTime comes back as an Input error, not as a service answer.
    auto invalidDate = wait(client.CheckCustomerTaxIdbyDate(m_ticket, b.vkn, QDateTime()));
    QVERIFY(!invalidDate.ok());
    QCOMPARE(invalidDate.error().kind, ErrorKind::Input);
}

void TestIntegrationClient::sendEFatura_data()
{
    // Plain rows use SendBase64StringInvoice with FileTypePlain and MapCodePlain, and the number
    // prefix comes from the account. Template rows pass the prefix as the template code. The row
    // names spell out the wire values checked further down.
    QTest::addColumn<bool>("withTemplate");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("plain: Ubl, empty map code, account prefix") << false << u"EFA"_s;
    QTest::newRow("template: UBL, -1, template code") << true << u"ZEF"_s;
}

void TestIntegrationClient::sendEFatura()
{
    QFETCH(bool, withTemplate);
    QFETCH(QString, prefix);
    const IntegrationClient client = m_sandbox.client();
    const demo::Buyer &b = registeredBuyer();
    // The sandbox builds a sample e-Fatura addressed to the registered buyer's tax id.
    const QByteArray xml = m_sandbox.sampleInvoice(u"efatura"_s, b.vkn);
    QVERIFY(!xml.isEmpty());
    // Base64 output is ASCII only, so fromLatin1 loses nothing.
    const QString raw = QString::fromLatin1(xml.toBase64());
    const QString corporate = TestSandbox::demoCredentials().CorporateCode;

    const auto answer =
        withTemplate
            ? wait(client.SendBase64StringInvoiceWithTemplateCode(
                  m_ticket, send::FileTypeTemplate, raw, corporate, send::MapCodeTemplate, b.alias, prefix))
            : wait(client.SendBase64StringInvoice(m_ticket, send::FileTypePlain, raw, corporate,
                                                  send::MapCodePlain, b.alias));
    QVERIFY2(answer.ok(), qPrintable(answer ? QString() : why(answer.error())));
    QVERIFY2(answer->successful(), qPrintable(answer->ServiceResultDescription));
    QCOMPARE(answer->Invoices.size(), 1);
    const QString number = answer->Invoices.first().InvoiceId;
    // A number is prefix, four-digit year and a nine-digit sequence. For example, "ZEA" plus the
    // year plus "000000777" gives 3 + 4 + 9 = 16 characters.
    QVERIFY2(number.startsWith(prefix + QString::number(QDate::currentDate().year())), qPrintable(number));
    QCOMPARE(number.size(), 16);
    // InstanceIdentifier is the envelope identifier that cancelAndMail later uses to cancel a
    // document.
    QVERIFY(!answer->InstanceIdentifier.isEmpty());

    // What travelled: the fixed values exactly, the document as sent, numbered by the sandbox.
    const QJsonObject call =
        m_sandbox
            .calls(withTemplate ? u"SendBase64StringInvoiceWithTemplateCode"_s : u"SendBase64StringInvoice"_s)
            .last()
            .toObject()
            .value(u"parameters"_s)
            .toObject();
    // The send:: constants reach the wire as differently cased file types, "UBL" for the template
    // operation and "Ubl" for the plain one. The map code is "-1" or empty.
    QCOMPARE(call.value(u"FileType"_s).toString(), withTemplate ? u"UBL"_s : u"Ubl"_s);
    QCOMPARE(call.value(u"MapCode"_s).toString(), withTemplate ? u"-1"_s : QString());
    QCOMPARE(call.value(u"ReceiverPostboxName"_s).toString(), b.alias);
    // The document the sandbox stored carries the number it assigned, inside its own cbc:ID
    // element.
    const QJsonObject stored = m_sandbox.document(answer->Invoices.first().UUID);
    QCOMPARE(stored.value(u"id"_s).toString(), number);
    QCOMPARE(stored.value(u"box"_s).toString(), u"efatura"_s);
    QVERIFY(stored.value(u"xml"_s).toString().contains(u"<cbc:ID>"_s + number + u"</cbc:ID>"_s));
}

void TestIntegrationClient::sendEArsiv()
{
    const IntegrationClient client = m_sandbox.client();
    const QString person = unregisteredPerson().tckn;
    const QString corporate = TestSandbox::demoCredentials().CorporateCode;
    const QString year = QString::number(QDate::currentDate().year());
    // An explicit number, built to the 16-character pattern, that the plain operation must keep
    // unchanged.
    const QString number = u"ZEA"_s + year + u"000000777"_s;

    // A document that already carries a document number keeps it.
    const QByteArray numbered = m_sandbox.sampleInvoice(u"earsiv"_s, person, number);
    auto kept = wait(client.SendBase64StringEArchiveData(m_ticket, send::FileTypePlain,
                                                         QString::fromLatin1(numbered.toBase64()), corporate,
                                                         send::MapCodePlain));
    QVERIFY2(kept.ok(), qPrintable(kept ? QString() : why(kept.error())));
    QVERIFY2(kept->successful(), qPrintable(kept->ServiceResultDescription));
    QCOMPARE(kept->invoiceCount, 1);
    QCOMPARE(kept->Invoices.first().InvoiceId, number);

    // The template operation with prefix ZEA numbers on from the highest ZEA number of the year.
    // The expected 778 assumes that 777, sent just above, is that highest number in the store at
    // this point.
    auto templated = wait(client.SendBase64StringEArchiveDataWithTemplateCode(
        m_ticket, send::FileTypeTemplate,
        QString::fromLatin1(m_sandbox.sampleInvoice(u"earsiv"_s, person).toBase64()), corporate,
        send::MapCodeTemplate, u"ZEA"_s));
    QVERIFY(templated.ok());
    QVERIFY2(templated->successful(), qPrintable(templated->ServiceResultDescription));
    // Numbering goes on after the highest number of the prefix and year.
    QCOMPARE(templated->Invoices.first().InvoiceId, u"ZEA"_s + year + u"000000778"_s);

    // The same number again is refused.
    auto again = wait(client.SendBase64StringEArchiveData(
        m_ticket, send::FileTypePlain,
        QString::fromLatin1(m_sandbox.sampleInvoice(u"earsiv"_s, person, number).toBase64()), corporate,
        send::MapCodePlain));
    // Sending a number that is already taken gets a service answer, not a transport error. It is
    // unsuccessful with error code 1011.
    QVERIFY(again.ok());
    QVERIFY(!again->successful());
    QCOMPARE(again->ErrorCode, 1011);
}

void TestIntegrationClient::sendRefusals_data()
{
    // case_ selects one change to an otherwise valid template-operation send. errorCode and
    // description are the refusal that change must produce.
    QTest::addColumn<QString>("case_");
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QString>("description");
    QTest::newRow("schema error names the element") << u"schema"_s << 1006 << u"cbc:IssueDay"_s;
    QTest::newRow("not Base64") << u"base64"_s << 1005 << u"Base64"_s;
    QTest::newRow("unknown post-box") << u"postbox"_s << 1009 << u"urn:mail:yok@example.com"_s;
    QTest::newRow("duplicate UUID") << u"duplicate"_s << 1010 << u"ETTN"_s;
    QTest::newRow("wrong corporate code") << u"corporate"_s << 1003 << u"CorporateCode"_s;
    QTest::newRow("file type") << u"filetype"_s << 1004 << u"PDF"_s;
    QTest::newRow("plain file type on the template operation") << u"plain filetype"_s << 1004 << u"\"Ubl\""_s;
    QTest::newRow("map code of the plain operation") << u"mapcode"_s << 1015 << u"MapCode"_s;
    QTest::newRow("template code") << u"template"_s << 1012 << u"AB"_s;
    // Valid to the schema, refused by GİB's rules with the rule's own text.
    QTest::newRow("rule: scenario") << u"profile"_s << 1014
                                    << u"Geçersiz cbc:ProfileID elemanı değeri : 'TICARI'"_s;
    QTest::newRow("rule: unit code") << u"unitcode"_s << 1014 << u"unitCode niteliğine sahip olmalıdır"_s;
}

// Each row starts from a send that would succeed and changes exactly one input. Every refusal must
// then leave the store untouched.
void TestIntegrationClient::sendRefusals()
{
    QFETCH(QString, case_);
    QFETCH(int, errorCode);
    QFETCH(QString, description);
    const IntegrationClient client = m_sandbox.client();
    const demo::Buyer &b = registeredBuyer();
    QByteArray xml = m_sandbox.sampleInvoice(u"efatura"_s, b.vkn);
    QString raw = QString::fromLatin1(xml.toBase64());
    QString corporate = TestSandbox::demoCredentials().CorporateCode;
    QString postbox = b.alias;
    // These defaults are valid for SendBase64StringInvoiceWithTemplateCode. Only the branch for
    // the current row changes one of them.
    QString fileType = send::FileTypeTemplate;
    QString templateCode = u"ZEF"_s;
    // QByteArray::replace changes every occurrence, so the opening and closing tags are both
    // renamed. The XML stays well-formed and the failure comes from the schema check, not from
    // parsing.
    if (case_ == u"schema"_s)
        raw = QString::fromLatin1(QByteArray(xml).replace("cbc:IssueDate", "cbc:IssueDay").toBase64());
    else if (case_ == u"base64"_s)
        raw = u"bu Base64 değil!"_s;
    else if (case_ == u"postbox"_s)
        postbox = u"urn:mail:yok@example.com"_s;
    else if (case_ == u"corporate"_s)
        corporate = u"BASKAFIRMA"_s;
    else if (case_ == u"filetype"_s)
        fileType = u"PDF"_s;
    else if (case_ == u"plain filetype"_s)
        fileType = send::FileTypePlain;
    else if (case_ == u"profile"_s)
        raw = QString::fromLatin1(QByteArray(xml).replace(">TICARIFATURA<", ">TICARI<").toBase64());
    else if (case_ == u"unitcode"_s)
        raw = QString::fromLatin1(QString::fromUtf8(xml)
                                      .replace(QRegularExpression(u" unitCode=\"[^\"]*\""_s), QString())
                                      .toUtf8()
                                      .toBase64());
    else if (case_ == u"template"_s)
        templateCode = u"AB"_s;
    else if (case_ == u"duplicate"_s) {
        // The first send of the same document must succeed, so that the send below repeats its
        // UUID and is refused with 1010.
        auto first = wait(client.SendBase64StringInvoiceWithTemplateCode(
            m_ticket, fileType, raw, corporate, send::MapCodeTemplate, postbox, templateCode));
        QVERIFY(first.ok() && first->successful());
    }
    // Taken after the duplicate row's first send, so the "nothing stored" check counts only the
    // refused attempt.
    const int before = m_sandbox.received().size();
    // Only the mapcode row passes the plain operation's map code to the template operation, which
    // is refused with 1015.
    const QString mapCode = case_ == u"mapcode"_s ? send::MapCodePlain : send::MapCodeTemplate;
    auto answer = wait(client.SendBase64StringInvoiceWithTemplateCode(m_ticket, fileType, raw, corporate,
                                                                      mapCode, postbox, templateCode));
    QVERIFY2(answer.ok(), qPrintable(answer ? QString() : why(answer.error())));
    QVERIFY(!answer->successful());
    QCOMPARE(answer->ErrorCode, errorCode);
    QVERIFY2(answer->ServiceResultDescription.contains(description),
             qPrintable(answer->ServiceResultDescription));
    QVERIFY(answer->Invoices.isEmpty());
    QCOMPARE(m_sandbox.received().size(), before); // nothing stored
}

void TestIntegrationClient::listsAndFetches()
{
    const IntegrationClient client = m_sandbox.client();
    const QString corporate = TestSandbox::demoCredentials().CorporateCode;
    const QDate today = QDate::currentDate();
    const demo::Buyer &b = registeredBuyer();

    // The document carries an issue date three days back, while the sandbox takes it today. The
    // checks below tell the two dates apart.
    auto sent = wait(client.SendBase64StringInvoice(
        m_ticket, send::FileTypePlain,
        QString::fromLatin1(
            m_sandbox.sampleInvoice(u"efatura"_s, b.vkn, {}, {}, today.addDays(-3)).toBase64()),
        corporate, send::MapCodePlain, b.alias));
    QVERIFY(sent.ok() && sent->successful());
    const QString uuid = sent->Invoices.first().UUID;

    // Sent lists go by the day the integrator took the document: today, up to 23:59:59.
    auto efatura = wait(client.GetAvailableSentInvoicesByDate(
        m_ticket, corporate, QDateTime(today, QTime(0, 0)), QDateTime(today, QTime(23, 59, 59))));
    QVERIFY2(efatura.ok(), qPrintable(efatura ? QString() : why(efatura.error())));
    QVERIFY(efatura->successful());
    // Searches by UUID because earlier tests have already put other sent documents into the shared
    // sandbox.
    const auto entry = std::find_if(efatura->Invoices.cbegin(), efatura->Invoices.cend(),
                                    [&](const InvoiceInfoResult &i) { return i.UUID == uuid; });
    QVERIFY(entry != efatura->Invoices.cend());
    QCOMPARE(entry->InvoiceId, sent->Invoices.first().InvoiceId);
    QCOMPARE(entry->Issuedate.date(), today.addDays(-3));
    QCOMPARE(entry->Partyname, b.name);
    QCOMPARE(entry->Receivertaxid, b.vkn);
    QCOMPARE(entry->ReceiverPostBoxName, b.alias);
    QVERIFY(!entry->SenderPostBoxName.isEmpty());
    QCOMPARE(toString(entry->Direction), u"Outgoing"_s);
    // Payableamount is compared as the exact string. decimalValue yields an optional, and the
    // comparison with 250.0 fails if it is empty.
    QCOMPARE(entry->Payableamount, u"1500.00"_s);
    QCOMPARE(decimalValue(entry->TaxTotalAmount), 250.0);

    // The day before today contains no receipt of this document, so the list is empty. The issue
    // date plays no part in this list.
    auto yesterday = wait(
        client.GetAvailableSentInvoicesByDate(m_ticket, corporate, QDateTime(today.addDays(-1), QTime(0, 0)),
                                              QDateTime(today.addDays(-1), QTime(23, 59, 59))));
    QVERIFY(yesterday.ok());
    QVERIFY(yesterday->Invoices.isEmpty());

    // The four demo invoices of the incoming box, by issue date over the last two weeks.
    auto incoming = wait(client.GetIncomingInvoicesByIssueDate(
        m_ticket, corporate, QDateTime(today.addDays(-14), QTime(0, 0)), QDateTime(today, QTime(0, 0))));
    QVERIFY(incoming.ok());
    QVERIFY(incoming->successful());
    QCOMPARE(incoming->Invoices.size(), 4);
    const InvoiceInfoResult &first = incoming->Invoices.first();
    QCOMPARE(toString(first.Direction), u"Incoming"_s);
    QVERIFY(!first.Partyname.isEmpty());
    QVERIFY(first.Issuetime.isValid());
    QVERIFY(decimalValue(first.Payableamount).value_or(0) > 0);

    auto pdf = wait(client.GetInvoicePDF(m_ticket, first.UUID));
    QVERIFY(pdf.ok() && pdf->successful());
    // "%PDF" is the header every PDF file starts with.
    QVERIFY(pdf->ReturnValue.startsWith("%PDF"));
    QCOMPARE(pdf->UUID, first.UUID);

    auto xml = wait(client.GetInvoiceXML(m_ticket, first.UUID));
    QVERIFY(xml.ok() && xml->successful());
    // The XML returned must match, byte for byte, the text the sandbox holds for that UUID.
    QCOMPARE(QString::fromUtf8(xml->ReturnValue), m_sandbox.document(first.UUID).value(u"xml"_s).toString());

    // A sent e-Fatura's HTML is found in the outgoing direction, and only there.
    auto html = wait(client.GetInvoiceHTML(m_ticket, uuid, Direction::Outgoing));
    QVERIFY(html.ok() && html->successful());
    QVERIFY(html->ReturnValue.contains("<html"));
    QVERIFY(html->ReturnValue.contains(sent->Invoices.first().InvoiceId.toUtf8()));
    // Asking for the sent document under either of the other directions gets an unsuccessful
    // answer with code 1020 and no content.
    for (const Direction other : {Direction::Incoming, Direction::EArchive}) {
        auto wrong = wait(client.GetInvoiceHTML(m_ticket, uuid, other));
        QVERIFY(wrong.ok());
        QVERIFY2(!wrong->successful(), qPrintable(toString(other)));
        QCOMPARE(wrong->ErrorCode, 1020);
        QVERIFY(wrong->ReturnValue.isEmpty());
    }
    // The incoming document is not found as an outgoing one.
    auto notSent = wait(client.GetInvoiceHTML(m_ticket, first.UUID, Direction::Outgoing));
    QVERIFY(notSent.ok() && !notSent->successful());
    auto incomingHtml = wait(client.GetInvoiceHTML(m_ticket, first.UUID, Direction::Incoming));
    QVERIFY(incomingHtml.ok() && incomingHtml->successful());

    // The all-zero UUID is used only as an id that matches nothing. The answer is a service
    // answer, unsuccessful and empty.
    auto missing = wait(client.GetInvoicePDF(m_ticket, u"00000000-0000-0000-0000-000000000000"_s));
    QVERIFY(missing.ok());
    QVERIFY(!missing->successful());
    QVERIFY(missing->ReturnValue.isEmpty());

    // e-Arşiv list and fetch.
    auto earsiv = wait(client.SendBase64StringEArchiveData(
        m_ticket, send::FileTypePlain,
        QString::fromLatin1(m_sandbox.sampleInvoice(u"earsiv"_s, unregisteredPerson().tckn).toBase64()),
        corporate, send::MapCodePlain));
    QVERIFY(earsiv.ok() && earsiv->successful());
    auto archive = wait(client.GetEArchiveInvoicesByDate(m_ticket, QDateTime(today, QTime(0, 0)),
                                                         QDateTime(today, QTime(23, 59, 59))));
    QVERIFY(archive.ok() && archive->successful());
    QVERIFY(
        std::any_of(archive->Invoices.cbegin(), archive->Invoices.cend(), [&](const InvoiceInfoResult &i) {
            // e-Arşiv entries carry the EARSIVFATURA profile and no sender post-box.
            return i.UUID == earsiv->Invoices.first().UUID && i.Profileid == u"EARSIVFATURA"_s &&
                   i.SenderPostBoxName.isEmpty();
        }));
    // The e-Arşiv fetch takes the id kind ("UUID") and the output format ("PDF") as strings.
    auto earsivPdf =
        wait(client.GetEArchiveInvoice(m_ticket, earsiv->Invoices.first().UUID, u"UUID"_s, u"PDF"_s));
    QVERIFY(earsivPdf.ok() && earsivPdf->successful());
    QVERIFY(earsivPdf->ReturnValue.startsWith("%PDF"));
}

void TestIntegrationClient::acceptRejectOnce()
{
    const IntegrationClient client = m_sandbox.client();
    // addIncoming returns the new document's UUID. An empty result means the sandbox did not add
    // it.
    const QString trade = m_sandbox.addIncoming({{u"profileId"_s, u"TICARIFATURA"_s}});
    const QString other = m_sandbox.addIncoming({{u"profileId"_s, u"TICARIFATURA"_s}});
    const QString basic = m_sandbox.addIncoming({{u"profileId"_s, u"TEMELFATURA"_s}});
    QVERIFY(!trade.isEmpty() && !other.isEmpty() && !basic.isEmpty());

    auto accepted = wait(client.AcceptInvoice(m_ticket, trade));
    QVERIFY2(accepted.ok(), qPrintable(accepted ? QString() : why(accepted.error())));
    QVERIFY(accepted->successful());
    QVERIFY(accepted->AcceptOrRejectInvoice);
    QCOMPARE(m_sandbox.document(trade).value(u"answer"_s).toString(), u"accepted"_s);

    // A document can be answered only once. A second accept, or a reject after the accept, is
    // unsuccessful.
    auto twice = wait(client.AcceptInvoice(m_ticket, trade));
    QVERIFY(twice.ok());
    QVERIFY(!twice->successful());
    QVERIFY(twice->ServiceResultDescription.contains(u"daha önce"_s));
    auto rejectAccepted = wait(client.RejectInvoice(m_ticket, trade, u"iptal"_s));
    QVERIFY(rejectAccepted.ok() && !rejectAccepted->successful());

    auto rejected = wait(client.RejectInvoice(m_ticket, other, u"iptal"_s));
    QVERIFY(rejected.ok() && rejected->successful());
    QCOMPARE(m_sandbox.document(other).value(u"answerDescription"_s).toString(), u"iptal"_s);

    // A TEMELFATURA document cannot be answered, so the accept is refused even though it is the
    // first one.
    auto basicAnswer = wait(client.AcceptInvoice(m_ticket, basic));
    QVERIFY(basicAnswer.ok() && !basicAnswer->successful());
}

void TestIntegrationClient::cancelAndMail()
{
    const IntegrationClient client = m_sandbox.client();
    const QString corporate = TestSandbox::demoCredentials().CorporateCode;
    const demo::Buyer &b = registeredBuyer();
    auto sent = wait(client.SendBase64StringInvoice(
        m_ticket, send::FileTypePlain,
        QString::fromLatin1(m_sandbox.sampleInvoice(u"efatura"_s, b.vkn).toBase64()), corporate,
        send::MapCodePlain, b.alias));
    QVERIFY(sent.ok() && sent->successful());

    // The program cancels an e-Fatura by the envelope identifier it stored; the document's own UUID is
    // not an envelope identifier and cancels nothing.
    auto byUuid = wait(client.CancelInvoice(m_ticket, sent->Invoices.first().UUID));
    // A UUID passed where an envelope id is expected gets code 1040, and the document stays
    // uncancelled.
    QVERIFY(byUuid.ok() && !byUuid->successful());
    QCOMPARE(byUuid->ErrorCode, 1040);
    QVERIFY(!m_sandbox.document(sent->Invoices.first().UUID).value(u"cancelled"_s).toBool());
    auto cancelled = wait(client.CancelInvoice(m_ticket, sent->InstanceIdentifier));
    QVERIFY2(cancelled.ok(), qPrintable(cancelled ? QString() : why(cancelled.error())));
    QVERIFY(cancelled->successful());
    QVERIFY(m_sandbox.document(sent->Invoices.first().UUID).value(u"cancelled"_s).toBool());
    auto again = wait(client.CancelInvoice(m_ticket, sent->InstanceIdentifier));
    QVERIFY(again.ok() && !again->successful());
    // An empty envelope id is sent to the service and comes back unsuccessful. It is not refused
    // as an Input error.
    auto empty = wait(client.CancelInvoice(m_ticket, QString()));
    QVERIFY(empty.ok() && !empty->successful());

    auto earsiv = wait(client.SendBase64StringEArchiveData(
        m_ticket, send::FileTypePlain,
        QString::fromLatin1(m_sandbox.sampleInvoice(u"earsiv"_s, unregisteredPerson().tckn).toBase64()),
        corporate, send::MapCodePlain));
    QVERIFY(earsiv.ok() && earsiv->successful());
    const QString uuid = earsiv->Invoices.first().UUID;

    // The arguments are the sender address, the receiver address, the UUID and the box the
    // document belongs to.
    auto mailed = wait(client.SendInvoiceAsEmail(m_ticket, u"fatura@ornekfilo.com.tr"_s,
                                                 unregisteredPerson().email, uuid, Direction::EArchive));
    QVERIFY(mailed.ok() && mailed->successful());
    QVERIFY(mailed->PdfAsBinary.startsWith("%PDF"));
    // The sandbox records each mail it would send, so the receiver and the UUID can be checked
    // here.
    const QJsonArray outbox = m_sandbox.outbox();
    QVERIFY(!outbox.isEmpty());
    QCOMPARE(outbox.last().toObject().value(u"receiver"_s).toString(), unregisteredPerson().email);
    QCOMPARE(outbox.last().toObject().value(u"uuid"_s).toString(), uuid);
    // A mail without a receiver is refused, and the outbox size stays as it was.
    auto noAddress = wait(client.SendInvoiceAsEmail(m_ticket, u"fatura@ornekfilo.com.tr"_s, QString(), uuid,
                                                    Direction::EArchive));
    QVERIFY(noAddress.ok() && !noAddress->successful());
    QCOMPARE(m_sandbox.outbox().size(), outbox.size());

    // A comma decimal is rejected as an Input error. The same amount written as "250.00" goes
    // through.
    auto badAmount = wait(
        client.CancelEArchiveInvoice(m_ticket, uuid, u"UUID"_s, u"250,00"_s, QDateTime::currentDateTime()));
    QVERIFY(!badAmount.ok());
    QCOMPARE(badAmount.error().kind, ErrorKind::Input);
    auto cancelArchive = wait(
        client.CancelEArchiveInvoice(m_ticket, uuid, u"UUID"_s, u"250.00"_s, QDateTime::currentDateTime()));
    QVERIFY(cancelArchive.ok() && cancelArchive->successful());
    // The call log shows that the parameter travels as "Type", never under the client's field name
    // "Type_".
    const QJsonObject call =
        m_sandbox.calls(u"CancelEArchiveInvoice"_s).last().toObject().value(u"parameters"_s).toObject();
    QCOMPARE(call.value(u"Type"_s).toString(), u"UUID"_s);
    QVERIFY(!call.contains(u"Type_"_s));
}

void TestIntegrationClient::ticketRenewedOnce()
{
    // A fresh cache with no ticket. Its first obtain requests one, and the second must return the
    // same one without another request.
    TicketCache cache(m_sandbox.client(), TestSandbox::demoCredentials());
    auto first = wait(cache.obtain());
    QVERIFY(first.ok() && !first->isEmpty());
    auto kept = wait(cache.obtain());
    QCOMPARE(kept.value(), first.value()); // kept, no second request
    QCOMPARE(cache.ticket(), first.value());
    // Invalidates the granted tickets on the sandbox. The call log is cleared afterwards so the
    // counts below cover only the run.
    QVERIFY(m_sandbox.expireTickets());
    m_sandbox.clearCalls();

    const QDate today = QDate::currentDate();
    // run hands the lambda the client and the cached ticket. The list call is rejected with the
    // stale ticket, renewed once, then repeated, which gives one ticket call and two list calls.
    auto list = wait(cache.run([&](const IntegrationClient &c, const QString &t) {
        return c.GetIncomingInvoicesByIssueDate(t, cache.credentials().CorporateCode,
                                                QDateTime(today.addDays(-14), QTime(0, 0)),
                                                QDateTime(today, QTime(0, 0)));
    }));
    QVERIFY2(list.ok(), qPrintable(list ? QString() : why(list.error())));
    QVERIFY(list->successful());
    QCOMPARE(m_sandbox.calls(u"GetFormsAuthenticationTicket"_s).size(), 1);
    QCOMPARE(m_sandbox.calls(u"GetIncomingInvoicesByIssueDate"_s).size(), 2);
    QVERIFY(cache.ticket() != first.value());
    QVERIFY(cache.hasTicket());
}

void TestIntegrationClient::secondRejectionReturned()
{
    TicketCache cache(m_sandbox.client(), TestSandbox::demoCredentials());
    // The Expire fault makes the sandbox reject AcceptInvoice's ticket after the renewal too. The
    // cache has no ticket yet, so its first ticket request also appears in the log.
    QVERIFY(m_sandbox.injectFault(u"AcceptInvoice"_s, TestSandbox::Fault::Expire));
    m_sandbox.clearCalls();
    auto answer = wait(
        cache.run([](const IntegrationClient &c, const QString &t) { return c.AcceptInvoice(t, u"X"_s); }));
    // After one renewal the rejection comes back to the caller as a Service error, so a caller can
    // tell why its call failed.
    QVERIFY(!answer.ok());
    QCOMPARE(answer.error().kind, ErrorKind::Service);
    QVERIFY(isTicketRejected(answer.error()));
    // One ticket at first, one renewal; the call twice, not more.
    QCOMPARE(m_sandbox.calls(u"GetFormsAuthenticationTicket"_s).size(), 2);
    QCOMPARE(m_sandbox.calls(u"AcceptInvoice"_s).size(), 2);
}

void TestIntegrationClient::noTicketMeansNoCall()
{
    // With a wrong password the ticket comes back empty. run must then stop before GetInvoicePDF
    // is called and return the no-ticket error with this message.
    Credentials wrong = TestSandbox::demoCredentials();
    wrong.Password = u"yanlış"_s;
    TicketCache cache(m_sandbox.client(), wrong);
    m_sandbox.clearCalls();
    auto answer = wait(
        cache.run([](const IntegrationClient &c, const QString &t) { return c.GetInvoicePDF(t, u"X"_s); }));
    QVERIFY(!answer.ok());
    QVERIFY(isNoTicket(answer.error()));
    QCOMPARE(answer.error().message, u"Entegratör Firmadan Onay Bileti Alınamadı"_s);
    QVERIFY(m_sandbox.calls(u"GetInvoicePDF"_s).isEmpty());
    QVERIFY(!cache.hasTicket());
}

void TestIntegrationClient::concurrentCallersShareOneTicketRequest()
{
    TicketCache cache(m_sandbox.client(), TestSandbox::demoCredentials());
    m_sandbox.clearCalls();
    // Slows the ticket answer so that all three runs start while the first ticket request is still
    // open.
    QVERIFY(m_sandbox.injectFault(u"GetFormsAuthenticationTicket"_s, TestSandbox::Fault::Latency, 1, 300));
    const QString id = registeredBuyer().vkn;
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    auto check = [&]() {
        return cache.run([=](const IntegrationClient &c, const QString &t) {
            return c.CheckCustomerTaxIdbyDate(t, id, today);
        });
    };
    // QCoro tasks start running as soon as they are created. All three calls are therefore in
    // flight before the first wait.
    auto a = check();
    auto b = check();
    auto c = check();
    const auto ra = wait(std::move(a));
    const auto rb = wait(std::move(b));
    const auto rc = wait(std::move(c));
    QVERIFY(ra.ok() && rb.ok() && rc.ok());
    // One shared ticket request serves all three callers, and each caller still makes its own
    // check call.
    QCOMPARE(m_sandbox.calls(u"GetFormsAuthenticationTicket"_s).size(), 1);
    QCOMPARE(m_sandbox.calls(u"CheckCustomerTaxIdbyDate"_s).size(), 3);
}

void TestIntegrationClient::timeout()
{
    // A client built with a 1 second time-out, as the expected message shows. The injected latency
    // of 3000 is much longer than that.
    const IntegrationClient client = m_sandbox.client(1);
    QVERIFY(m_sandbox.injectFault(u"GetInvoiceXML"_s, TestSandbox::Fault::Latency, 1, 3000));
    QElapsedTimer timer;
    timer.start();
    auto answer = wait(client.GetInvoiceXML(m_ticket, u"X"_s));
    QVERIFY(!answer.ok());
    // Ending well under the delayed answer shows the client gave up on its own time-out and did
    // not wait for the answer.
    QVERIFY(timer.elapsed() < 2500);
    QCOMPARE(answer.error().kind, ErrorKind::Network);
    QCOMPARE(answer.error().message, u"Entegratör servisi 1 saniye içinde yanıt vermedi (GetInvoiceXML)."_s);
}

void TestIntegrationClient::injectedFaults_data()
{
    // kind is stored as int because ErrorKind is not used as a QTest column type here. code
    // carries the HTTP status only for the error-page rows, 500 and 504, and is 0 otherwise.
    QTest::addColumn<TestSandbox::Fault>("fault");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("code");
    QTest::newRow("HTTP 500 page")
        << TestSandbox::Fault::Http500 << int(ErrorKind::Network)
        << u"Entegratör servisi HTTP 500 yanıtı verdi (GetEArchiveInvoicesByDate)."_s << 500;
    QTest::newRow("SOAP fault")
        << TestSandbox::Fault::SoapFault << int(ErrorKind::Service)
        << u"Entegratör servisi hata bildirdi (GetEArchiveInvoicesByDate): Disk dolu [HTTP 500]"_s << 0;
    // A SOAP fault sent with status 504 is reported as a Service error quoting that status. A
    // plain 504 page is reported as a Network error.
    QTest::newRow("gateway's SOAP fault after the work")
        << TestSandbox::Fault::GatewayFault << int(ErrorKind::Service)
        << u"Entegratör servisi hata bildirdi (GetEArchiveInvoicesByDate): Disk dolu [HTTP 504]"_s << 0;
    QTest::newRow("malformed")
        << TestSandbox::Fault::Malformed << int(ErrorKind::Network)
        << u"Entegratör servisinin yanıtı okunamadı (GetEArchiveInvoicesByDate): yanıt yarıda kesilmiş"_s
        << 0;
    QTest::newRow("html with 200")
        << TestSandbox::Fault::Html << int(ErrorKind::Network)
        << u"Entegratör servisinin yanıtı okunamadı (GetEArchiveInvoicesByDate): DTD içeren yanıt kabul edilmez"_s
        << 0;
    QTest::newRow("dropped connection")
        << TestSandbox::Fault::Drop << int(ErrorKind::Network)
        << u"Entegratör servisine bağlanılamadı (GetEArchiveInvoicesByDate)."_s << 0;
    QTest::newRow("truncated")
        << TestSandbox::Fault::Truncate << int(ErrorKind::Network)
        << u"Entegratör servisinin yanıtı yarıda kesildi (GetEArchiveInvoicesByDate)."_s << 0;
    QTest::newRow("gateway time-out page")
        << TestSandbox::Fault::Gateway << int(ErrorKind::Network)
        << u"Entegratör servisi HTTP 504 yanıtı verdi (GetEArchiveInvoicesByDate)."_s << 504;
    QTest::newRow("connection lost after the work")
        << TestSandbox::Fault::Lost << int(ErrorKind::Network)
        << u"Entegratör servisine bağlanılamadı (GetEArchiveInvoicesByDate)."_s << 0;
}

void TestIntegrationClient::injectedFaults()
{
    QFETCH(TestSandbox::Fault, fault);
    QFETCH(int, kind);
    QFETCH(QString, message);
    QFETCH(int, code);
    const IntegrationClient client = m_sandbox.client(5);
    // Until cleared: Qt sends a request once more by itself when a kept connection closes unanswered.
    QVERIFY(m_sandbox.injectFault(
        u"GetEArchiveInvoicesByDate"_s, fault, 0, 0, u"Disk dolu"_s,
        fault == TestSandbox::Fault::Gateway || fault == TestSandbox::Fault::GatewayFault ? 504 : 500));
    const QDateTime day(QDate::currentDate(), QTime(0, 0));
    auto answer = wait(client.GetEArchiveInvoicesByDate(m_ticket, day, day));
    QVERIFY(!answer.ok());
    QCOMPARE(int(answer.error().kind), kind);
    QCOMPARE(answer.error().message, message);
    QCOMPARE(answer.error().code, code);
    // None of these faults may be mistaken for a rejected ticket.
    QVERIFY(!isTicketRejected(answer.error()));
    // After the fault is cleared, the same client succeeds, so a failed call leaves it usable.
    m_sandbox.clearFaults();
    auto next = wait(client.GetEArchiveInvoicesByDate(m_ticket, day, day));
    QVERIFY2(next.ok(), qPrintable(next ? QString() : why(next.error())));
}

void TestIntegrationClient::enormousAnswer()
{
    // The fields are the service URL, the sandbox's CA file, a time-out of 10000 and an answer
    // limit of 4096 bytes. The limit appears as "4 KB" in the message.
    IntegrationClient::Config config{QUrl(m_sandbox.serviceUrl()), m_sandbox.caFile(), 10000, 4096};
    const IntegrationClient client(config);
    const QDate today = QDate::currentDate();
    auto pdf = wait(client.GetIncomingInvoicesByIssueDate(
        m_ticket, TestSandbox::demoCredentials().CorporateCode, QDateTime(today.addDays(-14), QTime(0, 0)),
        QDateTime(today, QTime(0, 0))));
    QVERIFY(!pdf.ok());
    QCOMPARE(
        pdf.error().message,
        u"Entegratör servisinin yanıtı çok büyük (GetIncomingInvoicesByIssueDate): 4 KB sınırı aşıldı."_s);
    // A value of its own, so that a list can ask for less, with the size the answer announced.
    QVERIFY(isAnswerTooLarge(pdf.error()));
    // The error carries the size the answer announced, which is larger than the 4096-byte limit.
    QVERIFY(tooLargeAnswerBytes(pdf.error()) > 4096);
}

void TestIntegrationClient::tlsVerification()
{
    // Without the sandbox's CA file its certificate cannot be verified. The detail must still say
    // why.
    IntegrationClient::Config untrusted{QUrl(m_sandbox.serviceUrl()), QString(), 5000};
    auto refused = wait(IntegrationClient(untrusted).GetFormsAuthenticationTicket(u"a"_s, u"b"_s, u"c"_s));
    QVERIFY(!refused.ok());
    QCOMPARE(refused.error().message,
             u"Entegratör servisinin sertifikası doğrulanamadı (GetFormsAuthenticationTicket)."_s);
    QVERIFY(!refused.error().detail.isEmpty());

    // The certificate names 127.0.0.1 and localhost, nothing else.
    QUrl otherName(m_sandbox.serviceUrl());
    // The host is changed to one the certificate does not name, so verification must fail.
    otherName.setHost(u"127.0.0.2"_s);
    auto wrongHost = wait(IntegrationClient({otherName, m_sandbox.caFile(), 5000})
                              .GetFormsAuthenticationTicket(u"a"_s, u"b"_s, u"c"_s));
    QVERIFY(!wrongHost.ok());

    // A missing CA file is a configuration error, reported before anything reaches the network.
    auto missingCa = wait(IntegrationClient({QUrl(m_sandbox.serviceUrl()), u"/yok/ca.pem"_s, 5000})
                              .GetFormsAuthenticationTicket(u"a"_s, u"b"_s, u"c"_s));
    QVERIFY(!missingCa.ok());
    QCOMPARE(missingCa.error().kind, ErrorKind::Config);

    // A scheme other than http or https is rejected as a configuration error.
    auto badUrl = wait(IntegrationClient({QUrl(u"ftp://127.0.0.1/x"_s), QString(), 5000})
                           .GetFormsAuthenticationTicket(u"a"_s, u"b"_s, u"c"_s));
    QVERIFY(!badUrl.ok());
    QCOMPARE(badUrl.error().kind, ErrorKind::Config);
}

void TestIntegrationClient::plainHttp()
{
    // A sandbox of its own, started with HTTPS off. Its client talks plain HTTP through the same
    // TicketCache path.
    TestSandbox::Options options;
    options.https = false;
    TestSandbox http(options);
    QVERIFY2(http.start(), qPrintable(http.errorString()));
    QVERIFY(http.baseUrl().startsWith(u"http://"_s));
    TicketCache cache(http.client(), TestSandbox::demoCredentials());
    auto answer = wait(cache.run([](const IntegrationClient &c, const QString &t) {
        return c.CheckCustomerTaxIdbyDate(t, registeredBuyer().vkn, QDateTime::currentDateTime());
    }));
    QVERIFY2(answer.ok(), qPrintable(answer ? QString() : why(answer.error())));
    QVERIFY(answer->CustomerInfoList.first().IsExist);
}

// A document goes out as headers and body in two writes; with Nagle's algorithm on, the body's end waited
// for the service to acknowledge the headers, which servers put off (40 ms), on every send.
void TestIntegrationClient::connectionsWithoutNagle()
{
    // Both schemes are checked, each against a fresh sandbox and its own port.
    for (const bool https : {true, false}) {
        TestSandbox::Options options;
        options.https = https;
        TestSandbox sandbox(options);
        QVERIFY2(sandbox.start(), qPrintable(sandbox.errorString()));
        TicketCache cache(sandbox.client(), TestSandbox::demoCredentials());
        // Several calls at once open several connections.
        std::vector<QCoro::Task<Result<EInvoiceCustomerListResult>>> calls;
        for (int i = 0; i < 3; ++i)
            calls.push_back(cache.run([](const IntegrationClient &c, const QString &t) {
                return c.CheckCustomerTaxIdbyDate(t, registeredBuyer().vkn, QDateTime::currentDateTime());
            }));
        for (auto &call : calls) {
            const auto answer = wait(std::move(call));
            QVERIFY2(answer.ok(), qPrintable(answer ? QString() : why(answer.error())));
        }
        // Relies on the finished calls' connections still being open in this process when the
        // descriptors are scanned.
        const QList<bool> connections = noDelayTo(sandbox.port());
        // An empty list fails the test instead of passing it with nothing checked.
        QVERIFY2(!connections.isEmpty(), https ? "https" : "http");
        QVERIFY2(!connections.contains(false), https ? "https" : "http");
    }
}

void TestIntegrationClient::downloadsAndWsdl()
{
    // The version file answers "ok" on its first line and the build's text on its second.
    const auto version = m_sandbox.get(u"/download/dornfeld/Versiyon.txt"_s);
    QCOMPARE(version.status, 200);
    const QStringList lines = QString::fromUtf8(version.body).split(u'\n');
    QCOMPARE(lines.value(0), u"ok"_s);
    QCOMPARE(lines.value(1), GetBuildInfo().text());
    // After setVersion, a different path segment gets the new answer. The notes follow an empty
    // line.
    QVERIFY(m_sandbox.setVersion(u"9.9.9.9"_s, {u"Yeni rapor"_s}));
    QCOMPARE(QString::fromUtf8(m_sandbox.get(u"/download/baska/Versiyon.txt"_s).body),
             u"ok\n9.9.9.9\n\nYeni rapor\n"_s);
    // A single 404 on downloads, and the next request for the version file shows it.
    QVERIFY(m_sandbox.injectFault(u"download"_s, TestSandbox::Fault::Http500, 1, 0, {}, 404));
    QCOMPARE(m_sandbox.get(u"/download/dornfeld/Versiyon.txt"_s).status, 404);
    // Deletes the version set above so that it does not carry into later tests.
    QVERIFY(m_sandbox.adminDelete(u"version"_s).contains(u"text"_s));

    const auto help = m_sandbox.get(u"/yardim.zip"_s);
    QCOMPARE(help.status, 200);
    // "PK\x03\x04" is the header a zip file starts with.
    QVERIFY(help.body.startsWith("PK\x03\x04"));
    QCOMPARE(m_sandbox.get(u"/download/dornfeld/Mervane.exe"_s).status, 404);

    const auto wsdl = m_sandbox.get(u"/IntegrationService.wsdl"_s);
    QCOMPARE(wsdl.status, 200);
    // Counts operation elements only in the SOAP binding namespace, so the WSDL's own operation
    // elements are not counted as well. The endpoint is taken from any element named address.
    QXmlStreamReader x(wsdl.body);
    int operations = 0;
    QString location;
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (x.name() == u"operation" && x.namespaceUri() == u"http://schemas.xmlsoap.org/wsdl/soap/")
            ++operations;
        if (x.name() == u"address")
            location = x.attributes().value(u"location"_s).toString();
    }
    QVERIFY2(!x.hasError(), qPrintable(x.errorString()));
    // 18 matches the number of distinct client operations this file calls.
    QCOMPARE(operations, 18);
    QCOMPARE(location, m_sandbox.serviceUrl());
}

void TestIntegrationClient::stateSurvivesRestart()
{
    TestSandbox::Options options;
    // keepState makes the sandbox keep its documents across stop and start.
    options.keepState = true;
    TestSandbox keeping(options);
    QVERIFY2(keeping.start(), qPrintable(keeping.errorString()));
    const QString uuid = keeping.addIncoming({{u"id"_s, u"KLC2026000000001"_s}});
    QVERIFY(!uuid.isEmpty());
    keeping.stop();
    QVERIFY(keeping.start());
    QCOMPARE(keeping.document(uuid).value(u"id"_s).toString(), u"KLC2026000000001"_s);
    // Four demo incoming documents plus the one added above gives 5.
    QCOMPARE(keeping.documents(u"incoming"_s).size(), 5);
}

// Creates a QCoreApplication, whose event loop the network calls and the awaited tasks need, and
// runs the test slots.
QTEST_GUILESS_MAIN(TestIntegrationClient)
#include "tst_integrationclient.moc"
