#pragma once

#include <QDateTime>

#include <functional>

namespace efatura {

// The program's time. Tests set a fixed time; everything else asks here instead of the system.
class Clock {
public:
    static QDateTime now();
    static QDate today() { return now().date(); }

    // Replaces the time source; an empty function restores the system clock.
    static void setSource(std::function<QDateTime()> source);
    static void setFixed(const QDateTime &fixed);
};

} // namespace efatura
