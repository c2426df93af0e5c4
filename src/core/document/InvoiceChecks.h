#pragma once

#include "InvoiceModel.h"
#include "InvoiceRows.h"
#include "common/Result.h"
#include "data/ParameterRecord.h"

#include <QList>
#include <QString>

// What the company data must hold before a document can be built that GİB accepts. Where the rows
// cannot make a valid document, the invoice is refused here, before any service call, with a message
// that names the invoice, the line and what is missing, so the accountant knows what to correct.
namespace efatura {

// The document's currency. The invoice amounts are kept in Turkish lira (the "YTL" columns) and no
// exchange rate is at hand, so TRY is the only currency a document can carry; "TL" and "YTL" are
// older names of the same lira. Any other parameter value refuses the invoice.
Result<QString> documentCurrency(const QString &invoiceNumber, const ParameterRecord &parameters);

// The buyer's one identity, used by the document and by the routing alike: the tax number VNO when it
// is a ten-digit VKN (a firm: it is the number the buyer is registered for e-Fatura under, and the
// queue routes the invoice by it), otherwise the identity number F_KIMLIKNO, otherwise VNO; scheme
// "TCKN" for eleven digits (a person), "VKN" for any other.
ubl::Identifier customerIdentifier(const FaturaUst &header);

// The refusals of the rows: an issue date after today or before 2005 (GİB's range), a buyer number
// whose check digits are wrong, a rate-0 line without an exemption code or reason, a withholding line
// without its code or rate, a withholding invoice without a withheld line.
Status checkInvoiceRows(const FaturaUst &header, const QList<FaturaAlt> &lines);

} // namespace efatura
