/*
 * Implements exact decimal arithmetic on a 128-bit count of units with a power-of-ten scale.
 * Values come from integers, strings or doubles and are kept normalized, with trailing zeros
 * stripped. Addition aligns the two scales first, and any scale above maxScale is rounded half
 * away from zero by divideRounded. When a sum or product would overflow 128 bits, the operation
 * falls back to doubles through fromDouble. Formatting writes the digits by hand, so values beyond
 * qint64 still print.
 */
#include "Decimal.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace efatura {

namespace {

__int128 pow10(int n)
{
    __int128 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

// Divides by 10^digits, a half away from zero.
__int128 divideRounded(__int128 units, int digits)
{
    if (digits <= 0)
        return units;
    // Every 128-bit value is below 10^39, so dividing by more than 10^38 always rounds to 0; pow10
    // is not called for such sizes.
    if (digits > 38)
        return 0;
    const __int128 p = pow10(digits);
    __int128 q = units / p;
    const __int128 r = units % p;
    // For example, 125 with digits 1 gives q 12 and r 5; 10 ≥ 10, so q becomes 13. For -125, q is
    // -12 and r is -5, which gives -13.
    if ((r < 0 ? -r : r) * 2 >= p)
        q += units < 0 ? -1 : 1;
    return q;
}

} // namespace

Decimal::Decimal(__int128 units, int scale) : m_units(units), m_scale(scale) {}

Decimal Decimal::fromInteger(qint64 value)
{
    return Decimal(value, 0);
}

Decimal Decimal::fromDouble(double value)
{
    if (!std::isfinite(value) || value == 0)
        return {};
    // d.dddddddddddddde±x: the 15 significant digits a double holds faithfully.
    char buffer[40] = {};
    // Precision 14 after the point gives 15 significant digits; for example, 0.1 becomes
    // "1.00000000000000e-01". One byte of the buffer is kept back for the terminator.
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::scientific, 14);
    if (ec != std::errc())
        return {};
    *end = '\0';
    const char *p = buffer;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    __int128 digits = 0;
    for (; p < end && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9')
            digits = digits * 10 + (*p - '0');
    const int exponent = p < end ? std::atoi(p + 1) : 0;
    // For example, 0.1 gives digits 100000000000000 and exponent -1, so shift is -15. normalized()
    // then strips the trailing zeros, leaving 1 at scale 1.
    int shift = exponent - 14; // value = digits * 10^shift
    // A positive shift means a large whole number. The digits are multiplied out so that the scale
    // stays at 0 and never goes negative.
    if (shift > 0) {
        if (shift > 20) // far beyond money; keep the order of magnitude without overflowing
            shift = 20;
        digits *= pow10(shift);
        shift = 0;
    }
    Decimal d(negative ? -digits : digits, -shift);
    // For example, 1e-10 arrives at scale 24; dividing by 10^4 rounds it to scale 20, and
    // normalizing leaves 1 at scale 10.
    if (d.m_scale > maxScale)
        d = Decimal(divideRounded(d.m_units, d.m_scale - maxScale), maxScale);
    return d.normalized();
}

std::optional<Decimal> Decimal::fromString(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool negative = false;
    qsizetype i = 0;
    if (text.at(0) == u'-' || text.at(0) == u'+') {
        negative = text.at(0) == u'-';
        ++i;
    }
    __int128 units = 0;
    int scale = 0;
    int digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Leading zeros are not counted as significant, so "000.5" counts one digit.
        if (units > 0 || c != u'0')
            ++digits;
        // The 36-digit limit keeps units below 10^36, inside 128 bits. A 21st decimal is rejected,
        // not rounded.
        if (digits > 36 || (point && scale >= maxScale))
            return std::nullopt;
        units = units * 10 + (c.unicode() - u'0');
        if (point)
            ++scale;
    }
    // A sign or point alone, such as "-" or ".", is rejected, while "0" or "-0.0" is accepted as
    // zero.
    if (digits == 0 && !text.contains(u'0'))
        return std::nullopt;
    return Decimal(negative ? -units : units, scale).normalized();
}

Decimal Decimal::normalized() const
{
    Decimal d = *this;
    if (d.m_units == 0)
        return {};
    // 128-bit division is a library call; money fits in 64 bits.
    if (d.m_units >= std::numeric_limits<qint64>::min() && d.m_units <= std::numeric_limits<qint64>::max()) {
        qint64 units = qint64(d.m_units);
        while (d.m_scale > 0 && units % 10 == 0) {
            units /= 10;
            --d.m_scale;
        }
        d.m_units = units;
        return d;
    }
    while (d.m_scale > 0 && d.m_units % 10 == 0) {
        d.m_units /= 10;
        --d.m_scale;
    }
    return d;
}

Decimal Decimal::withScale(int scale) const
{
    if (scale <= m_scale)
        return *this;
    return Decimal(m_units * pow10(scale - m_scale), scale);
}

