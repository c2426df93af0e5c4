// The sandbox's document handling on its own: sample documents pass the schema, summaries and
// renumbering, HTML through embedded or GİB's style sheet (and no file access from a stranger's sheet),
// PDF drawing, and the state's JSON round trip.
#include "Renderer.h"
#include "SandboxState.h"
#include "SoapService.h"
#include "TestPaths.h"
#include "UblDocument.h"
#include "Wsdl.h"
#include "document/RulesCheck.h"
#include "document/UblValidator.h"
#include "integrator/SoapCodec.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::sandbox;

namespace {

// Reads a file from the examples directory under the build-supplied EFATURA_UBLTR_DIR. If the file
// cannot be opened, qFatal ends the whole test run rather than failing one test.
QByteArray example(const QString &name)
{
    QFile f(QStringLiteral(EFATURA_UBLTR_DIR "/examples/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing example %s", qPrintable(name));
    return f.readAll();
}

// Builds a two-line invoice for the given customer id. The first line's description holds &, < and
// >, so XML escaping is exercised in every document made from it.
SampleInvoice sample(const QString &customerId)
{
    SampleInvoice s;
    s.issueDate = QDate(2024, 3, 5);
    s.issueTime = QTime(9, 7);
    s.supplier = {u"4820197360"_s, u"Örnek Filo A.Ş."_s, u"Çayır Cad. 5"_s,           u"Ataşehir"_s,
                  u"İstanbul"_s,   u"Kozyatağı"_s,       u"fatura@ornekfilo.com.tr"_s};
    s.customer = {customerId, u"Ayşe Nur Yılmaz"_s, QString(), QString(), QString(),
                  QString(),  u"ayse@example.com"_s};
    // Each line is description, quantity, unit price and tax percent. 2 × 1000 at 20% and 1 ×
    // 250.5 at 10% give the totals checked in summaryAndRenumbering.
    s.lines = {{u"Kiralama & bakım <özel>"_s, 2, 1000, 20}, {u"Sigorta"_s, 1, 250.5, 10}};
    return s;
}

} // namespace

// main() at the end runs this class under the offscreen platform.
class TestSandboxParts : public QObject {
    Q_OBJECT

private slots:
    void samplesPassTheSchema_data();
    void samplesPassTheSchema();
    void samplesPassTheRules();
    void answersLeaveOutEmptyTexts();
    void summaryAndRenumbering();
    void documentNumbers_data();
    void documentNumbers();
    void htmlFromExamples_data();
    void htmlFromExamples();
    void hostileStylesheetReadsNoFiles();
    void pdf();
    void stateRoundTrip();
    void seedRefusesBadInput();
    void wsdlDescribesTheMessages();
};

void TestSandboxParts::samplesPassTheSchema_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QString>("customer");
    QTest::addColumn<bool>("stylesheet");
    QTest::newRow("e-Fatura to a firm") << u"TICARIFATURA"_s << u"1827364511"_s << false;
    QTest::newRow("e-Arşiv to a person") << u"EARSIVFATURA"_s << u"10456789318"_s << false;
    // This row embeds a minimal XSLT, an empty stylesheet element, to check that a document
    // carrying its own style sheet still passes the schema.
    QTest::newRow("with its own style sheet") << u"TEMELFATURA"_s << u"1827364511"_s << true;
}

void TestSandboxParts::samplesPassTheSchema()
{
    QFETCH(QString, profile);
    QFETCH(QString, customer);
    QFETCH(bool, stylesheet);
    SampleInvoice s = sample(customer);
    s.profileId = profile;
    if (stylesheet)
        s.embeddedXslt =
            "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>";
    const QByteArray xml = makeInvoiceXml(s);
    const Status valid = UblValidator::validateInvoice(xml);
    // The error message is only read when validation failed, through Status's boolean conversion.
    QVERIFY2(valid.ok(), qPrintable(valid ? QString() : valid.error().message));
}

