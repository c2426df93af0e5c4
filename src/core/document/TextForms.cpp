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
    return d.isInteger() ? generalText(d) : amountText(d);
}

} // namespace efatura
