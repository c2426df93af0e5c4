/*
 * Keeps one process-wide, replaceable time source in a function-local static. now() calls that
 * source when it is set and otherwise reads the system clock.
 */
#include "Clock.h"

namespace efatura {

namespace {
std::function<QDateTime()> &source()
{
    static std::function<QDateTime()> s;
    return s;
}
} // namespace

QDateTime Clock::now()
{
    return source() ? source()() : QDateTime::currentDateTime();
}

void Clock::setSource(std::function<QDateTime()> s)
{
    source() = std::move(s);
}

void Clock::setFixed(const QDateTime &fixed)
{
    source() = [fixed] { return fixed; };
}

} // namespace efatura
