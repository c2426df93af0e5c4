#include "UblWriter.h"

#include <QXmlStreamWriter>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

class Writer {
public:
    explicit Writer(QByteArray *out) : w(out)
    {
        w.setAutoFormatting(true);
        w.setAutoFormattingIndent(-1); // one tab, as in GİB's examples
    }

    void start(const QString &name) { w.writeStartElement(name); }
    void end() { w.writeEndElement(); }

    void text(const QString &name, const QString &value)
    {
        if (value.isEmpty()) {
            w.writeEmptyElement(name);
            return;
        }
        w.writeTextElement(name, value);
    }
    void text(const QString &name, const ubl::Text &value)
    {
        if (value)
            text(name, *value);
    }
    void identifier(const QString &name, const ubl::Identifier &id)
    {
        start(name);
        if (!id.schemeID.isEmpty())
            w.writeAttribute(u"schemeID"_s, id.schemeID);
        w.writeCharacters(id.value);
        end();
    }
    void amount(const QString &name, const ubl::Amount &a)
    {
        start(name);
        w.writeAttribute(u"currencyID"_s, a.currency);
        w.writeCharacters(a.value);
        end();
    }
    void amount(const QString &name, const std::optional<ubl::Amount> &a)
    {
        if (a)
            amount(name, *a);
    }

    void address(const QString &name, const ubl::Address &a)
    {
        start(name);
        text(u"cbc:Room"_s, a.room);
        text(u"cbc:StreetName"_s, a.streetName);
        text(u"cbc:BuildingName"_s, a.buildingName);
        text(u"cbc:BuildingNumber"_s, a.buildingNumber);
        text(u"cbc:CitySubdivisionName"_s, a.citySubdivisionName);
        text(u"cbc:CityName"_s, a.cityName);
        text(u"cbc:PostalZone"_s, a.postalZone);
        text(u"cbc:Region"_s, a.region);
        start(u"cac:Country"_s);
        text(u"cbc:Name"_s, a.country.name);
        end();
        end();
    }

    void party(const ubl::Party &p)
    {
        start(u"cac:Party"_s);
        text(u"cbc:WebsiteURI"_s, p.websiteURI);
        partyBody(p);
        end();
    }

    // Everything of a party after WebsiteURI; the signatory party uses it too.
    void partyBody(const ubl::Party &p)
    {
        for (const ubl::Identifier &id : p.partyIdentifications) {
            start(u"cac:PartyIdentification"_s);
            identifier(u"cbc:ID"_s, id);
            end();
        }
        if (p.partyName) {
            start(u"cac:PartyName"_s);
            text(u"cbc:Name"_s, *p.partyName);
            end();
        }
        address(u"cac:PostalAddress"_s, p.postalAddress);
        if (p.taxSchemeName) {
            start(u"cac:PartyTaxScheme"_s);
            start(u"cac:TaxScheme"_s);
            text(u"cbc:Name"_s, *p.taxSchemeName);
            end();
            end();
        }
        if (p.contact) {
            start(u"cac:Contact"_s);
            text(u"cbc:Telephone"_s, p.contact->telephone);
            text(u"cbc:Telefax"_s, p.contact->telefax);
            text(u"cbc:ElectronicMail"_s, p.contact->electronicMail);
            end();
        }
        if (p.person) {
            start(u"cac:Person"_s);
            text(u"cbc:FirstName"_s, p.person->firstName);
            text(u"cbc:FamilyName"_s, p.person->familyName);
            text(u"cbc:Title"_s, p.person->title);
            end();
        }
    }

    void documentReference(const QString &name, const ubl::DocumentReference &r)
    {
        start(name);
        text(u"cbc:ID"_s, r.id);
        text(u"cbc:IssueDate"_s, r.issueDate);
        text(u"cbc:DocumentTypeCode"_s, r.documentTypeCode);
        text(u"cbc:DocumentType"_s, r.documentType);
        if (r.attachment) {
            const ubl::EmbeddedBinaryObject &o = *r.attachment;
            start(u"cac:Attachment"_s);
            start(u"cbc:EmbeddedDocumentBinaryObject"_s);
            w.writeAttribute(u"characterSetCode"_s, o.characterSetCode);
            w.writeAttribute(u"encodingCode"_s, o.encodingCode);
            w.writeAttribute(u"filename"_s, o.filename);
            w.writeAttribute(u"mimeCode"_s, o.mimeCode);
            w.writeCharacters(o.value);
            end();
            end();
        }
        end();
    }

