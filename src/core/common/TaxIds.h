#pragma once

#include <QString>

namespace efatura {

// Turkish tax numbers (VKN, 10 digits) and identity numbers (TCKN, 11 digits) with their check digits.
bool isValidVkn(const QString &vkn);
bool isValidTckn(const QString &tckn);

// Completes nine digits with the check digit(s): ten digits for a VKN, eleven for a TCKN.
QString vknWithCheckDigit(const QString &nineDigits);
QString tcknWithCheckDigits(const QString &nineDigits);

} // namespace efatura
