#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace efatura {

// An exact decimal number for money and rates: an integer of units of 10^-scale. Values from the
// database arrive as doubles; fromDouble takes their 15-significant-digit decimal form (what a person
// typed), so that sums, products and roundings are done on decimals, never on binary fractions.
class Decimal {
public:
    Decimal() = default;

    static Decimal fromInteger(qint64 value);
    // The value's shortest decimal form with at most 15 significant digits (2.675 stays 2.675).
    // NaN and infinities give 0.
    static Decimal fromDouble(double value);
    // "123", "-0.5", "1234.567"; a leading '+' is allowed; no exponent, no grouping. Up to 20 decimals.
    static std::optional<Decimal> fromString(QStringView text);

    Decimal operator+(const Decimal &other) const;
    Decimal operator-(const Decimal &other) const;
    Decimal operator*(const Decimal &other) const;
    Decimal operator-() const;
    Decimal &operator+=(const Decimal &other) { return *this = *this + other; }
    bool operator==(const Decimal &other) const;
    bool operator!=(const Decimal &other) const { return !(*this == other); }
    bool operator<(const Decimal &other) const;

    // Rounded to the given number of decimals, a half away from zero.
    Decimal rounded(int decimals) const;

    bool isZero() const { return m_units == 0; }
    bool isNegative() const { return m_units < 0; }
    bool isInteger() const;

    // The whole part, cut toward zero; saturates beyond the range of qint64.
    qint64 integerPart() const;
    // The value rounded to the decimals and written as an integer of 10^-decimals units, e.g. kuruş.
    qint64 scaledInteger(int decimals) const;

    // Shortest form: no trailing zeros, no exponent, "." as the separator ("12.5", "3", "-0.1").
    QString toString() const;
    // Rounded and written with exactly the decimals ("1234.50"); a value rounding to zero has no sign.
    QString toFixed(int decimals) const;
    double toDouble() const;

private:
    static constexpr int maxScale = 20; // keeps every aligned sum inside 128 bits
    Decimal(__int128 units, int scale);
    Decimal normalized() const;
    Decimal withScale(int scale) const; // only to a larger scale

    __int128 m_units = 0;
    int m_scale = 0;
};

} // namespace efatura
