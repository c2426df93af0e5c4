#pragma once

#include "common/Decimal.h"
#include "common/Result.h"

#include <QString>

// Amounts of Turkish lira and kuruş in Turkish words, as printed after "YALNIZ " on every invoice so that
// the figure cannot be altered. The words of a number are joined without spaces; "  TL" and "  KR" (two
// leading spaces each) follow the lira and the kuruş.
namespace efatura {

// One group of three digit characters in words: "234" gives İkiyüzOtuzDört, "100" yüz, "000" nothing.
QString Oku(QStringView threeDigits);

// A whole number in words: up to 999 999 999 999 999 (Trilyon, Milyar, Milyon, bin). 0 and negative
// numbers give the empty text; larger numbers are an error rather than a cut-off text.
Result<QString> Metne_Cevir(qint64 number);

// Upper case with the Turkish letter rules (i and İ become İ, ı and I become I).
QString _bh_kh_(const QString &text);

// The amount (rounded to kuruş first) in upper-case words with "  TL" and "  KR": 1234.56 gives
// "BİNİKİYÜZOTUZDÖRT  TL ELLİALTI  KR". Zero and negative amounts give the empty text. Amounts of
// 10^15 lira and more are an error.
Result<QString> YTL_Donustur(const Decimal &amount);
Result<QString> YTL_Donustur(double amount);

} // namespace efatura