void TestSandboxParts::samplesPassTheRules()
{
    // Skipped when RulesChecker reports any reason it cannot run.
    if (!RulesChecker::unavailableReason().isEmpty())
        QSKIP("Saxon-HE and java are needed (scripts/setup installs them)");
    // What the sandbox's own documents are checked with: the blocking check, as each send is answered.
    RulesChecker rules;
    for (const auto &[profile, customer] :
         {std::pair{u"TICARIFATURA"_s, u"1827364511"_s}, std::pair{u"EARSIVFATURA"_s, u"10456789318"_s}}) {
        SampleInvoice s = sample(customer);
        s.profileId = profile;
        const bool earsiv = profile == u"EARSIVFATURA"_s;
        // The document is numbered before the check, and the rule set is chosen from the profile.
        const auto result = rules.checkNow(numberedAsByIntegrator(makeInvoiceXml(s)),
                                           earsiv ? RuleSet::EArsiv : RuleSet::EFatura);
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().fullText()));
        // ok() means the checker ran at all; an empty list means no rule fired.
        QVERIFY2(result->isEmpty(), qPrintable(ruleFailureText(result.value())));
    }
    // A broken one, checked right after by the same process.
    SampleInvoice s = sample(u"1827364511"_s);
    // "TICARI" is not a profile the rules accept. It must give exactly one failure whose message
    // quotes the value, from the same checker right after passing runs.
    s.profileId = u"TICARI"_s;
    const auto broken = rules.checkNow(numberedAsByIntegrator(makeInvoiceXml(s)), RuleSet::EFatura);
    QVERIFY(broken.ok());
    QCOMPARE(broken->size(), 1);
    QVERIFY(broken->first().message.contains(u"'TICARI'"_s));
}

void TestSandboxParts::answersLeaveOutEmptyTexts()
{
    using namespace efatura::integrator;
    InvoiceInfoResult r;
    r.UUID = u"5A0C1E22-7B1D-4C3F-9E2A-6D4B8F0A1C35"_s;
    r.StatusCode = 1300;
    // The lean encoding leaves out empty text elements but always writes numeric ones.
    const QByteArray lean = SoapService::encodeResponse(Operation::GetInvoicePDF, r);
    QVERIFY(lean.contains("<UUID>5A0C1E22"));
    QVERIFY(lean.contains("<StatusCode>1300</StatusCode>"));
    QVERIFY(lean.contains("<ErrorCode>0</ErrorCode>")); // numbers are always there
    QVERIFY(!lean.contains("StatusDescription"));
    QVERIFY(!lean.contains("InvoiceId"));
    QVERIFY(!lean.contains("ServiceResultDescription"));

    // setFullAnswers is a static setting, so it is reset right after use and later encodings stay
    // lean.
    SoapService::setFullAnswers(true);
    const QByteArray full = SoapService::encodeResponse(Operation::GetInvoicePDF, r);
    SoapService::setFullAnswers(false);
    // Either form of an empty element is accepted.
    QVERIFY(full.contains("<StatusDescription/>") ||
            full.contains("<StatusDescription></StatusDescription>"));
    QVERIFY(full.contains("InvoiceId"));
    // Both read back the same: an absent text is the empty text.
    const auto a = SoapCodec::decodeResponse<InvoiceInfoResult>(Operation::GetInvoicePDF, lean);
    const auto b = SoapCodec::decodeResponse<InvoiceInfoResult>(Operation::GetInvoicePDF, full);
    QVERIFY(a.ok() && b.ok());
    QCOMPARE(a->UUID, b->UUID);
    QCOMPARE(a->StatusDescription, QString());
    QCOMPARE(b->StatusDescription, QString());
    QCOMPARE(a->StatusCode, 1300);
    // A request always carries every parameter, the empty map code too.
    const auto request = SoapCodec::encodeRequest(
        Operation::SendBase64StringInvoice, {u"T"_s, u"Ubl"_s, u"PD94"_s, u"FIRMA"_s, QString(), u"pk"_s});
    QVERIFY(request.ok());
    QVERIFY(request->contains("<MapCode></MapCode>") || request->contains("<MapCode/>"));
}

