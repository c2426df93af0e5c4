/*
 * Reads and writes UBL invoices for the sandbox. On the reading side, parse loads a document with
 * libxml2 and accepts only an Invoice root in the UBL invoice namespace. The XPath helper, which
 * registers the inv, cac and cbc prefixes, then serves checkArithmetic, readUbl and
 * replaceDocumentId. Each of these parses its input afresh and frees it on return. checkArithmetic
 * recomputes line, tax and document totals within per-line or per-subtotal cent tolerances and
 * reports the first mismatch. On the writing side, makeInvoiceXml uses UblWriter over
 * QXmlStreamWriter to build a sample invoice from SampleInvoice, computing its line, tax and total
 * amounts in doubles.
 */
#include "UblDocument.h"

#include "common/Decimal.h"
#include "document/UblNamespaces.h"

#include <QMap>
#include <QRegularExpression>
#include <QUuid>
#include <QXmlStreamWriter>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cmath>
#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace efatura::sandbox {

namespace {

using ubl::CacNs;
using ubl::CbcNs;
using ubl::ExtNs;
using ubl::InvoiceNs;

// Deleters for std::unique_ptr, so parsed documents, XPath contexts and results are freed on every
// return path.
struct DocFree {
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};
struct ContextFree {
    void operator()(xmlXPathContext *c) const { xmlXPathFreeContext(c); }
};
struct ObjectFree {
    void operator()(xmlXPathObject *o) const { xmlXPathFreeObject(o); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// Swallows libxml2's generic error output. The failure reason is read back through xmlGetLastError
// instead.
void silence(void *, const char *, ...) {}

Result<Doc> parse(const QByteArray &xml)
{
    // Sets the handler for libxml2 in the whole process, not only for this parse.
    xmlSetGenericErrorFunc(nullptr, silence);
    // NONET stops the parser from fetching anything over the network. NOERROR and NOWARNING keep
    // libxml2 from printing reports of its own.
    xmlDoc *doc = xmlReadMemory(xml.constData(), int(xml.size()), "document.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // The error carries the parser's message and, when there is one, its line number.
    if (!doc) {
        const xmlError *e = xmlGetLastError();
        const QString why = e && e->message ? QString::fromUtf8(e->message).trimmed() : u"bilinmeyen hata"_s;
        return makeError(ErrorKind::Input, u"Belge XML olarak okunamadı: %1"_s.arg(why), why,
                         e ? e->line : 0);
    }
    Doc d(doc);
    const xmlNode *root = xmlDocGetRootElement(doc);
    // Both the local name and the namespace URI must match, so an Invoice element in another
    // namespace is rejected.
    if (!root || xmlStrcmp(root->name, BAD_CAST "Invoice") != 0 || !root->ns ||
        xmlStrcmp(root->ns->href, BAD_CAST InvoiceNs) != 0)
        return makeError(ErrorKind::Input, u"Belge bir UBL faturası (Invoice) değil"_s);
    return d;
}

// Evaluates XPath expressions over one parsed document. The returned node pointers belong to that
// document and are valid only while it lives.
class XPath {
public:
    // Only inv, cac and cbc are registered, so an expression using the ext prefix would not
    // evaluate.
    explicit XPath(xmlDoc *doc) : m_ctx(xmlXPathNewContext(doc))
    {
        xmlXPathRegisterNs(m_ctx.get(), BAD_CAST "inv", BAD_CAST InvoiceNs);
        xmlXPathRegisterNs(m_ctx.get(), BAD_CAST "cac", BAD_CAST CacNs);
        xmlXPathRegisterNs(m_ctx.get(), BAD_CAST "cbc", BAD_CAST CbcNs);
    }

    QList<xmlNode *> nodes(const char *expression, xmlNode *context = nullptr)
    {
        // The context node is reset on every call, so relative expressions such as "cbc:ID" are
        // evaluated against the given node, or against the root when none is given.
        m_ctx->node = context ? context : xmlDocGetRootElement(m_ctx->doc);
        std::unique_ptr<xmlXPathObject, ObjectFree> o(
            xmlXPathEvalExpression(BAD_CAST expression, m_ctx.get()));
        QList<xmlNode *> out;
        // A failed or non-node-set result, such as a number or string expression, gives an empty
        // list.
        if (o && o->type == XPATH_NODESET && o->nodesetval)
            for (int i = 0; i < o->nodesetval->nodeNr; ++i)
                out.append(o->nodesetval->nodeTab[i]);
        return out;
    }

    // Text of the first match only, trimmed. It is empty when nothing matches, so a missing
    // element and an empty one look the same.
    QString text(const char *expression, xmlNode *context = nullptr)
    {
        const auto n = nodes(expression, context);
        return n.isEmpty() ? QString() : content(n.first());
    }

    // The content includes the text of all descendants, not only the node's own text child.
    static QString content(xmlNode *node)
    {
        xmlChar *c = xmlNodeGetContent(node);
        const QString s = QString::fromUtf8(reinterpret_cast<const char *>(c)).trimmed();
        xmlFree(c);
        return s;
    }

private:
    std::unique_ptr<xmlXPathContext, ContextFree> m_ctx;
};

// An organisation's PartyName wins. Otherwise the person's first and family names are joined, and
// trimming removes the space when one of them is missing.
QString partyName(XPath &x, xmlNode *party)
{
    const QString name = x.text("cac:PartyName/cbc:Name", party);
    if (!name.isEmpty())
        return name;
    const QString first = x.text("cac:Person/cbc:FirstName", party);
    const QString family = x.text("cac:Person/cbc:FamilyName", party);
    return (first + u' ' + family).trimmed();
}

QString partyId(XPath &x, xmlNode *party)
{
    // An identification tagged VKN or TCKN is preferred. Failing that, the first identification of
    // any scheme is used.
    QString id = x.text("cac:PartyIdentification/cbc:ID[@schemeID='VKN' or @schemeID='TCKN']", party);
    if (id.isEmpty())
        id = x.text("cac:PartyIdentification/cbc:ID", party);
    return id;
}

// Empty or unparseable text becomes the default Decimal, the same value the sums below start from,
// so a missing amount does not stop a check.
Decimal number(const QString &text)
{
    return Decimal::fromString(text).value_or(Decimal());
}

// Adds the values of every node the expression matches. Each one goes through number(), so a bad
// value adds the default Decimal.
Decimal sumOf(XPath &x, const char *expression, xmlNode *context = nullptr)
{
    Decimal total;
    for (xmlNode *n : x.nodes(expression, context))
        total += number(XPath::content(n));
    return total;
}

// Absolute difference, compared against the tolerances below.
Decimal distance(const Decimal &a, const Decimal &b)
{
    const Decimal d = a - b;
    return d.isNegative() ? -d : d;
}

} // namespace

// Returns the first arithmetic mismatch, with what was written and what was computed to two
// decimals, or an empty Status when everything agrees. Unparseable input returns the parse error.
Status checkArithmetic(const QByteArray &xml)
{
    auto doc = parse(xml);
    if (!doc)
        return doc.error();
    XPath x(doc->get());
    // One kuruş. The line check uses it as its tolerance, and the totals multiply it by a count.
    const Decimal kurus = *Decimal::fromString(u"0.01");
    const auto wrong = [](const QString &what, const Decimal &written, const Decimal &computed) {
        return makeError(ErrorKind::Input, u"%1 %2 yazılmış, hesaplanan %3"_s.arg(what, written.toFixed(2),
                                                                                  computed.toFixed(2)));
    };
    // Only invoice lines directly under the root are counted. Their sums feed the
    // LegalMonetaryTotal checks further down.
    const QList<xmlNode *> lines = x.nodes("/inv:Invoice/cac:InvoiceLine");
    Decimal lineAmounts, lineAllowances, lineCharges;
    // Line allowances and charges are summed for every line, including lines with no Price that
    // skip their own check.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        xmlNode *line = lines.at(i);
        const Decimal amount = number(x.text("cbc:LineExtensionAmount", line));
        const Decimal allowances =
            sumOf(x, "cac:AllowanceCharge[cbc:ChargeIndicator='false']/cbc:Amount", line);
        const Decimal charges = sumOf(x, "cac:AllowanceCharge[cbc:ChargeIndicator='true']/cbc:Amount", line);
        lineAmounts += amount;
        lineAllowances += allowances;
        lineCharges += charges;
        const QString price = x.text("cac:Price/cbc:PriceAmount", line);
        if (price.isEmpty())
            continue;
        // A line's amount must equal quantity × price − allowances + charges, rounded to cents.
        // For example, 2 × 150.00 − 10.00 = 290.00. A written 290.01 passes, because the distance
        // must exceed 0.01 to fail, while 290.02 fails.
        const Decimal computed =
            (number(x.text("cbc:InvoicedQuantity", line)) * number(price) - allowances + charges).rounded(2);
        if (kurus < distance(amount, computed))
            return wrong(
                u"Satır %1: LineExtensionAmount (miktar × birim fiyat − iskonto + artırım)"_s.arg(i + 1),
                amount, computed);
    }
    // Both TaxTotal and WithholdingTaxTotal must match the sum of their own subtotals.
    for (xmlNode *total : x.nodes("/inv:Invoice/cac:TaxTotal | /inv:Invoice/cac:WithholdingTaxTotal")) {
        const Decimal amount = number(x.text("cbc:TaxAmount", total));
        const Decimal subtotals = sumOf(x, "cac:TaxSubtotal/cbc:TaxAmount", total);
        // Each subtotal may add one cent of rounding, with at least one cent allowed even when
        // there are no subtotals. Three subtotals, for example, allow 0.03.
        const Decimal allowed =
            Decimal::fromInteger(std::max<qsizetype>(1, x.nodes("cac:TaxSubtotal", total).size())) * kurus;
        if (allowed < distance(amount, subtotals))
            return wrong(u"%1/TaxAmount (alt toplamların toplamı)"_s.arg(
                             QString::fromUtf8(reinterpret_cast<const char *>(total->name))),
                         amount, subtotals);
    }
    // Document totals allow one cent per invoice line, and at least one cent.
    const Decimal allowed = Decimal::fromInteger(std::max<qsizetype>(1, lines.size())) * kurus;
    const auto total = [&](const char *name) {
        return x.text((QByteArray("/inv:Invoice/cac:LegalMonetaryTotal/cbc:") + name).constData());
    };
    const Decimal documentAllowances =
        sumOf(x, "/inv:Invoice/cac:AllowanceCharge[cbc:ChargeIndicator='false']/cbc:Amount");
    const Decimal documentCharges =
        sumOf(x, "/inv:Invoice/cac:AllowanceCharge[cbc:ChargeIndicator='true']/cbc:Amount");
    // Only the document-level TaxTotal subtotals count here. Line-level TaxTotal elements sit
    // under InvoiceLine and are not matched.
    const Decimal taxes = sumOf(x, "/inv:Invoice/cac:TaxTotal/cac:TaxSubtotal/cbc:TaxAmount");
    const Decimal withheld = sumOf(x, "/inv:Invoice/cac:WithholdingTaxTotal/cac:TaxSubtotal/cbc:TaxAmount");
    const Decimal taxExclusive = number(total("TaxExclusiveAmount"));
    const Decimal taxInclusive = number(total("TaxInclusiveAmount"));
    struct Check {
        const char *name;
        Decimal computed;
        const char16_t *how;
    };
    // Expected totals. Two lines of 100 and 200 with no allowances give LineExtensionAmount and
    // TaxExclusiveAmount 300. With taxes of 60, TaxInclusiveAmount is 360. With 10 withheld and
    // nothing prepaid or rounded, PayableAmount is 350, all within 0.02. TaxInclusiveAmount builds
    // on the written TaxExclusiveAmount, so each check tests one step.
    QList<Check> checks = {
        {"LineExtensionAmount", lineAmounts + lineAllowances - lineCharges,
         u"satırların iskonto öncesi toplamı"},
        {"TaxExclusiveAmount", lineAmounts - documentAllowances + documentCharges,
         u"satır tutarlarının toplamı"},
        {"TaxInclusiveAmount", taxExclusive + taxes, u"TaxExclusiveAmount + vergiler"},
        {"PayableAmount",
         taxInclusive - withheld - number(total("PrepaidAmount")) + number(total("PayableRoundingAmount")),
         u"TaxInclusiveAmount − tevkifat"},
    };
    // AllowanceTotalAmount is checked only when the invoice writes it.
    if (!total("AllowanceTotalAmount").isEmpty())
        checks.append({"AllowanceTotalAmount", lineAllowances + documentAllowances, u"iskontoların toplamı"});
    // The checks run in list order, and the first failing one is reported.
    for (const Check &c : checks) {
        const Decimal written = number(total(c.name));
        if (allowed < distance(written, c.computed))
            return wrong(
                u"LegalMonetaryTotal/%1 (%2)"_s.arg(QString::fromLatin1(c.name), QString::fromUtf16(c.how)),
                written, c.computed);
    }
    return {};
}

// Accepts only the sixteen-character form: three upper-case letters or digits, then "20" and two
// digits, then nine digits.
bool isDocumentNumber(const QString &id)
{
    static const QRegularExpression pattern(u"^[A-Z0-9]{3}20[0-9]{2}[0-9]{9}$"_s);
    return pattern.match(id).hasMatch();
}

// Collects the summary fields. Missing elements leave empty strings or invalid dates. A parse
// failure is returned as the error.
Result<UblSummary> readUbl(const QByteArray &xml)
{
    auto doc = parse(xml);
    if (!doc)
        return doc.error();
    XPath x(doc->get());
    UblSummary s;
    s.id = x.text("/inv:Invoice/cbc:ID");
    s.uuid = x.text("/inv:Invoice/cbc:UUID");
    s.profileId = x.text("/inv:Invoice/cbc:ProfileID");
    s.invoiceTypeCode = x.text("/inv:Invoice/cbc:InvoiceTypeCode");
    s.currency = x.text("/inv:Invoice/cbc:DocumentCurrencyCode");
    // Only the first ten characters are read, so a time-zone suffix on the date is ignored.
    s.issueDate = QDate::fromString(x.text("/inv:Invoice/cbc:IssueDate").left(10), Qt::ISODate);
    const QString time = x.text("/inv:Invoice/cbc:IssueTime");
    // Only HH:mm:ss is read, so fractions and zones are dropped. A missing or unreadable time
    // becomes midnight.
    s.issueTime = QTime::fromString(time.left(8), u"HH:mm:ss"_s);
    if (!s.issueTime.isValid())
        s.issueTime = QTime(0, 0);

    const auto supplier = x.nodes("/inv:Invoice/cac:AccountingSupplierParty/cac:Party");
    if (!supplier.isEmpty()) {
        s.supplierId = partyId(x, supplier.first());
        s.supplierName = partyName(x, supplier.first());
    }
    const auto customer = x.nodes("/inv:Invoice/cac:AccountingCustomerParty/cac:Party");
    if (!customer.isEmpty()) {
        s.customerId = partyId(x, customer.first());
        s.customerName = partyName(x, customer.first());
        s.customerEmail = x.text("cac:Contact/cbc:ElectronicMail", customer.first());
    }
    s.payableAmount = x.text("/inv:Invoice/cac:LegalMonetaryTotal/cbc:PayableAmount");
    s.allowanceTotalAmount = x.text("/inv:Invoice/cac:LegalMonetaryTotal/cbc:AllowanceTotalAmount");
    s.chargeTotalAmount = x.text("/inv:Invoice/cac:LegalMonetaryTotal/cbc:ChargeTotalAmount");
    // Only the first document-level TaxTotal is read. Withholding totals are not included.
    s.taxTotalAmount = x.text("/inv:Invoice/cac:TaxTotal[1]/cbc:TaxAmount");
    // The due date is taken from PaymentMeans when present, otherwise from PaymentTerms.
    QString due = x.text("/inv:Invoice/cac:PaymentMeans/cbc:PaymentDueDate");
    if (due.isEmpty())
        due = x.text("/inv:Invoice/cac:PaymentTerms/cbc:PaymentDueDate");
    s.paymentDueDate = QDate::fromString(due.left(10), Qt::ISODate);
    s.orderReference = x.text("/inv:Invoice/cac:OrderReference/cbc:ID");
    s.sendingType = x.text(
        "/inv:Invoice/cac:AdditionalDocumentReference[cbc:DocumentTypeCode='SendingType']/cbc:DocumentType");

    // The first attachment whose file name ends in .xsl or .xslt, in either case, and that decodes
    // to non-empty data is kept. Any later ones are not looked at.
    for (xmlNode *object : x.nodes("/inv:Invoice/cac:AdditionalDocumentReference/cac:Attachment/"
                                   "cbc:EmbeddedDocumentBinaryObject")) {
        xmlChar *fn = xmlGetProp(object, BAD_CAST "filename");
        const QString filename = QString::fromUtf8(reinterpret_cast<const char *>(fn));
        xmlFree(fn);
        if (!filename.endsWith(u".xslt"_s, Qt::CaseInsensitive) &&
            !filename.endsWith(u".xsl"_s, Qt::CaseInsensitive))
            continue;
        QByteArray compact = XPath::content(object).toLatin1();
        // Line breaks and blanks inside the Base64 text are removed first, because the strict
        // decode below would otherwise fail on them.
        compact.replace('\r', "").replace('\n', "").replace(' ', "").replace('\t', "");
        // With AbortOnBase64DecodingErrors, invalid Base64 fails the decode. That attachment is
        // then skipped and the search goes on.
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty()) {
            s.embeddedXslt = decoded.decoded;
            break;
        }
    }
    return s;
}

// Gives the invoice a new number: only the first cbc:ID directly under the root changes. The whole
// document is then written out again as UTF-8.
Result<QByteArray> replaceDocumentId(const QByteArray &xml, const QString &id)
{
    auto doc = parse(xml);
    if (!doc)
        return doc.error();
    XPath x(doc->get());
    const auto nodes = x.nodes("/inv:Invoice/cbc:ID");
    if (nodes.isEmpty())
        return makeError(ErrorKind::Input, u"Belgede cbc:ID yok"_s);
    const QByteArray value = id.toUtf8();
    // Clearing first removes the old text, so the new value replaces it instead of being appended.
    xmlNodeSetContent(nodes.first(), nullptr);
    xmlNodeAddContentLen(nodes.first(), BAD_CAST value.constData(), int(value.size()));
    xmlChar *out = nullptr;
    int size = 0;
    // The output is a fresh serialization by libxml2, so the bytes can differ from the input
    // outside the ID too.
    xmlDocDumpMemoryEnc(doc->get(), &out, &size, "UTF-8");
    QByteArray result(reinterpret_cast<const char *>(out), size);
    xmlFree(out);
    return result;
}

// ---------------------------------------------------------------------------------------------------
// Sample documents

namespace {

// Rounds to cents and always prints two decimals: 1200 gives "1200.00" and 33.333 gives "33.33".
QString money(double v)
{
    return QString::number(std::round(v * 100.0) / 100.0, 'f', 2);
}

// Small helpers over QXmlStreamWriter. cbc writes a complete leaf element in the cbc namespace,
// while start and end open and close cac aggregate elements. Each start must be matched by an end.
class UblWriter {
public:
    explicit UblWriter(QByteArray *out) : w(out) {}

