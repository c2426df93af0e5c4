/*
 * Writes the service's dates, booleans and integers as text, and reads dates, booleans and
 * integers back and checks decimals, from either UTF-16 or Latin-1 views. Each reader is one
 * template, so both kinds of view parse identically. The public parse functions trim surrounding
 * blanks before reading, while isDecimal takes the text as it stands. A date is checked field by
 * field at fixed positions and built from a Julian day number. A time without an offset gets the
 * local offset for its hour from a per-thread table, so long lists do not query the system for
 * every value.
 */
#include "WireValues.h"

#include <array>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace efatura::integrator::wire {

QString dateTime(const QDateTime &value)
{
    // The value's own clock reading is written, with milliseconds and any offset or zone dropped.
    return value.toString(u"yyyy-MM-ddTHH:mm:ss"_s);
}

QString boolean(bool value)
{
    return value ? u"true"_s : u"false"_s;
}

QString integer(int value)
{
    return QString::number(value);
}

namespace {

// One character of either text, as its code.
inline char16_t code(QChar c)
{
    return c.unicode();
}
inline char16_t code(QLatin1Char c)
{
    return c.unicode();
}

inline bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Reads exactly `count` digits starting at `at`. It fails when the text is too short or any
// character is not a digit, and leaves `out` unchanged then. For example, "2024" at 0 with count 4
// gives 2024. At most four digits are read, so `v` cannot overflow.
template<typename View> bool digits(View t, qsizetype at, qsizetype count, int &out)
{
    if (at + count > t.size())
        return false;
    int v = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char16_t c = code(t[i]);
        if (!isDigit(c))
            return false;
        v = v * 10 + (c - u'0');
    }
    out = v;
    return true;
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool isLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The day of a date of years 1 to 9999 as QDate counts it, or nothing for a day the month lacks.
std::optional<QDate> gregorianDate(int year, int month, int day)
{
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The four-digit year field already bounds the year at 9999, so only the lower bounds are
    // checked here.
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return std::nullopt;
    if (day > days[size_t(month - 1)] + (month == 2 && isLeapYear(year) ? 1 : 0))
        return std::nullopt;
    // Julian day formula, counting from March so that January and February belong to the previous
    // year (a is 1 for them). Worked example for 2000-01-01: a=1, y=6799, m=10, giving
    // 1+306+2481635+1699-67+16-32045 = 2451545.
    const int a = (14 - month) / 12;
    const qint64 y = qint64(year) + 4800 - a;
    const int m = month + 12 * a - 3;
    return QDate::fromJulianDay(day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045);
}

// The workstation's offset from UTC at that local hour. Asking the C library for every value of a long
// list costs more than reading the whole list, and the offset only changes at whole hours. The hours
// asked last are kept, each in its place of a table that holds about half a year of consecutive hours.
int localOffset(const QDate &date, int hour)
{
    struct Known {
        qint64 key = -1;
        int offset = 0;
    };
    // thread_local, so no locking is needed. 4096 slots are about 170 days of hours, and
    // consecutive hours fall in consecutive slots. Two hours exactly 4096 hours apart share a slot
    // and replace each other.
    static thread_local std::array<Known, 4096> known;
    // One key per local hour. Real keys are positive for years from 1, so -1 marks a slot never
    // filled.
    const qint64 key = date.toJulianDay() * 24 + hour;
    Known &k = known[size_t(quint64(key) % known.size())];
    if (k.key != key)
        k = {key, QDateTime(date, QTime(hour, 0), Qt::LocalTime).offsetFromUtc()};
    return k.offset;
}

template<typename View> std::optional<QDateTime> readDateTime(View t)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    // Requires "yyyy-MM-dd" at positions 0 to 9. The size check comes before t[4] is indexed.
    // digits() has already ensured at least four characters.
    if (!digits(t, 0, 4, year) || t.size() < 10 || code(t[4]) != u'-' || !digits(t, 5, 2, month) ||
        code(t[7]) != u'-' || !digits(t, 8, 2, day))
        return std::nullopt;
    const auto date = gregorianDate(year, month, day);
    if (!date)
        return std::nullopt;
    // `i` is where the parsed part ends: 10 after a bare date, 19 after the seconds, later after a
    // fraction. A bare date keeps the zeroed time fields, that is, midnight.
    qsizetype i = 10;
    if (i < t.size() && code(t[i]) == u'T') {
        if (!digits(t, 11, 2, hour) || t.size() < 19 || code(t[13]) != u':' || !digits(t, 14, 2, minute) ||
            code(t[16]) != u':' || !digits(t, 17, 2, second))
            return std::nullopt;
        i = 19;
        if (i < t.size() && code(t[i]) == u'.') {
            ++i;
            const qsizetype start = i;
            // The first three fraction digits make the milliseconds (weights 100, 10, 1). Later
            // digits are consumed and dropped: ".5" gives 500, ".123456" gives 123.
            int scale = 100;
            while (i < t.size() && isDigit(code(t[i]))) {
                if (scale > 0) {
                    msec += (code(t[i]) - u'0') * scale;
                    scale /= 10;
                }
                ++i;
            }
            // A dot with no digits after it is refused.
            if (i == start)
                return std::nullopt;
        }
        if (hour == 24 && minute == 0 && second == 0 && msec == 0)
            return std::nullopt; // legal in XSD but never sent by the service; refuse rather than guess
    }
    // A leap second (60) and hours above 23 are refused here. This also catches 24 with nonzero
    // minutes or seconds.
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // For example, 09:07:00.5 gives ((9*60+7)*60+0)*1000+500 = 32820500 ms.
    const QTime time = QTime::fromMSecsSinceStartOfDay(((hour * 60 + minute) * 60 + second) * 1000 + msec);
    // Without an offset, the local offset for that date and hour is fixed into the value. With a
    // local offset of +03:00, "2024-03-05T09:07:00" gets offset 10800.
    if (i == t.size())
        return QDateTime(*date, time, Qt::OffsetFromUTC, localOffset(*date, hour));
    if (code(t[i]) == u'Z' && i + 1 == t.size())
        return QDateTime(*date, time, Qt::UTC);
    // The offset must be exactly "+hh:mm" or "-hh:mm" at the end, with hours up to 14. For
    // example, "-05:30" gives -(5*3600+30*60) = -19800.
    if ((code(t[i]) == u'+' || code(t[i]) == u'-') && t.size() == i + 6 && code(t[i + 3]) == u':') {
        int oh = 0, om = 0;
        if (!digits(t, i + 1, 2, oh) || !digits(t, i + 4, 2, om) || oh > 14 || om > 59)
            return std::nullopt;
        const int offset = (oh * 3600 + om * 60) * (code(t[i]) == u'-' ? -1 : 1);
        return QDateTime(*date, time, Qt::OffsetFromUTC, offset);
    }
    // Any other trailing text, such as a second zone or words, makes the whole value unreadable.
    return std::nullopt;
}

