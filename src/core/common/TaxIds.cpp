#include "TaxIds.h"

namespace efatura {

namespace {

bool allDigits(const QString &text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !text.isEmpty();
}

int digit(const QString &text, int i)
{
    return text.at(i).unicode() - '0';
}

int vknCheckDigit(const QString &nine)
{
    int sum = 0;
    for (int i = 0; i < 9; ++i) {
        const int tmp = (digit(nine, i) + 9 - i) % 10;
        int v = (tmp * (1 << (9 - i))) % 9;
        if (tmp != 0 && v == 0)
            v = 9;
        sum += v;
    }
    return (10 - sum % 10) % 10;
}

} // namespace

QString vknWithCheckDigit(const QString &nineDigits)
{
    if (nineDigits.size() != 9 || !allDigits(nineDigits))
        return QString();
    return nineDigits + QString::number(vknCheckDigit(nineDigits));
}

QString tcknWithCheckDigits(const QString &nineDigits)
{
    if (nineDigits.size() != 9 || !allDigits(nineDigits) || nineDigits.at(0) == QLatin1Char('0'))
        return QString();
    int odd = 0;
    int even = 0;
    for (int i = 0; i < 9; ++i)
        (i % 2 == 0 ? odd : even) += digit(nineDigits, i);
    const int tenth = ((odd * 7 - even) % 10 + 10) % 10;
    const int eleventh = (odd + even + tenth) % 10;
    return nineDigits + QString::number(tenth) + QString::number(eleventh);
}

bool isValidVkn(const QString &vkn)
{
    return vkn.size() == 10 && allDigits(vkn) && vknWithCheckDigit(vkn.left(9)) == vkn;
}

bool isValidTckn(const QString &tckn)
{
    return tckn.size() == 11 && allDigits(tckn) && tcknWithCheckDigits(tckn.left(9)) == tckn;
}

} // namespace efatura
