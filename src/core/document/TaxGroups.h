#pragma once

#include "InvoiceRows.h"
#include "data/MemTable.h"

// The invoice's lines summed per VAT rate (`hafizakdv`) and per withholding code and rate
// (`hafizatevkifat`), one row per group in the order of the group's first line. Rates are compared
// exactly (18 and 18.0000001 are two groups). The text fields of a group hold the values of its last
// line. Every line's amount is taken as the document shows it on the line, rounded to kuruş, so a
// group's sums are exactly the sums of the lines it covers.
namespace efatura {

// Empties the table (giving it the hafizakdv fields when it has none) and fills the VAT groups: KDV,
// TUTAR (sum of KDVTUTARIYTL), MATRAH (sum of SATIRTOPLAMIYTL, the line's taxable amount), ISTISNA_KODU,
// ISTISNA_MADDE, ISTISNA_ACIKLAMA. Rate-0 lines with different exemption codes are groups of their own:
// each code is reported with its own base.
void kdvtoplamlari(const QList<FaturaAlt> &lines, MemTable &hafizakdv);

// The same for withholding, over the withheld lines only (withholdingApplies): TEVKIFAT (the line's
// TEVKIFAT_YUZDE), TEVKIFAT_TUTAR (sum of the withheld amounts), TEVKIFAT_MATRAH (sum of the lines'
// VAT), TEVKIFAT_KODU, TEVKIFAT_ADI; one group per code and rate, as two codes may share a rate.
void tevkifattoplamlari(const QList<FaturaAlt> &lines, MemTable &hafizatevkifat);

// A line carries withholding when it has a withholding code or a withholding rate.
bool withholdingApplies(const FaturaAlt &line);

} // namespace efatura