Decimal Decimal::operator+(const Decimal &other) const
{
    const int scale = std::max(m_scale, other.m_scale);
    __int128 sum;
    // For example, 1.5 + 0.25 is aligned to scale 2 and adds 150 and 25 into 175, which is 1.75.
    if (__builtin_add_overflow(withScale(scale).m_units, other.withScale(scale).m_units, &sum))
        return fromDouble(toDouble() + other.toDouble());
    return Decimal(sum, scale).normalized();
}

Decimal Decimal::operator-() const
{
    return Decimal(-m_units, m_scale);
}

Decimal Decimal::operator-(const Decimal &other) const
{
    return *this + (-other);
}

Decimal Decimal::operator*(const Decimal &other) const
{
    __int128 product;
    if (__builtin_mul_overflow(m_units, other.m_units, &product))
        return fromDouble(toDouble() * other.toDouble());
    // In a product the scales add: 1.5 × 0.25 is 15 × 25 = 375 at scale 3, which is 0.375.
    int scale = m_scale + other.m_scale;
    if (scale > maxScale) {
        product = divideRounded(product, scale - maxScale);
        scale = maxScale;
    }
    return Decimal(product, scale).normalized();
}

bool Decimal::operator==(const Decimal &other) const
{
    // Both sides are normalized first, so 1.50 and 1.5 compare equal.
    const Decimal a = normalized();
    const Decimal b = other.normalized();
    return a.m_units == b.m_units && a.m_scale == b.m_scale;
}

bool Decimal::operator<(const Decimal &other) const
{
    // Ordering subtracts and tests the sign, so it goes through the same alignment and overflow
    // fallback as subtraction.
    return (*this - other).m_units < 0;
}

Decimal Decimal::rounded(int decimals) const
{
    if (m_scale <= decimals)
        return *this;
    // For example, 2.675 rounded to 2 decimals divides 2675 by 10 with rounding to get 268, which
    // is 2.68.
    return Decimal(divideRounded(m_units, m_scale - decimals), decimals).normalized();
}

bool Decimal::isInteger() const
{
    return normalized().m_scale == 0;
}

qint64 Decimal::integerPart() const
{
    // Integer division cuts toward zero, so -2.7 gives -2.
    const __int128 whole = m_units / pow10(m_scale);
    if (whole > std::numeric_limits<qint64>::max())
        return std::numeric_limits<qint64>::max();
    if (whole < std::numeric_limits<qint64>::min())
        return std::numeric_limits<qint64>::min();
    return qint64(whole);
}

qint64 Decimal::scaledInteger(int decimals) const
{
    // For example, 12.345 with 2 decimals rounds to 12.35, is rescaled to units at scale 2 and
    // gives 1235.
    const Decimal r = rounded(decimals).withScale(decimals);
    if (r.m_units > std::numeric_limits<qint64>::max())
        return std::numeric_limits<qint64>::max();
    if (r.m_units < std::numeric_limits<qint64>::min())
        return std::numeric_limits<qint64>::min();
    return qint64(r.m_units);
}

namespace {

QString digitsOf(__int128 value)
{
    // format passes only magnitudes here. Larger values are written digit by digit from the lowest
    // upward and then reversed.
    if (value <= std::numeric_limits<qint64>::max())
        return QString::number(qint64(value));
    char buffer[48];
    int n = 0;
    while (value > 0) {
        buffer[n++] = char('0' + int(value % 10));
        value /= 10;
    }
    QString s(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        s[i] = QLatin1Char(buffer[n - 1 - i]);
    return s;
}

QString format(__int128 units, int scale)
{
    const bool negative = units < 0;
    QString digits = digitsOf(negative ? -units : units);
    if (scale > 0) {
        // For example, 5 units at scale 3 is "5", padded to "0005", then given its point as
        // "0.005".
        if (digits.size() <= scale)
            digits.prepend(QString(scale - digits.size() + 1, QLatin1Char('0')));
        digits.insert(digits.size() - scale, QLatin1Char('.'));
    }
    if (negative && units != 0)
        digits.prepend(QLatin1Char('-'));
    return digits;
}

} // namespace

QString Decimal::toString() const
{
    const Decimal d = normalized();
    return format(d.m_units, d.m_scale);
}

QString Decimal::toFixed(int decimals) const
{
    // For example, -0.004 with 2 decimals rounds to zero, which loses its sign, so the result is
    // "0.00".
    const Decimal d = rounded(decimals).withScale(decimals);
    return format(d.m_units, decimals);
}

double Decimal::toDouble() const
{
    // The value goes through its decimal text, so the double returned is the one nearest the exact
    // decimal.
    const QByteArray text = toString().toLatin1();
    double value = 0;
    std::from_chars(text.constData(), text.constData() + text.size(), value);
    return value;
}

} // namespace efatura
