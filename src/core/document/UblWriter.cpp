/*
 * Turns a ubl::Invoice into UTF-8 XML bytes. writeInvoiceXml sizes one buffer up front and then
 * walks the invoice from top to bottom through Writer, which turns each UBL aggregate into start,
 * text and end calls. Writer drives XmlOut, which writes tags, tab indentation and escaped text
 * straight into the buffer and keeps the open elements on a stack. Empty strings become empty
 * elements, and absent optional parts are left out. Only writeEndDocument cuts the buffer down to
 * the bytes actually written, so every output must end with it.
 */
#include "UblWriter.h"

#include "UblNamespaces.h"

#include <QVarLengthArray>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

// The subset of QXmlStreamWriter this document needs, with its auto-formatting (one tab per level) and
// escaping, writing UTF-8 straight into one buffer: QXmlStreamWriter needs ten times as long for a
// large invoice. Characters XML cannot carry (C0 controls other than tab, LF and CR, U+FFFE, U+FFFF)
// are left out, as QXmlStreamWriter does.
class XmlOut {
public:
    // Writes into the buffer from its start; its size on entry is the room to begin with.
    explicit XmlOut(QByteArray *out) : b(*out) {}

    // Written without a newline. The root's indent then starts it on the next line, since indent
    // only stays silent while nothing has been written.
    void writeStartDocument() { put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"); }
    // Until the resize, b still holds the unused room past n.
    void writeEndDocument()
    {
        while (!stack.isEmpty())
            writeEndElement();
        put('\n');
        b.resize(n);
    }

    void writeStartElement(const char *name)
    {
        // Finishes the parent's start tag with '>' (or ends a pending empty element) before the
        // new tag begins. Depth is the stack size before the push, so a child of the root gets one
        // tab.
        closeStartTag();
        if (!lastWasText) // a new line and the indent, unless the element follows text
            indent(stack.size());
        put('<');
        put(name);
        stack.append(name);
        inStartTag = true;
        hadChild = false;
        lastWasText = false;
    }
    void writeEmptyElement(const char *name)
    {
        // The element stays open with its start tag pending, so attributes and namespace
        // declarations can still be added. The next write closes it with "/>" and it needs no end
        // call of its own.
        writeStartElement(name);
        emptyElement = true;
    }
    void writeEndElement()
    {
        // After writeEmptyElement, this closes the empty element and pops it. The pop below then
        // ends its parent, so one call here ends two elements.
        if (inStartTag && emptyElement) // an empty element has ended itself
            closeStartTag();
        const char *name = stack.back();
        stack.removeLast();
        // A start followed directly by an end gives "<name/>". A start followed by empty
        // characters gives "<name></name>".
        if (inStartTag) {
            put("/>", 2);
            inStartTag = false;
        } else {
            // The closing tag goes on its own indented line only when element children came before
            // it. After text it follows directly, as in "<cbc:ID>5</cbc:ID>".
            if (hadChild && !lastWasText)
                indent(stack.size());
            put("</", 2);
            put(name);
            put('>');
        }
        hadChild = true; // for the parent
        lastWasText = false;
    }
    void writeTextElement(const char *name, QStringView text)
    {
        writeStartElement(name);
        writeCharacters(text);
        writeEndElement();
    }
    void writeAttribute(const char *name, QStringView value)
    {
        // Only valid while a start tag is still open, that is, before any content. In attributes,
        // tab, LF and CR become character references so that attribute-value normalisation does
        // not turn them into spaces.
        put(' ');
        put(name);
        put("=\"", 2);
        escape(value, true);
        put('"');
    }
    void writeNamespace(const char *uri, const char *prefix)
    {
        // Neither the URI nor the prefix is escaped. The callers pass constants.
        put(" xmlns:");
        put(prefix);
        put("=\"", 2);
        put(uri);
        put('"');
    }
    void writeDefaultNamespace(const char *uri)
    {
        put(" xmlns=\"");
        put(uri);
        put('"');
    }
    void writeCharacters(QStringView text)
    {
        closeStartTag();
        escape(text, false);
        lastWasText = true;
    }
    // Text known to need no escaping, such as Base64.
    void writeAsciiCharacters(const QByteArray &text)
    {
        // Written with no escaping and no filtering of characters.
        closeStartTag();
        put(text.constData(), text.size());
        lastWasText = true;
    }

private:
    // Room for `need` more bytes at the write position; the buffer doubles when it runs out.
    char *room(qsizetype need)
    {
        // The buffer grows to at least need + 4096 bytes past n. With a 16384-byte buffer, n =
        // 16000 and need = 600, it becomes max(32768, 20696) = 32768.
        if (n + need > b.size())
            b.resize(std::max(b.size() * 2, n + need + 4096));
        // The pointer only holds until the next room call, since a resize may move the data.
        return b.data() + n;
    }
    void put(const char *text, qsizetype length)
    {
        memcpy(room(length), text, size_t(length));
        n += length;
    }
    void put(const char *text) { put(text, qsizetype(strlen(text))); }
    void put(char c)
    {
        *room(1) = c;
        ++n;
    }

    void closeStartTag()
    {
        if (!inStartTag)
            return;
        if (emptyElement) {
            put("/>", 2);
            // The empty element's own stack entry is removed here. hadChild puts the parent's
            // closing tag on a new line.
            stack.removeLast();
            hadChild = true;
            emptyElement = false;
        } else {
            put('>');
            hadChild = false;
        }
        inStartTag = false;
    }
    void indent(qsizetype depth)
    {
        // Nothing comes before the first tag when no declaration was written.
        if (n == 0)
            return;
        static const char tabs[] = "\n\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        // At most 16 tabs, since sizeof tabs - 2 is 16. Depth 3 writes "\n\t\t\t".
        put(tabs, 1 + std::min<qsizetype>(depth, sizeof tabs - 2));
    }
    // UTF-8 with XML escaping.
    void escape(QStringView s, bool attribute)
    {
        // One room call for the whole string. o writes past n, and n is only moved at the end.
        char *o = room(s.size() * 6); // the longest output of one UTF-16 unit is "&quot;"
        auto copy = [&o](const char *text, int length) {
            memcpy(o, text, size_t(length));
            o += length;
        };
        const char16_t *p = s.utf16();
        const char16_t *end = p + s.size();
        for (; p < end; ++p) {
            const char16_t c = *p;
            // Converts to UTF-8. "ş" (U+015F) becomes 0xC5 0x9F. Lone surrogates, U+FFFE and
            // U+FFFF produce nothing.
            if (c >= 0x80) {
                if (c < 0x800) {
                    *o++ = char(0xC0 | (c >> 6));
                    *o++ = char(0x80 | (c & 0x3F));
                } else if (QChar::isHighSurrogate(c) && p + 1 < end && QChar::isLowSurrogate(p[1])) {
                    // U+1F600 becomes F0 9F 98 80. The pair takes two input units, so p skips the
                    // low half.
                    const char32_t u = QChar::surrogateToUcs4(c, p[1]);
                    ++p;
                    *o++ = char(0xF0 | (u >> 18));
                    *o++ = char(0x80 | ((u >> 12) & 0x3F));
                    *o++ = char(0x80 | ((u >> 6) & 0x3F));
                    *o++ = char(0x80 | (u & 0x3F));
                } else if (!QChar::isSurrogate(c) && c != 0xFFFE && c != 0xFFFF) { // others XML cannot carry
                    *o++ = char(0xE0 | (c >> 12));
                    *o++ = char(0x80 | ((c >> 6) & 0x3F));
                    *o++ = char(0x80 | (c & 0x3F));
                }
                continue;
            }
            switch (c) {
            case u'<':
                copy("&lt;", 4);
                break;
            case u'>':
                copy("&gt;", 4);
                break;
            case u'&':
                copy("&amp;", 5);
                break;
            case u'"':
                copy("&quot;", 6);
                break;
            case u'\t':
                // In text, tab, LF and CR are written as they are.
                attribute ? copy("&#9;", 4) : void(*o++ = '\t');
                break;
            case u'\n':
                attribute ? copy("&#10;", 5) : void(*o++ = '\n');
                break;
            case u'\r':
                attribute ? copy("&#13;", 5) : void(*o++ = '\r');
                break;
            default:
                // Other C0 controls below 0x20 are dropped.
                if (c >= 0x20)
                    *o++ = char(c);
                break;
            }
        }
        n = o - b.constData();
    }

    // The caller's buffer. Its bytes past n are preallocated room, not output.
    QByteArray &b;
    qsizetype n = 0; // bytes written
    // Holds the name pointers, not copies. Each name must live until its end tag is written, and
    // every name in this file is a string literal.
    QVarLengthArray<const char *, 16> stack;
    bool inStartTag = false;
    bool emptyElement = false;
    bool hadChild = false;
    bool lastWasText = false;
};

// Turns the ubl types into element sequences. Each method leaves the element depth as it found it.
class Writer {
public:
    explicit Writer(QByteArray *out) : w(out) {}

