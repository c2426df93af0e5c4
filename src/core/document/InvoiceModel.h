#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Our own model of a UBL-TR 1.2.1 invoice: one struct per aggregate element the builder fills, one text
// per basic element. Every value is already in its document text form. An optional text that is not
// set leaves its element out; one set to the empty text writes the element present and empty.
// Elements the schema requires are plain texts and always written.
namespace efatura::ubl {

using Text = std::optional<QString>;

struct Identifier {
    QString schemeID; // not written when empty
    QString value;
};

struct Amount {
    QString currency;
    QString value;
};

struct Country {
    QString name;
};

struct Address {
    Text room;
    Text streetName;
    Text buildingName;
    Text buildingNumber;
    QString citySubdivisionName; // required by the schema
    QString cityName;            // required by the schema
    Text postalZone;
    Text region;
    Country country;
};

struct Contact {
    Text telephone;
    Text telefax;
    Text electronicMail;
};

struct Person {
    QString firstName;
    QString familyName;
    Text title;
};

struct Party {
    Text websiteURI;
    QList<Identifier> partyIdentifications;
    Text partyName;
    Address postalAddress;
    Text taxSchemeName; // PartyTaxScheme/TaxScheme/Name; the aggregate is left out when not set
    std::optional<Contact> contact;
    std::optional<Person> person;
};

struct EmbeddedBinaryObject {
    QString characterSetCode;
    QString encodingCode;
    QString filename;
    QString mimeCode;
    QByteArray value; // Base64 text in lines of 76 characters joined by CR LF
};

struct DocumentReference {
    QString id;
    QString issueDate;
    Text documentTypeCode;
    Text documentType;
    std::optional<EmbeddedBinaryObject> attachment;
};

struct Signature {
    Identifier id; // schemeID "VKN_TCKN"
    Party signatoryParty;
    QString externalReferenceURI;
};

struct FinancialAccount {
    QString id;
    Text currencyCode;
    Text paymentNote;
};

struct PaymentMeans {
    QString paymentMeansCode;
    Text paymentDueDate;
    Text paymentChannelCode;
    Text instructionNote;
    std::optional<FinancialAccount> payeeFinancialAccount;
};

struct TaxSubtotal {
    std::optional<Amount> taxableAmount;
    Amount taxAmount;
    Text calculationSequenceNumeric;
    Text percent;
    Text taxExemptionReasonCode;
    Text taxExemptionReason;
    Text taxSchemeName;
    Text taxTypeCode;
};

struct TaxTotal {
    Amount taxAmount;
    QList<TaxSubtotal> subtotals;
};

struct MonetaryTotal {
    Amount lineExtensionAmount;
    Amount taxExclusiveAmount;
    Amount taxInclusiveAmount;
    std::optional<Amount> allowanceTotalAmount;
    std::optional<Amount> chargeTotalAmount;
    Amount payableAmount;
};

struct AllowanceCharge {
    QString chargeIndicator; // "false" for an allowance
    Text allowanceChargeReason;
    Text multiplierFactorNumeric;
    Amount amount;
    std::optional<Amount> baseAmount; // what the factor was applied to
};

struct Quantity {
    QString unitCode;
    QString value;
};

struct Item {
    Text description;
    QString name;
    Text brandName;
    Text modelName;
    Text sellersItemIdentificationID; // SellersItemIdentification/ID
};

struct InvoiceLine {
    QString id;
    Text note;
    Quantity invoicedQuantity;
    Amount lineExtensionAmount;
    QList<AllowanceCharge> allowanceCharges;
    std::optional<TaxTotal> taxTotal;
    QList<TaxTotal> withholdingTaxTotals;
    Item item;
    Amount priceAmount;
};

struct DocumentCurrencyCode {
    QString listAgencyName;
    QString listID;
    QString listName;
    QString listVersionID;
    QString value;
};

struct Invoice {
    QString ublVersionID;
    QString customizationID;
    QString profileID;
    QString id;
    QString copyIndicator;
    QString uuid;
    QString issueDate;
    Text issueTime;
    QString invoiceTypeCode;
    QList<QString> notes;
    DocumentCurrencyCode documentCurrencyCode;
    QString lineCountNumeric;
    QList<DocumentReference> billingReferences; // each written as BillingReference/InvoiceDocumentReference
    QList<DocumentReference> additionalDocumentReferences;
    QList<Signature> signatures;
    Party accountingSupplierParty;
    Party accountingCustomerParty;
    std::optional<Party> buyerCustomerParty;
    QList<PaymentMeans> paymentMeans;
    QList<TaxTotal> taxTotals;
    QList<TaxTotal> withholdingTaxTotals;
    MonetaryTotal legalMonetaryTotal;
    QList<InvoiceLine> invoiceLines;
};

} // namespace efatura::ubl