    // Attributes are written before the text, as QXmlStreamWriter requires.
    void cbc(const QString &name, const QString &value,
             const QList<std::pair<QString, QString>> &attributes = {})
    {
        w.writeStartElement(QString::fromLatin1(CbcNs), name);
        for (const auto &[k, v] : attributes)
            w.writeAttribute(k, v);
        w.writeCharacters(value);
        w.writeEndElement();
    }
    void amount(const QString &name, double value, const QString &currency)
    {
        cbc(name, money(value), {{u"currencyID"_s, currency}});
    }
    void start(const QString &name) { w.writeStartElement(QString::fromLatin1(CacNs), name); }
    void end() { w.writeEndElement(); }

    // Writes PostalAddress, with fixed values for any empty street, district or city.
    void address(const SampleParty &p)
    {
        start(u"PostalAddress"_s);
        cbc(u"StreetName"_s, p.street.isEmpty() ? u"Merkez Mah."_s : p.street);
        cbc(u"CitySubdivisionName"_s, p.district.isEmpty() ? u"Merkez"_s : p.district);
        cbc(u"CityName"_s, p.city.isEmpty() ? u"İstanbul"_s : p.city);
        start(u"Country"_s);
        cbc(u"Name"_s, u"Türkiye"_s);
        end();
        end();
    }

