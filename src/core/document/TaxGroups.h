#pragma once

#include "InvoiceRows.h"
#include "data/MemTable.h"

// The invoice's lines summed per VAT rate (`hafizakdv`) and per withholding rate (`hafizatevkifat`), one
// row per rate in the order of the rate's first line. Rates are compared exactly (18 and 18.0000001
// are two groups). The text fields of a group hold the values of its last line. Sums are taken on the
// decimal forms of the values, so that no binary fraction creeps into an amount.
namespace efatura {

// Empties the table (giving it the hafizakdv fields when it has none) and fills the VAT groups: KDV,
// TUTAR (sum of KDVTUTARIYTL), MATRAH (sum of ISKBIRIMFIYATYTL × MIKTAR), ISTISNA_KODU, ISTISNA_MADDE,
// ISTISNA_ACIKLAMA.
void kdvtoplamlari(const QList<FaturaAlt> &lines, MemTable &hafizakdv);

// The same for withholding: TEVKIFAT (the line's TEVKIFAT_YUZDE), TEVKIFAT_TUTAR (sum of the withheld
// amounts), TEVKIFAT_MATRAH (sum of the lines' VAT), TEVKIFAT_KODU, TEVKIFAT_ADI.
void tevkifattoplamlari(const QList<FaturaAlt> &lines, MemTable &hafizatevkifat);

} // namespace efatura
