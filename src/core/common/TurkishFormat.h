#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

// Display forms of the lists, fixed to Turkish whatever the workstation's own locale says: the firm's
// accountants read "1.234,50" and "05.03.2024".
namespace efatura {

const QLocale &turkishLocale();

// The grids' ",0.00" format: thousands grouped with '.', two decimals after ','. Never "-0,00".
QString formatAmount(double value);

// "dd.MM.yyyy"; an invalid date gives the empty text.
QString formatDate(const QDate &date);

// Reads "1.234,50", "1234,5" or "1234.50"; ok is false for anything else.
double parseAmount(const QString &text, bool *ok = nullptr);

} // namespace efatura