    // An 11-character ID counts as a person (TCKN). A person gets no PartyName, but a Person
    // element whose names are split from p.name. Any other ID counts as VKN and uses PartyName.
    void party(const SampleParty &p)
    {
        // The same length test decides the schemeID, so the two always agree.
        const bool person = p.id.size() == 11;
        start(u"Party"_s);
        start(u"PartyIdentification"_s);
        cbc(u"ID"_s, p.id, {{u"schemeID"_s, person ? u"TCKN"_s : u"VKN"_s}});
        end();
        if (!person) {
            start(u"PartyName"_s);
            cbc(u"Name"_s, p.name);
            end();
        }
        address(p);
        if (!p.taxOffice.isEmpty()) {
            start(u"PartyTaxScheme"_s);
            start(u"TaxScheme"_s);
            cbc(u"Name"_s, p.taxOffice);
            end();
            end();
        }
        if (!p.email.isEmpty()) {
            start(u"Contact"_s);
            cbc(u"ElectronicMail"_s, p.email);
            end();
        }
        if (person) {
            // Everything before the last space is the first name and the last word is the family
            // name: "A B C" gives "A B" and "C". A one-word name gives that same word for both.
            const QString first = p.name.section(u' ', 0, -2);
            const QString family = p.name.section(u' ', -1);
            start(u"Person"_s);
            cbc(u"FirstName"_s, first.isEmpty() ? p.name : first);
            cbc(u"FamilyName"_s, family);
            end();
        }
        end();
    }