void TestSandboxParts::summaryAndRenumbering()
{
    SampleInvoice s = sample(u"10456789318"_s);
    // A fixed UUID, so the summary's uuid can be compared with it.
    s.uuid = u"11111111-2222-3333-4444-555555555555"_s;
    const QByteArray xml = makeInvoiceXml(s);
    const auto summary = readUbl(xml);
    QVERIFY(summary.ok());
    QCOMPARE(summary->uuid, s.uuid);
    QCOMPARE(summary->supplierId, u"4820197360"_s);
    QCOMPARE(summary->customerId, u"10456789318"_s);
    QCOMPARE(summary->customerName, u"Ayşe Nur Yılmaz"_s); // a person: first and family name
    QCOMPARE(summary->issueDate, QDate(2024, 3, 5));
    QCOMPARE(summary->issueTime, QTime(9, 7));
    QCOMPARE(summary->payableAmount, u"2675.55"_s); // 2000 + 400 + 250.50 + 25.05
    // 400 + 25.05 from the two lines' taxes.
    QCOMPARE(summary->taxTotalAmount, u"425.05"_s);

    // The renumbered document must still pass the schema and report the new id.
    const auto renumbered = replaceDocumentId(xml, u"ZEA2024000000042"_s);
    QVERIFY(renumbered.ok());
    QVERIFY(UblValidator::validateInvoice(renumbered.value()).ok());
    QCOMPARE(readUbl(renumbered.value())->id, u"ZEA2024000000042"_s);
    // Only the document's own number changes, not the line numbers.
    QCOMPARE(renumbered->count("<cbc:ID>1</cbc:ID>"), xml.count("<cbc:ID>1</cbc:ID>"));

    // A shipped example covers fields the sample does not fill: the allowance total and the
    // payment due date.
    const auto examples = readUbl(example(u"TicariFaturaOrnegi.xml"_s));
    QVERIFY(examples.ok());
    QCOMPARE(examples->id, u"GIB2009000000011"_s);
    QCOMPARE(examples->allowanceTotalAmount, u"786.90"_s);
    QCOMPARE(examples->paymentDueDate, QDate(2008, 11, 25));

    // XML that is not an invoice and input that is not XML are both refused.
    QVERIFY(!readUbl("<a/>").ok());
    QVERIFY(!readUbl("not xml").ok());
}

// The rows pin the number form: three uppercase letters or digits, a four-digit year and a
// nine-digit sequence, 16 characters in all. A lower-case prefix, 15 characters, a year starting
// with 19 and a draft name are refused.
void TestSandboxParts::documentNumbers_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("valid");
    QTest::newRow("GİB form") << u"ABC2024000000017"_s << true;
    QTest::newRow("digits in prefix") << u"Z1A2099999999999"_s << true;
    QTest::newRow("lower case") << u"abc2024000000017"_s << false;
    QTest::newRow("short") << u"ABC202400000017"_s << false;
    QTest::newRow("last century") << u"ABC1999000000017"_s << false;
    QTest::newRow("draft") << u"TASLAK"_s << false;
}

void TestSandboxParts::documentNumbers()
{
    QFETCH(QString, id);
    QFETCH(bool, valid);
    QCOMPARE(isDocumentNumber(id), valid);
}