    void taxTotal(const QString &name, const ubl::TaxTotal &t)
    {
        start(name);
        amount(u"cbc:TaxAmount"_s, t.taxAmount);
        for (const ubl::TaxSubtotal &s : t.subtotals) {
            start(u"cac:TaxSubtotal"_s);
            amount(u"cbc:TaxableAmount"_s, s.taxableAmount);
            amount(u"cbc:TaxAmount"_s, s.taxAmount);
            text(u"cbc:CalculationSequenceNumeric"_s, s.calculationSequenceNumeric);
            text(u"cbc:Percent"_s, s.percent);
            start(u"cac:TaxCategory"_s);
            text(u"cbc:TaxExemptionReasonCode"_s, s.taxExemptionReasonCode);
            text(u"cbc:TaxExemptionReason"_s, s.taxExemptionReason);
            start(u"cac:TaxScheme"_s);
            text(u"cbc:Name"_s, s.taxSchemeName);
            text(u"cbc:TaxTypeCode"_s, s.taxTypeCode);
            end();
            end();
            end();
        }
        end();
    }

    void line(const ubl::InvoiceLine &l)
    {
        start(u"cac:InvoiceLine"_s);
        text(u"cbc:ID"_s, l.id);
        text(u"cbc:Note"_s, l.note);
        start(u"cbc:InvoicedQuantity"_s);
        w.writeAttribute(u"unitCode"_s, l.invoicedQuantity.unitCode);
        w.writeCharacters(l.invoicedQuantity.value);
        end();
        amount(u"cbc:LineExtensionAmount"_s, l.lineExtensionAmount);
        for (const ubl::AllowanceCharge &a : l.allowanceCharges) {
            start(u"cac:AllowanceCharge"_s);
            text(u"cbc:ChargeIndicator"_s, a.chargeIndicator);
            text(u"cbc:AllowanceChargeReason"_s, a.allowanceChargeReason);
            text(u"cbc:MultiplierFactorNumeric"_s, a.multiplierFactorNumeric);
            amount(u"cbc:Amount"_s, a.amount);
            end();
        }
        if (l.taxTotal)
            taxTotal(u"cac:TaxTotal"_s, *l.taxTotal);
        for (const ubl::TaxTotal &t : l.withholdingTaxTotals)
            taxTotal(u"cac:WithholdingTaxTotal"_s, t);
        start(u"cac:Item"_s);
        text(u"cbc:Description"_s, l.item.description);
        text(u"cbc:Name"_s, l.item.name);
        text(u"cbc:BrandName"_s, l.item.brandName);
        text(u"cbc:ModelName"_s, l.item.modelName);
        if (l.item.sellersItemIdentificationID) {
            start(u"cac:SellersItemIdentification"_s);
            text(u"cbc:ID"_s, *l.item.sellersItemIdentificationID);
            end();
        }
        end();
        start(u"cac:Price"_s);
        amount(u"cbc:PriceAmount"_s, l.priceAmount);
        end();
        end();
    }

    QXmlStreamWriter w;
};

} // namespace