    void start(const char *name) { w.writeStartElement(name); }
    void end() { w.writeEndElement(); }

    void text(const char *name, const QString &value)
    {
        // An empty string still gives an element, "<name/>"; it is never left out.
        if (value.isEmpty()) {
            w.writeEmptyElement(name);
            return;
        }
        w.writeTextElement(name, value);
    }
    void text(const char *name, const ubl::Text &value)
    {
        // A Text that tests false writes nothing. One that holds a value, even an empty one, goes
        // through the QString overload.
        if (value)
            text(name, *value);
    }
    void identifier(const char *name, const ubl::Identifier &id)
    {
        start(name);
        // schemeID is left out when empty. The value is always written, so an empty one gives
        // "<cbc:ID></cbc:ID>".
        if (!id.schemeID.isEmpty())
            w.writeAttribute("schemeID", id.schemeID);
        w.writeCharacters(id.value);
        end();
    }
    void amount(const char *name, const ubl::Amount &a)
    {
        start(name);
        // currencyID is always written, even when empty.
        w.writeAttribute("currencyID", a.currency);
        w.writeCharacters(a.value);
        end();
    }
    void amount(const char *name, const std::optional<ubl::Amount> &a)
    {
        if (a)
            amount(name, *a);
    }

    void address(const char *name, const ubl::Address &a)
    {
        start(name);
        text("cbc:Room", a.room);
        text("cbc:StreetName", a.streetName);
        text("cbc:BuildingName", a.buildingName);
        text("cbc:BuildingNumber", a.buildingNumber);
        text("cbc:CitySubdivisionName", a.citySubdivisionName);
        text("cbc:CityName", a.cityName);
        text("cbc:PostalZone", a.postalZone);
        text("cbc:Region", a.region);
        // cac:Country is written for every address. Its Name follows the usual text rules.
        start("cac:Country");
        text("cbc:Name", a.country.name);
        end();
        end();
    }