    QXmlStreamWriter w;
};

} // namespace

// Builds the sample invoice XML from inv, filling in defaults where inv leaves something empty.
// The elements are written in the order UBL expects.
QByteArray makeInvoiceXml(const SampleInvoice &inv)
{
    QByteArray out;
    UblWriter u(&out);
    QXmlStreamWriter &w = u.w;
    const QString currency = u"TRY"_s;
    // An invalid issue date becomes today.
    const QDate issueDate = inv.issueDate.isValid() ? inv.issueDate : QDate::currentDate();
    // Without a given UUID, a new random one is made, in upper case without braces.
    const QString uuid =
        inv.uuid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : inv.uuid;
    QList<SampleLine> lines = inv.lines;
    // An invoice with no lines gets one default line, so totals and LineCountNumeric are never
    // zero lines.
    if (lines.isEmpty())
        lines.append({u"Araç kiralama hizmeti"_s, 1, 1000, 20});

    // Auto-formatting indents the output. This adds white space between elements but not inside
    // text.
    w.setAutoFormatting(true);
    w.writeStartDocument();
    // Namespaces written before the start element are declared on it, so cac, cbc, ext and the
    // default namespace all sit on Invoice.
    w.writeNamespace(QString::fromLatin1(CacNs), u"cac"_s);
    w.writeNamespace(QString::fromLatin1(CbcNs), u"cbc"_s);
    w.writeNamespace(QString::fromLatin1(ExtNs), u"ext"_s);
    w.writeDefaultNamespace(QString::fromLatin1(InvoiceNs));
    w.writeStartElement(QString::fromLatin1(InvoiceNs), u"Invoice"_s);

    // UBLExtensions holds one placeholder element in its own namespace, so ExtensionContent is not
    // empty.
    w.writeStartElement(QString::fromLatin1(ExtNs), u"UBLExtensions"_s);
    w.writeStartElement(QString::fromLatin1(ExtNs), u"UBLExtension"_s);
    w.writeStartElement(QString::fromLatin1(ExtNs), u"ExtensionContent"_s);
    w.writeNamespace(u"http://www.altova.com/samplexml/other-namespace"_s, u"n4"_s);
    w.writeEmptyElement(u"http://www.altova.com/samplexml/other-namespace"_s,
                        u"auto-generated_for_wildcard"_s);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();

    u.cbc(u"UBLVersionID"_s, u"2.1"_s);
    u.cbc(u"CustomizationID"_s, u"TR1.2"_s);
    u.cbc(u"ProfileID"_s, inv.profileId);
    // Without an ID the invoice is numbered "TASLAK", which isDocumentNumber does not accept.
    u.cbc(u"ID"_s, inv.id.isEmpty() ? u"TASLAK"_s : inv.id);
    u.cbc(u"CopyIndicator"_s, u"false"_s);
    u.cbc(u"UUID"_s, uuid);
    u.cbc(u"IssueDate"_s, issueDate.toString(Qt::ISODate));
    u.cbc(u"IssueTime"_s, inv.issueTime.toString(u"HH:mm:ss"_s));
    u.cbc(u"InvoiceTypeCode"_s, inv.invoiceTypeCode);
    if (!inv.note.isEmpty())
        u.cbc(u"Note"_s, inv.note);
    u.cbc(u"DocumentCurrencyCode"_s, currency);
    u.cbc(u"LineCountNumeric"_s, QString::number(lines.size()));

    // Only when an XSLT is given is it attached, Base64-encoded with a .xslt file name. That is
    // the shape readUbl looks for to fill embeddedXslt.
    if (!inv.embeddedXslt.isEmpty()) {
        u.start(u"AdditionalDocumentReference"_s);
        u.cbc(u"ID"_s, uuid);
        u.cbc(u"IssueDate"_s, issueDate.toString(Qt::ISODate));
        u.cbc(u"DocumentType"_s, u"XSLT"_s);
        u.start(u"Attachment"_s);
        u.cbc(u"EmbeddedDocumentBinaryObject"_s, QString::fromLatin1(inv.embeddedXslt.toBase64()),
              {{u"characterSetCode"_s, u"UTF-8"_s},
               {u"encodingCode"_s, u"Base64"_s},
               {u"filename"_s, u"fatura.xslt"_s},
               {u"mimeCode"_s, u"application/xml"_s}});
        u.end();
        u.end();
    }

    // The Signature block names the supplier and points at "#Signature". No signature is computed
    // here.
    u.start(u"Signature"_s);
    u.cbc(u"ID"_s, inv.supplier.id, {{u"schemeID"_s, u"VKN_TCKN"_s}});
    u.start(u"SignatoryParty"_s);
    u.start(u"PartyIdentification"_s);
    u.cbc(u"ID"_s, inv.supplier.id, {{u"schemeID"_s, inv.supplier.id.size() == 11 ? u"TCKN"_s : u"VKN"_s}});
    u.end();
    u.address(inv.supplier);
    u.end();
    u.start(u"DigitalSignatureAttachment"_s);
    u.start(u"ExternalReference"_s);
    u.cbc(u"URI"_s, u"#Signature"_s);
    u.end();
    u.end();
    u.end();

    u.start(u"AccountingSupplierParty"_s);
    u.party(inv.supplier);
    u.end();
    u.start(u"AccountingCustomerParty"_s);
    u.party(inv.customer);
    u.end();

    // Taxes grouped by rate.
    QMap<int, std::pair<double, double>> byRate; // rate -> (base, tax)
    // Sums are kept in doubles. Each line is rounded to cents before it is added.
    double lineTotal = 0, taxTotal = 0;
    struct Computed {
        double extension, tax;
    };
    QList<Computed> computed;
    // Each line's amounts are computed once and kept in computed, so the lines written later show
    // the same figures that went into the totals.
    for (const SampleLine &l : lines) {
        // The line amount is quantity × unit price rounded to cents: 2 × 150 gives 300.00.
        const double ext = std::round(l.quantity * l.unitPrice * 100.0) / 100.0;
        // Tax is the line amount × rate rounded to cents. At 20%, round(300 × 20) / 100 gives
        // 60.00.
        const double tax = std::round(ext * l.vatPercent) / 100.0;
        computed.append({ext, tax});
        byRate[l.vatPercent].first += ext;
        byRate[l.vatPercent].second += tax;
        lineTotal += ext;
        taxTotal += tax;
    }
    // Writes one KDV TaxSubtotal, used for both the document's per-rate subtotals and each line's
    // single subtotal.
    const auto taxSubtotal = [&](double base, double tax, int rate) {
        u.start(u"TaxSubtotal"_s);
        u.amount(u"TaxableAmount"_s, base, currency);
        u.amount(u"TaxAmount"_s, tax, currency);
        u.cbc(u"Percent"_s, QString::number(rate));
        u.start(u"TaxCategory"_s);
        u.start(u"TaxScheme"_s);
        u.cbc(u"Name"_s, u"KDV"_s);
        u.cbc(u"TaxTypeCode"_s, u"0015"_s);
        u.end();
        u.end();
        u.end();
    };
    u.start(u"TaxTotal"_s);
    u.amount(u"TaxAmount"_s, taxTotal, currency);
    // QMap is ordered by key, so subtotals come out in ascending rate order, one per distinct
    // rate.
    for (auto it = byRate.cbegin(); it != byRate.cend(); ++it)
        taxSubtotal(it.value().first, it.value().second, it.key());
    u.end();

    // No allowances or charges are written, so both TaxExclusiveAmount and LineExtensionAmount
    // equal the line total, and PayableAmount equals TaxInclusiveAmount.
    u.start(u"LegalMonetaryTotal"_s);
    u.amount(u"LineExtensionAmount"_s, lineTotal, currency);
    u.amount(u"TaxExclusiveAmount"_s, lineTotal, currency);
    u.amount(u"TaxInclusiveAmount"_s, lineTotal + taxTotal, currency);
    // AllowanceTotalAmount is written as 0. Because it is present, checkArithmetic checks it
    // against the summed allowances.
    u.amount(u"AllowanceTotalAmount"_s, 0, currency);
    u.amount(u"PayableAmount"_s, lineTotal + taxTotal, currency);
    u.end();

    // Lines are numbered from 1. Each carries its own TaxTotal with one subtotal at the line's
    // rate.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const SampleLine &l = lines.at(i);
        u.start(u"InvoiceLine"_s);
        u.cbc(u"ID"_s, QString::number(i + 1));
        // Every quantity uses unit code C62. The quantity text comes from QString::number with its
        // default formatting.
        u.cbc(u"InvoicedQuantity"_s, QString::number(l.quantity), {{u"unitCode"_s, u"C62"_s}});
        u.amount(u"LineExtensionAmount"_s, computed.at(i).extension, currency);
        u.start(u"TaxTotal"_s);
        u.amount(u"TaxAmount"_s, computed.at(i).tax, currency);
        taxSubtotal(computed.at(i).extension, computed.at(i).tax, l.vatPercent);
        u.end();
        u.start(u"Item"_s);
        u.cbc(u"Name"_s, l.name);
        u.end();
        u.start(u"Price"_s);
        u.amount(u"PriceAmount"_s, l.unitPrice, currency);
        u.end();
        u.end();
    }
    // This closes the Invoice element. The other elements were closed by their own end() calls.
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

} // namespace efatura::sandbox