QByteArray writeInvoiceXml(const ubl::Invoice &inv)
{
    QByteArray out;
    out.reserve(
        16384 + inv.invoiceLines.size() * 3072 +
        (inv.additionalDocumentReferences.isEmpty() || !inv.additionalDocumentReferences.first().attachment
             ? 0
             : inv.additionalDocumentReferences.first().attachment->value.size()));
    Writer x(&out);
    QXmlStreamWriter &w = x.w;
    w.writeStartDocument();
    x.start(u"Invoice"_s);
    w.writeDefaultNamespace(u"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"_s);
    w.writeNamespace(u"urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"_s, u"cac"_s);
    w.writeNamespace(u"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2"_s, u"cbc"_s);
    w.writeNamespace(u"urn:oasis:names:specification:ubl:schema:xsd:CommonExtensionComponents-2"_s, u"ext"_s);

    // The placeholder of GİB's unsigned examples: integrators know it and put the signature in its place.
    x.start(u"ext:UBLExtensions"_s);
    x.start(u"ext:UBLExtension"_s);
    x.start(u"ext:ExtensionContent"_s);
    w.writeEmptyElement(u"n4:auto-generated_for_wildcard"_s);
    w.writeNamespace(u"http://www.altova.com/samplexml/other-namespace"_s, u"n4"_s);
    x.end();
    x.end();
    x.end();

    x.text(u"cbc:UBLVersionID"_s, inv.ublVersionID);
    x.text(u"cbc:CustomizationID"_s, inv.customizationID);
    x.text(u"cbc:ProfileID"_s, inv.profileID);
    x.text(u"cbc:ID"_s, inv.id);
    x.text(u"cbc:CopyIndicator"_s, inv.copyIndicator);
    x.text(u"cbc:UUID"_s, inv.uuid);
    x.text(u"cbc:IssueDate"_s, inv.issueDate);
    x.text(u"cbc:IssueTime"_s, inv.issueTime);
    x.text(u"cbc:InvoiceTypeCode"_s, inv.invoiceTypeCode);
    for (const QString &note : inv.notes)
        x.text(u"cbc:Note"_s, note);
    const ubl::DocumentCurrencyCode &c = inv.documentCurrencyCode;
    x.start(u"cbc:DocumentCurrencyCode"_s);
    w.writeAttribute(u"listAgencyName"_s, c.listAgencyName);
    w.writeAttribute(u"listID"_s, c.listID);
    w.writeAttribute(u"listName"_s, c.listName);
    w.writeAttribute(u"listVersionID"_s, c.listVersionID);
    w.writeCharacters(c.value);
    x.end();
    x.text(u"cbc:LineCountNumeric"_s, inv.lineCountNumeric);

    for (const ubl::DocumentReference &r : inv.billingReferences) {
        x.start(u"cac:BillingReference"_s);
        x.documentReference(u"cac:InvoiceDocumentReference"_s, r);
        x.end();
    }
    for (const ubl::DocumentReference &r : inv.additionalDocumentReferences)
        x.documentReference(u"cac:AdditionalDocumentReference"_s, r);

    for (const ubl::Signature &s : inv.signatures) {
        x.start(u"cac:Signature"_s);
        x.identifier(u"cbc:ID"_s, s.id);
        x.start(u"cac:SignatoryParty"_s);
        x.partyBody(s.signatoryParty);
        x.end();
        x.start(u"cac:DigitalSignatureAttachment"_s);
        x.start(u"cac:ExternalReference"_s);
        x.text(u"cbc:URI"_s, s.externalReferenceURI);
        x.end();
        x.end();
        x.end();
    }

    x.start(u"cac:AccountingSupplierParty"_s);
    x.party(inv.accountingSupplierParty);
    x.end();
    x.start(u"cac:AccountingCustomerParty"_s);
    x.party(inv.accountingCustomerParty);
    x.end();
    if (inv.buyerCustomerParty) {
        x.start(u"cac:BuyerCustomerParty"_s);
        x.party(*inv.buyerCustomerParty);
        x.end();
    }

    for (const ubl::PaymentMeans &p : inv.paymentMeans) {
        x.start(u"cac:PaymentMeans"_s);
        x.text(u"cbc:PaymentMeansCode"_s, p.paymentMeansCode);
        x.text(u"cbc:PaymentDueDate"_s, p.paymentDueDate);
        x.text(u"cbc:PaymentChannelCode"_s, p.paymentChannelCode);
        x.text(u"cbc:InstructionNote"_s, p.instructionNote);
        if (p.payeeFinancialAccount) {
            x.start(u"cac:PayeeFinancialAccount"_s);
            x.text(u"cbc:ID"_s, p.payeeFinancialAccount->id);
            x.text(u"cbc:CurrencyCode"_s, p.payeeFinancialAccount->currencyCode);
            x.text(u"cbc:PaymentNote"_s, p.payeeFinancialAccount->paymentNote);
            x.end();
        }
        x.end();
    }

    for (const ubl::TaxTotal &t : inv.taxTotals)
        x.taxTotal(u"cac:TaxTotal"_s, t);
    for (const ubl::TaxTotal &t : inv.withholdingTaxTotals)
        x.taxTotal(u"cac:WithholdingTaxTotal"_s, t);

    const ubl::MonetaryTotal &m = inv.legalMonetaryTotal;
    x.start(u"cac:LegalMonetaryTotal"_s);
    x.amount(u"cbc:LineExtensionAmount"_s, m.lineExtensionAmount);
    x.amount(u"cbc:TaxExclusiveAmount"_s, m.taxExclusiveAmount);
    x.amount(u"cbc:TaxInclusiveAmount"_s, m.taxInclusiveAmount);
    x.amount(u"cbc:AllowanceTotalAmount"_s, m.allowanceTotalAmount);
    x.amount(u"cbc:ChargeTotalAmount"_s, m.chargeTotalAmount);
    x.amount(u"cbc:PayableAmount"_s, m.payableAmount);
    x.end();

    for (const ubl::InvoiceLine &l : inv.invoiceLines)
        x.line(l);

    x.end();
    w.writeEndDocument();
    return out;
}

} // namespace efatura