    void party(const ubl::Party &p)
    {
        start("cac:Party");
        text("cbc:WebsiteURI", p.websiteURI);
        partyBody(p);
        end();
    }

    // Everything of a party after WebsiteURI; the signatory party uses it too.
    void partyBody(const ubl::Party &p)
    {
        // Each identification gets a PartyIdentification wrapper of its own.
        for (const ubl::Identifier &id : p.partyIdentifications) {
            start("cac:PartyIdentification");
            identifier("cbc:ID", id);
            end();
        }
        if (p.partyName) {
            start("cac:PartyName");
            text("cbc:Name", *p.partyName);
            end();
        }
        address("cac:PostalAddress", p.postalAddress);
        if (p.taxSchemeName) {
            start("cac:PartyTaxScheme");
            start("cac:TaxScheme");
            text("cbc:Name", *p.taxSchemeName);
            end();
            end();
        }
        if (p.contact) {
            start("cac:Contact");
            text("cbc:Telephone", p.contact->telephone);
            text("cbc:Telefax", p.contact->telefax);
            text("cbc:ElectronicMail", p.contact->electronicMail);
            end();
        }
        if (p.person) {
            start("cac:Person");
            text("cbc:FirstName", p.person->firstName);
            text("cbc:FamilyName", p.person->familyName);
            text("cbc:Title", p.person->title);
            end();
        }
    }

    void documentReference(const char *name, const ubl::DocumentReference &r)
    {
        start(name);
        text("cbc:ID", r.id);
        text("cbc:IssueDate", r.issueDate);
        text("cbc:DocumentTypeCode", r.documentTypeCode);
        text("cbc:DocumentType", r.documentType);
        if (r.attachment) {
            const ubl::EmbeddedBinaryObject &o = *r.attachment;
            start("cac:Attachment");
            start("cbc:EmbeddedDocumentBinaryObject");
            // All four attributes are always written, in this order. The value goes out unescaped
            // through writeAsciiCharacters.
            w.writeAttribute("characterSetCode", o.characterSetCode);
            w.writeAttribute("encodingCode", o.encodingCode);
            w.writeAttribute("filename", o.filename);
            w.writeAttribute("mimeCode", o.mimeCode);
            w.writeAsciiCharacters(o.value);
            end();
            end();
        }
        end();
    }

