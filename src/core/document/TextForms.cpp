#include "TextForms.h"

namespace efatura {

QString amountText(const Decimal &value)
{
    return value.toFixed(2);
}

QString amountText(double value)
{
    return amountText(Decimal::fromDouble(value));
}

QString generalText(const Decimal &value)
{
    return value.toString();
}

QString generalText(double value)
{
    return generalText(Decimal::fromDouble(value));
}

QString rateText(double value)
{
    return generalText(value);
}

QString quantityText(double value)
{
    const Decimal d = Decimal::fromDouble(value);
    if (d.isInteger())
        return generalText(d);
    // Never fewer than two decimals, and never a decimal less than the data holds: 18.345 litres
    // stay 18.345 beside a line amount of 18.345 × price.
    const QString text = generalText(d);
    return text.size() - text.indexOf(u'.') - 1 < 2 ? amountText(d) : text;
}

} // namespace efatura
