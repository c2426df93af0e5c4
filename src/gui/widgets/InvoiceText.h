#pragma once

#include <QString>

namespace efatura::gui {

// The line that names an invoice in questions and results, so that nobody answers for the wrong one:
// "ABC2024000000017 – Örnek Gıda Ltd. Şti. – 1.234,50 TL". Empty parts are left out; the Turkish lira's
// code TRY (or none) is written TL.
QString invoiceLine(const QString &number, const QString &party, double amount,
                    const QString &currency = QString());

} // namespace efatura::gui