    // Serves both TaxTotal and WithholdingTaxTotal, which share this structure.
    void taxTotal(const char *name, const ubl::TaxTotal &t)
    {
        start(name);
        amount("cbc:TaxAmount", t.taxAmount);
        for (const ubl::TaxSubtotal &s : t.subtotals) {
            start("cac:TaxSubtotal");
            amount("cbc:TaxableAmount", s.taxableAmount);
            amount("cbc:TaxAmount", s.taxAmount);
            text("cbc:CalculationSequenceNumeric", s.calculationSequenceNumeric);
            text("cbc:Percent", s.percent);
            start("cac:TaxCategory");
            text("cbc:TaxExemptionReasonCode", s.taxExemptionReasonCode);
            text("cbc:TaxExemptionReason", s.taxExemptionReason);
            start("cac:TaxScheme");
            text("cbc:Name", s.taxSchemeName);
            text("cbc:TaxTypeCode", s.taxTypeCode);
            end();
            end();
            end();
        }
        end();
    }

    void line(const ubl::InvoiceLine &l)
    {
        start("cac:InvoiceLine");
        text("cbc:ID", l.id);
        text("cbc:Note", l.note);
        start("cbc:InvoicedQuantity");
        // unitCode is always written. The quantity text is escaped like any other text.
        w.writeAttribute("unitCode", l.invoicedQuantity.unitCode);
        w.writeCharacters(l.invoicedQuantity.value);
        end();
        amount("cbc:LineExtensionAmount", l.lineExtensionAmount);
        for (const ubl::AllowanceCharge &a : l.allowanceCharges) {
            start("cac:AllowanceCharge");
            text("cbc:ChargeIndicator", a.chargeIndicator);
            text("cbc:AllowanceChargeReason", a.allowanceChargeReason);
            text("cbc:MultiplierFactorNumeric", a.multiplierFactorNumeric);
            amount("cbc:Amount", a.amount);
            // BaseAmount appears only when present. Amount is always written.
            if (a.baseAmount)
                amount("cbc:BaseAmount", *a.baseAmount);
            end();
        }
        if (l.taxTotal)
            taxTotal("cac:TaxTotal", *l.taxTotal);
        // A line can carry any number of withholding totals, each its own element.
        for (const ubl::TaxTotal &t : l.withholdingTaxTotals)
            taxTotal("cac:WithholdingTaxTotal", t);
        start("cac:Item");
        text("cbc:Description", l.item.description);
        text("cbc:Name", l.item.name);
        text("cbc:BrandName", l.item.brandName);
        text("cbc:ModelName", l.item.modelName);
        if (l.item.sellersItemIdentificationID) {
            start("cac:SellersItemIdentification");
            text("cbc:ID", *l.item.sellersItemIdentificationID);
            end();
        }
        end();
        start("cac:Price");
        amount("cbc:PriceAmount", l.priceAmount);
        end();
        end();
    }

    XmlOut w;
};

} // namespace

