#pragma once

#include <QString>

namespace efatura::gui {

// The line that names an invoice in questions and results, so that nobody answers for the wrong one:
// "ABC2024000000017 – Örnek Gıda Ltd. Şti. – 1.234,50 TL". Empty parts are left out; the Turkish lira's
// code TRY (or none) is written TL.
QString invoiceLine(const QString &number, const QString &party, double amount,
                    const QString &currency = QString());

// The integrators word a cancelled document's state in their own ways ("İptal edildi", "IPTAL",
// "İptal Edilmiş Fatura"); each of them says "iptal".
bool isCancelledState(const QString &description);

// A return invoice (IADE, TEVKIFATIADE) by its type code.
bool isReturnType(const QString &typeCode);

// How a document counts in a total: 0 when cancelled, -1 for a return, else 1.
int totalSign(bool cancelled, const QString &typeCode);

// The tooltip of totals that follow totalSign().
QString totalRuleNote();

} // namespace efatura::gui