// "general" is expected when the document brings no style sheet of its own or an empty attachment,
// and "embedded" when it carries one.
void TestSandboxParts::htmlFromExamples_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("no sheet of its own") << u"TicariFaturaOrnegi.xml"_s << u"general"_s;
    QTest::newRow("withholding") << u"TEVKIFAT.xml"_s << u"general"_s;
    QTest::newRow("embedded sheet") << u"TEKNOLOJI_DESTEK.xml"_s << u"embedded"_s;
    QTest::newRow("e-Arşiv, embedded") << u"YTB_Satıs_EArşiv.xml"_s << u"embedded"_s;
    QTest::newRow("empty attachment: GİB's sheet") << u"IHRACAT.xml"_s << u"general"_s;
}

void TestSandboxParts::htmlFromExamples()
{
    QFETCH(QString, file);
    QFETCH(QString, sheet);
    const QByteArray xml = example(file);
    // Rendering reports which sheet produced the HTML.
    const Rendering r = renderHtml(xml);
    QCOMPARE(r.stylesheet, sheet);
    QVERIFY(r.html.contains("<html") || r.html.contains("<HTML"));
    // The document number read by readUbl must appear in the output, which shows the
    // transformation filled in content.
    QVERIFY2(r.html.contains(readUbl(xml)->id.toUtf8()), qPrintable(file));
}

void TestSandboxParts::hostileStylesheetReadsNoFiles()
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(u"gizli.xml"_s);
    QFile f(secret);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<s>PAROLA-123</s>");
    f.close();
    SampleInvoice s = sample(u"1827364511"_s);
    s.embeddedXslt =
        QByteArray("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                   "<xsl:template match=\"/\"><html><body><xsl:value-of select=\"document('file://") +
        secret.toUtf8() + "')/s\"/></body></html></xsl:template></xsl:stylesheet>";
    const Rendering r = renderHtml(makeInvoiceXml(s));
    QVERIFY(!r.html.contains("PAROLA-123"));
    QVERIFY(r.html.contains("<html")); // falls back to GİB's sheet
}

// Renders the sample to PDF. Over 5000 bytes rules out a near-empty document.
void TestSandboxParts::pdf()
{
    const auto pdf = renderPdf(makeInvoiceXml(sample(u"1827364511"_s)));
    QVERIFY2(pdf.ok(), qPrintable(pdf ? QString() : pdf.error().message));
    QVERIFY(pdf->startsWith("%PDF"));
    QVERIFY(pdf->size() > 5000);
}

void TestSandboxParts::stateRoundTrip()
{
    SandboxState state;
    state.seedDemo();
    // seedDemo creates four documents, and an unknown ticket maps to no account.
    QCOMPARE(state.documents.size(), 4);
    QVERIFY(state.accountOfTicket(u"yok"_s) == nullptr);
    const QString ticket = state.issueTicket(state.accounts.first());
    QVERIFY(state.accountOfTicket(ticket) != nullptr);
    state.outbox.append({QDateTime(QDate(2024, 3, 5), QTime(9, 0)), u"ORNEKFILO"_s, u"a@b.c"_s, u"d@e.f"_s,
                         u"U"_s, u"EAR2024000000001"_s, u"EArchive"_s, 1234});
    // A changed answer checks that document state set after seeding is written out too.
    state.documents[1].answer = u"accepted"_s;

    SandboxState copy;
    const Status read = copy.fromJson(state.toJson());
    QVERIFY2(read.ok(), qPrintable(read ? QString() : read.error().message));
    QCOMPARE(copy.documents.size(), 4);
    QCOMPARE(copy.documents.at(1).answer, u"accepted"_s);
    QCOMPARE(copy.documents.at(1).summary.uuid, state.documents.at(1).summary.uuid);
    // The document is still found with its UUID in lower case.
    QVERIFY(copy.document(u"ORNEKFILO"_s, state.documents.at(2).uuid().toLower()) != nullptr);
    QCOMPARE(copy.outbox.size(), 1);
    QCOMPARE(copy.users.size(), state.users.size());
    // Tickets are not part of the JSON, so the copy has none.
    QVERIFY(copy.accountOfTicket(ticket) == nullptr); // tickets do not survive a restart
    // The copy is built only from JSON, yet it continues the numbering, so the next number ends in
    // 105.
    QCOMPARE(copy.nextNumber(u"ORNEKFILO"_s, u"GLN"_s, QDate::currentDate().year()).right(3), u"105"_s);
}