QByteArray writeInvoiceXml(const ubl::Invoice &inv)
{
    QByteArray out;
    // Starting room: 16384 bytes, plus 3072 per line, plus the first additional reference's
    // attachment. For 10 lines and a 30000-byte attachment that is 77104 bytes. Anything more
    // grows the buffer through room.
    out.resize(
        16384 + inv.invoiceLines.size() * 3072 +
        (inv.additionalDocumentReferences.isEmpty() || !inv.additionalDocumentReferences.first().attachment
             ? 0
             : inv.additionalDocumentReferences.first().attachment->value.size()));
    Writer x(&out);
    // Used directly for namespaces and attributes, which must follow their start tag before any
    // content.
    XmlOut &w = x.w;
    w.writeStartDocument();
    x.start("Invoice");
    w.writeDefaultNamespace(ubl::InvoiceNs);
    w.writeNamespace(ubl::CacNs, "cac");
    w.writeNamespace(ubl::CbcNs, "cbc");
    w.writeNamespace(ubl::ExtNs, "ext");

    // The placeholder of GİB's unsigned examples: integrators know it and put the signature in its place.
    x.start("ext:UBLExtensions");
    x.start("ext:UBLExtension");
    x.start("ext:ExtensionContent");
    w.writeEmptyElement("n4:auto-generated_for_wildcard");
    // Declared on the empty element itself, while its start tag is still open.
    w.writeNamespace("http://www.altova.com/samplexml/other-namespace", "n4");
    // This first end writes "/>" for the placeholder and also closes ExtensionContent. The next
    // two close UBLExtension and UBLExtensions.
    x.end();
    x.end();
    x.end();

    x.text("cbc:UBLVersionID", inv.ublVersionID);
    x.text("cbc:CustomizationID", inv.customizationID);
    x.text("cbc:ProfileID", inv.profileID);
    x.text("cbc:ID", inv.id);
    x.text("cbc:CopyIndicator", inv.copyIndicator);
    x.text("cbc:UUID", inv.uuid);
    x.text("cbc:IssueDate", inv.issueDate);
    x.text("cbc:IssueTime", inv.issueTime);
    x.text("cbc:InvoiceTypeCode", inv.invoiceTypeCode);
    // Each note becomes its own element. An empty note becomes "<cbc:Note/>".
    for (const QString &note : inv.notes)
        x.text("cbc:Note", note);
    const ubl::DocumentCurrencyCode &c = inv.documentCurrencyCode;
    x.start("cbc:DocumentCurrencyCode");
    // All four list attributes are always written, even when empty.
    w.writeAttribute("listAgencyName", c.listAgencyName);
    w.writeAttribute("listID", c.listID);
    w.writeAttribute("listName", c.listName);
    w.writeAttribute("listVersionID", c.listVersionID);
    w.writeCharacters(c.value);
    x.end();
    x.text("cbc:LineCountNumeric", inv.lineCountNumeric);

    // Each billing reference is wrapped in a BillingReference of its own.
    for (const ubl::DocumentReference &r : inv.billingReferences) {
        x.start("cac:BillingReference");
        x.documentReference("cac:InvoiceDocumentReference", r);
        x.end();
    }
    for (const ubl::DocumentReference &r : inv.additionalDocumentReferences)
        x.documentReference("cac:AdditionalDocumentReference", r);

    for (const ubl::Signature &s : inv.signatures) {
        x.start("cac:Signature");
        x.identifier("cbc:ID", s.id);
        x.start("cac:SignatoryParty");
        // partyBody leaves out WebsiteURI, so a SignatoryParty never carries one.
        x.partyBody(s.signatoryParty);
        x.end();
        x.start("cac:DigitalSignatureAttachment");
        x.start("cac:ExternalReference");
        x.text("cbc:URI", s.externalReferenceURI);
        x.end();
        x.end();
        x.end();
    }

    x.start("cac:AccountingSupplierParty");
    x.party(inv.accountingSupplierParty);
    x.end();
    x.start("cac:AccountingCustomerParty");
    x.party(inv.accountingCustomerParty);
    x.end();
    // BuyerCustomerParty is written only when the invoice has one.
    if (inv.buyerCustomerParty) {
        x.start("cac:BuyerCustomerParty");
        x.party(*inv.buyerCustomerParty);
        x.end();
    }

    for (const ubl::PaymentMeans &p : inv.paymentMeans) {
        x.start("cac:PaymentMeans");
        x.text("cbc:PaymentMeansCode", p.paymentMeansCode);
        x.text("cbc:PaymentDueDate", p.paymentDueDate);
        x.text("cbc:PaymentChannelCode", p.paymentChannelCode);
        x.text("cbc:InstructionNote", p.instructionNote);
        if (p.payeeFinancialAccount) {
            x.start("cac:PayeeFinancialAccount");
            x.text("cbc:ID", p.payeeFinancialAccount->id);
            x.text("cbc:CurrencyCode", p.payeeFinancialAccount->currencyCode);
            x.text("cbc:PaymentNote", p.payeeFinancialAccount->paymentNote);
            x.end();
        }
        x.end();
    }

    for (const ubl::TaxTotal &t : inv.taxTotals)
        x.taxTotal("cac:TaxTotal", t);
    for (const ubl::TaxTotal &t : inv.withholdingTaxTotals)
        x.taxTotal("cac:WithholdingTaxTotal", t);

    const ubl::MonetaryTotal &m = inv.legalMonetaryTotal;
    x.start("cac:LegalMonetaryTotal");
    // All six amounts are written, in this order, each with its currencyID.
    x.amount("cbc:LineExtensionAmount", m.lineExtensionAmount);
    x.amount("cbc:TaxExclusiveAmount", m.taxExclusiveAmount);
    x.amount("cbc:TaxInclusiveAmount", m.taxInclusiveAmount);
    x.amount("cbc:AllowanceTotalAmount", m.allowanceTotalAmount);
    x.amount("cbc:ChargeTotalAmount", m.chargeTotalAmount);
    x.amount("cbc:PayableAmount", m.payableAmount);
    x.end();

    for (const ubl::InvoiceLine &l : inv.invoiceLines)
        x.line(l);

    // Closes Invoice. writeEndDocument then adds the final newline and cuts out down to the bytes
    // written.
    x.end();
    w.writeEndDocument();
    return out;
}

} // namespace efatura