template<typename View> std::optional<bool> readBoolean(View t)
{
    // Exact and case-sensitive: "True" or "yes" give nothing.
    if (t == "true"_L1 || t == "1"_L1)
        return true;
    if (t == "false"_L1 || t == "0"_L1)
        return false;
    return std::nullopt;
}

template<typename View> std::optional<int> readInteger(View t)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (code(t[i]) == u'-' || code(t[i]) == u'+')) {
        negative = code(t[i]) == u'-';
        ++i;
    }
    // An empty text or a lone sign is refused.
    if (i == t.size())
        return std::nullopt;
    // Past int's range in either direction the value is refused.
    constexpr qint64 limit = qint64(std::numeric_limits<int>::max()) + 1;
    qint64 v = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = code(t[i]);
        if (!isDigit(c))
            return std::nullopt;
        v = v * 10 + (c - u'0');
        // The loop stops as soon as the value passes 2^31, so even a very long digit string cannot
        // overflow the qint64.
        if (v > limit)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    // 2^31 passes the loop so that "-2147483648" can become INT_MIN. "+2147483648" or "2147483648"
    // is refused here.
    if (v > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(v);
}

// A check only: optional sign, digits, an optional dot and more digits, with at least one digit in
// total. "5." and ".5" pass; ".", "-" and "1e3" fail.
template<typename View> bool readDecimal(View text)
{
    qsizetype i = 0;
    if (i < text.size() && (code(text[i]) == u'-' || code(text[i]) == u'+'))
        ++i;
    qsizetype intDigits = 0, fracDigits = 0;
    while (i < text.size() && isDigit(code(text[i]))) {
        ++i;
        ++intDigits;
    }
    if (i < text.size() && code(text[i]) == u'.') {
        ++i;
        while (i < text.size() && isDigit(code(text[i]))) {
            ++i;
            ++fracDigits;
        }
    }
    return i == text.size() && intDigits + fracDigits > 0;
}

} // namespace

std::optional<QDateTime> parseDateTime(QStringView text)
{
    // Blanks around the value are trimmed before reading, for the dateTime reader as for the
    // boolean and integer readers below.
    return readDateTime(text.trimmed());
}

std::optional<QDateTime> parseDateTime(QLatin1StringView ascii)
{
    return readDateTime(ascii.trimmed());
}

std::optional<bool> parseBoolean(QStringView text)
{
    return readBoolean(text.trimmed());
}

std::optional<bool> parseBoolean(QLatin1StringView ascii)
{
    return readBoolean(ascii.trimmed());
}

std::optional<int> parseInteger(QStringView text)
{
    return readInteger(text.trimmed());
}

std::optional<int> parseInteger(QLatin1StringView ascii)
{
    return readInteger(ascii.trimmed());
}

bool isDecimal(QStringView text)
{
    // No trimming here, so " 3" is not a decimal.
    return readDecimal(text);
}

bool isDecimal(QLatin1StringView ascii)
{
    return readDecimal(ascii);
}

} // namespace efatura::integrator::wire