void TestSandboxParts::seedRefusesBadInput()
{
    SandboxState state;
    // An account with only a login name is refused, as is an incoming document whose XML is not an
    // invoice.
    QVERIFY(
        !state
             .applySeed(QJsonObject{{u"accounts"_s, QJsonArray{QJsonObject{{u"loginName"_s, u"x"_s}}}}}, true)
             .ok());
    QVERIFY(
        !state.applySeed(QJsonObject{{u"incoming"_s, QJsonArray{QJsonObject{{u"xml"_s, u"<a/>"_s}}}}}, true)
             .ok());
    // An incoming entry with only an issue date is accepted. It yields one generated document
    // numbered with the GLN prefix, and its customer id is the seeded account's vkn.
    QVERIFY(state
                .applySeed(
                    QJsonObject{{u"accounts"_s, QJsonArray{QJsonObject{{u"corporateCode"_s, u"X"_s},
                                                                       {u"vkn"_s, u"1234567890"_s}}}},
                                {u"incoming"_s, QJsonArray{QJsonObject{{u"issueDate"_s, u"2024-03-05"_s}}}}},
                    true)
                .ok());
    QCOMPARE(state.documents.size(), 1);
    QCOMPARE(state.documents.first().summary.id, u"GLN2024000000001"_s);
    QCOMPARE(state.documents.first().summary.customerId, u"1234567890"_s);
}

