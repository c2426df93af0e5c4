#pragma once

// What the sandbox needs to know about a UBL-TR invoice, read with libxml2, and the sample documents it
// makes for its incoming box and for tests.

#include "common/Result.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>

namespace efatura::sandbox {

struct UblSummary {
    QString id;   // cbc:ID
    QString uuid; // cbc:UUID
    QString profileId;
    QString invoiceTypeCode;
    QString currency;
    QDate issueDate;
    QTime issueTime;
    QString supplierId; // VKN or TCKN
    QString supplierName;
    QString customerId;
    QString customerName;
    QString customerEmail;
    QString payableAmount; // decimal texts as written
    QString allowanceTotalAmount;
    QString chargeTotalAmount;
    QString taxTotalAmount;
    QDate paymentDueDate;
    QString orderReference;
    QString sendingType;     // e-Arşiv: "ELEKTRONIK" or "KAGIT" from the additional reference, else empty
    QByteArray embeddedXslt; // the style sheet the document carries, when it carries one
};

// Reads the summary of a document that is well-formed XML with an Invoice root. No network, no DTD.
Result<UblSummary> readUbl(const QByteArray &xml);

// Whether the document adds up, as a strict integrator checks before it passes a document on: every
// line's amount is its quantity times its price less its allowances (plus its charges); the document's
// line total is the lines' before their allowances, its allowance total their allowances, its
// tax-exclusive amount the lines' amounts, its tax-inclusive amount that with the taxes of its tax
// totals, each tax total the sum of its subtotals, and the payable amount the tax-inclusive amount less
// the withheld tax. Each may be off by rounding: a kuruş on a line, a kuruş per line on a total. The
// Error names the first figure that does not add up.
Status checkArithmetic(const QByteArray &xml);

// The document with its top-level cbc:ID replaced.
Result<QByteArray> replaceDocumentId(const QByteArray &xml, const QString &id);

// "ABC2024000000017": three capitals or digits, a year of this century and nine digits.
bool isDocumentNumber(const QString &id);

struct SampleLine {
    QString name;
    double quantity = 1;
    double unitPrice = 0;
    int vatPercent = 20;
};

struct SampleParty {
    QString id;   // 10 digits: VKN, 11: TCKN (a person)
    QString name; // a person's "First Family"
    QString street;
    QString district;
    QString city;
    QString taxOffice;
    QString email;
};

struct SampleInvoice {
    QString id;   // document number; may be left empty for the sandbox to number
    QString uuid; // empty: a new one
    QString profileId = QStringLiteral("TICARIFATURA");
    QString invoiceTypeCode = QStringLiteral("SATIS");
    QDate issueDate;
    QTime issueTime = QTime(10, 0);
    SampleParty supplier;
    SampleParty customer;
    QList<SampleLine> lines;
    QString note;
    QByteArray embeddedXslt; // carried as an additional document reference when not empty
};

// A document that passes the UBL-TR 1.2.1 schema.
QByteArray makeInvoiceXml(const SampleInvoice &invoice);

} // namespace efatura::sandbox
