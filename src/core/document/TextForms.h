#pragma once

#include "common/Decimal.h"

#include <QString>

// The text forms in which amounts, rates and quantities go into documents. Always "." as the decimal
// separator and never an exponent, whatever the workstation's locale: XML decimals allow nothing else.
namespace efatura {

// Rounded to two decimals (a half away from zero, on the 15-digit decimal form: 2.675 gives 2.68),
// exactly two decimals, a leading "-" for negative values: 1234.5 gives 1234.50, 0 gives 0.00.
QString amountText(const Decimal &value);
QString amountText(double value);

// Shortest decimal form with up to 15 significant digits, no trailing zeros: 12.5, 3, 0.1.
QString generalText(const Decimal &value);
QString generalText(double value);

// A rate: the general form (18 gives 18, 0.5 gives 0.5).
QString rateText(double value);

// A whole quantity in the general form; any other with at least two decimals and all the decimals it
// has (up to 15 significant digits): 3, 2.50, 2.125, 0.0005.
QString quantityText(double value);

} // namespace efatura
