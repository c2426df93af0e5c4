#pragma once

#include "InvoiceRows.h"
#include "common/Decimal.h"
#include "common/Result.h"

#include <QList>

// The figures a document shows, worked out from the invoice's lines as GİB's example invoice
// (TicariFaturaOrnegi) does, and held against the firm's own columns. A line's amount is its quantity
// times its unit price less its discount; the document's totals are sums of what its lines show.
// Where a column of the firm disagrees with the lines by more than rounding (a kuruş per line it
// covers), the invoice is refused before any service call, naming the column, both figures and the
// difference: the document never silently takes one side.
//
// How the line columns are read: SATIRTOPLAMIYTL is the line's amount after its discount (its VAT
// base); TOPLAMTUTARYTL is the line's total, which firms' programs keep either before or after the
// discount: it must match one of the two. ISKONTOYTL is the discount amount and ISK1 its percentage
// of the amount before discount; KDVTUTARIYTL the line's VAT at its rate.
namespace efatura {

struct LineFigures {
    Decimal quantity;
    Decimal price;    // the unit price with every decimal it has
    Decimal gross;    // before the discount: amount + discount
    Decimal discount; // rounded to kuruş
    Decimal amount;   // quantity × price − discount, rounded to kuruş: the line's amount and VAT base
    Decimal vat;      // the line's VAT, rounded to kuruş
    Decimal withheld; // the VAT withheld on the line, rounded to kuruş (0 when none)
};

struct InvoiceFigures {
    QList<LineFigures> lines;
    Decimal lineExtension; // Σ gross
    Decimal allowance;     // Σ discount
    Decimal taxExclusive;  // Σ amount
    Decimal vat;           // Σ vat
    Decimal withheld;      // Σ withheld (withholding invoices)
    Decimal payable;       // GENELTOPLAM rounded to kuruş

    Decimal taxInclusive() const { return taxExclusive + vat; }
};

// The figures, or the first disagreement between the firm's columns and the lines.
Result<InvoiceFigures> invoiceFigures(const FaturaUst &header, const QList<FaturaAlt> &lines);

// The unit price as a document writes it: at least two decimals, and every decimal it has.
QString priceText(const Decimal &price);

} // namespace efatura