namespace {

// The body's first element as a document of its own.
xmlDoc *bodyElement(const QByteArray &envelope)
{
    xmlDoc *doc =
        xmlReadMemory(envelope.constData(), int(envelope.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (!doc)
        return nullptr;
    xmlNode *n = xmlDocGetRootElement(doc);    // Envelope
    n = n ? xmlFirstElementChild(n) : nullptr; // Body
    n = n ? xmlFirstElementChild(n) : nullptr;
    xmlDoc *out = nullptr;
    if (n) {
        out = xmlNewDoc(BAD_CAST "1.0");
        xmlDocSetRootElement(out, xmlDocCopyNode(n, out, 1));
        xmlReconciliateNs(out, xmlDocGetRootElement(out));
    }
    xmlFreeDoc(doc);
    return out;
}

} // namespace

void TestSandboxParts::wsdlDescribesTheMessages()
{
    // The WSDL's own schema, taken out as a document, must accept what the client sends and what the
    // sandbox answers, so standard SOAP tooling reads the same messages.
    const QByteArray description = wsdl(u"https://127.0.0.1:1/IntegrationService.asmx"_s);
    xmlDoc *wsdlDoc =
        xmlReadMemory(description.constData(), int(description.size()), nullptr, nullptr, XML_PARSE_NONET);
    QVERIFY(wsdlDoc);
    // The schema is taken from the first child of the WSDL root, which must be types.
    xmlNode *types = xmlFirstElementChild(xmlDocGetRootElement(wsdlDoc));
    QVERIFY(types && xmlStrcmp(types->name, BAD_CAST "types") == 0);
    xmlDoc *schemaDoc = xmlNewDoc(BAD_CAST "1.0");
    xmlNode *schemaRoot = xmlDocCopyNode(xmlFirstElementChild(types), schemaDoc, 1);
    xmlDocSetRootElement(schemaDoc, schemaRoot);
    // Type references ("s:string", "tns:Result") name prefixes declared on the WSDL's root.
    for (xmlNs *ns = xmlDocGetRootElement(wsdlDoc)->nsDef; ns; ns = ns->next)
        if (!xmlSearchNs(schemaDoc, schemaRoot, ns->prefix))
            xmlNewNs(schemaRoot, ns->href, ns->prefix);
    xmlReconciliateNs(schemaDoc, schemaRoot);
    xmlSchemaParserCtxt *parser = xmlSchemaNewDocParserCtxt(schemaDoc);
    xmlSchema *schema = xmlSchemaParse(parser);
    // The schema must parse once the namespace declarations are in place.
    QVERIFY(schema);
    xmlSchemaValidCtxt *valid = xmlSchemaNewValidCtxt(schema);

    QList<std::pair<QString, QByteArray>> messages;
    QDir requests(test::dataPath(u"integrator/requests"_s));
    for (const QString &name : requests.entryList({u"*.xml"_s})) {
        QFile f(requests.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        messages.append({name, f.readAll()});
    }
    // The count pins the set of recorded requests, so an added or removed file shows here.
    QCOMPARE(messages.size(), 18);
    SandboxState state;
    state.seedDemo();
    integrator::InvoicePackResult pack;
    // A list answer built from the demo documents, with one option each so the nested types are
    // validated too.
    for (const Document &d : state.documents) {
        integrator::InvoiceInfoResult i;
        i.UUID = d.uuid();
        i.Issuedate = QDateTime(d.summary.issueDate, QTime(0, 0));
        i.TaxTotalAmount = d.summary.taxTotalAmount;
        i.Options = {{1, u"k"_s, u"v"_s}};
        pack.Invoices.append(i);
    }
    using integrator::Operation;
    using integrator::SoapService;
    messages.append(
        {u"list"_s, SoapService::encodeResponse(Operation::GetIncomingInvoicesByIssueDate, pack)});
    messages.append(
        {u"ticket"_s, SoapService::encodeResponse(Operation::GetFormsAuthenticationTicket, u"T"_s)});
    integrator::EArchiveStateResult archive;
    // Each list holds one default element so its item type is checked against the schema.
    archive.Invoices = {integrator::InvoiceStateResult{}};
    messages.append(
        {u"earsiv"_s, SoapService::encodeResponse(Operation::SendBase64StringEArchiveData, archive)});
    integrator::SendEMailResult mail;
    mail.PdfAsBinary = "%PDF";
    messages.append({u"mail"_s, SoapService::encodeResponse(Operation::SendInvoiceAsEmail, mail)});
    integrator::EInvoiceCustomerListResult customers;
    customers.CustomerInfoList = {integrator::EInvoiceCustomerResult{}};
    messages.append(
        {u"customers"_s, SoapService::encodeResponse(Operation::CheckCustomerTaxIdbyDate, customers)});

    // Each body is validated on its own, and a failure names its message.
    for (const auto &[name, envelope] : messages) {
        xmlDoc *body = bodyElement(envelope);
        QVERIFY2(body, qPrintable(name));
        const int rc = xmlSchemaValidateDoc(valid, body);
        xmlFreeDoc(body);
        QVERIFY2(rc == 0, qPrintable(name));
    }
    // And it is not a schema that takes anything: parameters out of order are refused.
    xmlDoc *swapped = bodyElement(
        R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><AcceptInvoice xmlns="http://tempuri.org/"><UUID>u</UUID><Ticket>t</Ticket></AcceptInvoice></s:Body></s:Envelope>)");
    QVERIFY(swapped);
    QVERIFY(xmlSchemaValidateDoc(valid, swapped) != 0);
    xmlFreeDoc(swapped);
    // The validation context, schema, parser context and documents are freed in the reverse order
    // of creation.
    xmlSchemaFreeValidCtxt(valid);
    xmlSchemaFree(schema);
    xmlSchemaFreeParserCtxt(parser);
    xmlFreeDoc(schemaDoc);
    xmlFreeDoc(wsdlDoc);
}

int main(int argc, char *argv[])
{
    // Set before QGuiApplication is built, so the test runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestSandboxParts test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sandboxparts.moc"
